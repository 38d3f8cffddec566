#pragma once

#include "engine/elements/DesignContext.h"

namespace qel {
namespace filterdesign {

// The record of one RBJ cookbook second-order section (see dsp::biquad_design).
// Q, bandwidth and slope are alternatives: a caller leaves the ones it does not
// use below 0.001 (for instance -1).
//
// Threading: a record belongs to the thread that designs with it; never shared.
class BiQuadDesignContext : public DesignContext {
public:
    // family must be RBJ; type one of LOW_PASS, HIGH_PASS, BAND_PASS, ALLPASS,
    // NOTCH, LOW_SHELF, HIGH_SHELF, PEAKING; frequency in [0, 0.5) cycles per sample.
    BiQuadDesignContext(int family, int type, double gainDb, double bandwidthOctaves, double q, double slope,
                        double frequency);
    ~BiQuadDesignContext() override;

    double gain;      // dB, read by the shelf and peaking types only
    double bandwidth; // octaves
    double q;
    double slope;     // shelf slope
    double frequency; // fraction of the sampling rate
};

} // namespace filterdesign
} // namespace qel
