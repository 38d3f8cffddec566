#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/elements/MultirateFir.h"

namespace qel {

// Raises the rate by an integer "Factor": every input sample gives Factor
// outputs of the FIR low-pass c, split into Factor phases,
//   y[m·F + p] = Σ_q c[p + q·F] · x[m − q],
// that is the input stuffed with F − 1 zeros after every sample, filtered by
// c. No gain is applied: for unity pass-band gain the taps sum to Factor.
//
// setCoefficients rounds the tap count up to a multiple of Factor (T) and lays
// the taps out phase by phase, P groups of four per phase, so that each output
// reads P contiguous groups; the newest L = T / F inputs are gathered once
// per input sample into an aligned window that all phases share.
//
// setMaxBlockSize counts input samples; maxBlockSize, the output buffer and
// the history are Factor times as long. Factor is fixed at init (MultirateFir).
//
// Threading: as the Fir. All tap storage is reserved at init for the largest
// layout its Factor allows, so coefficient changes never allocate.
class PolyphaseUpsampler : public MultirateFir {
public:
    PolyphaseUpsampler();

    using Fir::init;
    using MultirateFir::process;

    // "Factor" (required, > 0), then the Fir's initialisation.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // Writes framesPerBuffer × Factor samples.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;

    // n input samples: the Fir's with n × Factor.
    void setMaxBlockSize(int64_t n) override;
    void checkMaxBlockSize(int64_t n) const override;
    std::shared_ptr<ElementMeta> getMeta() const override;

    // The phase layout; count is rounded up to a multiple of Factor.
    void setCoefficients(const scalar* values, size_t count) override;

    size_t getPhaseGroups() const { return phaseGroups; }

protected:
    // The tap count setCoefficients would use for count taps: count rounded up
    // to a multiple of Factor. Throws the order failure when it is over 256.
    size_t roundedTapCount(size_t count) const;

private:
    // n × Factor, refused where it overflows (or no factor is set).
    int64_t outputCount(int64_t n) const;
    // P: groups of four taps per phase; 0 until coefficients are set.
    size_t phaseGroups = 0;
    // L = T / Factor: taps per phase.
    size_t phaseTaps = 0;
    // The newest L inputs, newest first, then zeros up to 4P.
    std::vector<FourLanes> window;
};

} // namespace qel
