#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/PropertiesHandler.h"
#include "engine/core/Types.h"

namespace qel {
class Filter;
namespace filterdesign {
class BiQuadDesignContext;
}
} // namespace qel

// Designs a biquad's coefficients from its "Type", "Frequency", "Q",
// "Bandwidth", "Slope" and "Gain" with the RBJ cookbook, and writes them
// back into the biquad as its "A" and "B" vector properties whenever a
// design parameter or the sampling rate changes.
//
// The biquad owns the handler (shared pointer); the handler's reference to
// the biquad does not own it.
//
// Threading: whatever thread changes the biquad: the main thread for
// propertiesChanged and rate changes while not processing, the audio thread
// for propertyChanged between the graphs of a block. A redesign on the audio
// thread reuses the handler's design record and allocates nothing; only a new
// filter type (main thread) or a failing design builds a new record.
class BiquadRBJPropertiesHandler : public qel::PropertiesHandler {
public:
    // Type code meaning "no type read yet".
    static constexpr int32_t NoType = 15;

    explicit BiquadRBJPropertiesHandler(qel::Filter* filter);
    ~BiquadRBJPropertiesHandler() override;

    // Reads Q, Bandwidth, Slope, Gain, Frequency (those present), then Type.
    // Designs nothing. Unknown type: "Unknown filter type <text>".
    void propertiesChanged(const qel::PropertyMap& properties) override;
    // Q, Bandwidth, Slope, Gain or Frequency, then a redesign.
    void propertyChanged(const std::string& name, float value) override;
    void samplingRateChanged(float samplingRate) override;
    bool calculatesPerSample() override;
    void calculate(qel::scalar input, qel::scalar lastOutput) override;
    void calculate(int32_t iteration, qel::scalar input, qel::scalar trialOutput) override;

    int32_t getTypeCode() const { return typeCode; }
    double getFrequency() const { return frequency; }
    double getGain() const { return gain; }
    double getQ() const { return q; }
    // -1 until the first rate notification.
    double getSampleRate() const { return sampleRate; }

private:
    void redesign();

    qel::Filter* filter;
    double q = -1.0;
    double bandwidth = -1.0;
    double slope = -1.0;
    double gain = -1.0;
    double frequency = -1.0;
    double sampleRate = -1.0;
    bool sampleRateKnown = false;
    int32_t typeCode = NoType;
    // The record the last design used, kept so that control changes on the
    // audio thread design in place; designType is the type it was made for.
    std::shared_ptr<qel::filterdesign::BiQuadDesignContext> design;
    int32_t designType = NoType;
};

