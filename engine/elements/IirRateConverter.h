#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Filter.h"
#include "engine/core/WholeBlockFilter.h"
#include "engine/elements/FilterDesignOptions.h"

namespace qel {

namespace filterdesign {
class IirDesignContext;
}

// What the IIR decimator and interpolator share: a cascade of equal Bessel or
// Butterworth low-pass sections (biquads for order 2, n-th-order IIR elements
// otherwise) designed from "CornerFrequency" in Hz or "RelativeCornerFrequency"
// (cycles per sample at the lower of the two rates) and redesigned on every
// sampling-rate change, an integer "Factor" that also sets the graph's
// multiplier, and an "Off" switch that controls throw.
//
// The sections are owned here, share the element's context but are not
// registered with it; the element forwards block sizes, coefficients and
// resets to them.
//
// Threading: init, samplingRateChanged, setMaxBlockSize and reset while no
// block is processed (main thread, or the audio thread during a rate update);
// process on the audio thread; propertyChanged between graph runs. Processing
// allocates nothing.
class IirRateConverter : public WholeBlockFilter<Filter> {
public:
    using Filter::process;
    using Filter::propertyChanged;

    ~IirRateConverter() override;

    // The most stages "Cascade" may ask for: each is an element with buffers
    // of its own, so a count near the engine's buffer bound would build
    // millions of them.
    static constexpr int32_t maxCascade = 1024;

    // "Factor" (rounded; graph multiplier and a rate update follow) and "Off".
    void propertyChanged(const std::string& name, scalar value) override;

    // Reads the properties, then builds the sections; designs nothing yet.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    // Not supported: the element needs its properties.
    void init(const std::string& name, const std::shared_ptr<DSPContext>& context) override;

    // The block into the element's own outputs (each direction's own), then
    // outputsFor(n) samples of it copied to outputs[0]. Nothing while "Off".
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;

    // Only the vector forms with the element's own or given outputs are supported.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    scalar process(scalar in) override;

    // Recomputes the design frequency for the new rate and redesigns.
    void samplingRateChanged(float samplingRate) override;

    // Index 0 only.
    scalar* getOutput(int32_t index) override;
    // The element's own buffers afresh, then every section's.
    void fitMaxBlockSize(int64_t n) override;
    // Resets every section; the element's own buffer is left alone.
    void reset() override;
    // "Off" is set: nothing runs, the sections keep their state.
    bool isSwitchedOff() const override;

    const std::vector<std::shared_ptr<Filter>>& getSections() const { return sections; }
    int32_t getFactor() const { return factor; }
    bool isOff() const { return off; }
    // Corner in cycles per sample at the rate the sections run at.
    float getDesignFrequency() const { return designFrequency; }

protected:
    // className prefixes every message; sectionName is followed by the section's index;
    // relativeCornerRange is the wording of the range in the relative-corner message.
    IirRateConverter(std::string className, std::string sectionName, std::string relativeCornerRange);

    std::string prefix() const { return className + ": "; }

    // The corner in cycles per sample at the sections' rate, for a graph input rate.
    virtual float computeDesignFrequency(float samplingRate) const = 0;
    // The multiplier the graph needs for the current factor.
    virtual double graphMultiplier() const = 0;
    // How many output samples a block of n input samples gives.
    virtual uint64_t outputsFor(uint64_t framesPerBuffer) const = 0;
    // Called after every section received the designed A and B.
    virtual void designed(filterdesign::IirDesignContext& record);
    // The sections' block size (0 while unknown).
    virtual int64_t sectionBlockSize() const { return maxBlockSize; }

    // Runs the cascade over n samples starting at input; returns the last section's output.
    const scalar* runSections(const scalar* input, uint64_t n);

    filterdesign::Options type = filterdesign::BUTTERWORTH;
    bool off = false;
    int32_t order = 0;
    int32_t factor = 1;
    float cornerFrequency = -1.0f;
    float designFrequency = 0.0f;
    float relativeCornerFrequency = 0.0f;
    bool cornerGiven = false;
    int32_t cascade = 1;
    std::vector<std::shared_ptr<Filter>> sections;
    std::vector<const scalar*> chain;

private:
    void buildSections(const std::shared_ptr<DSPContext>& context);
    void redesign();

    std::string className;
    std::string sectionName;
    std::string relativeCornerRange;
};

} // namespace qel
