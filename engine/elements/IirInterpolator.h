#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/elements/IirRateConverter.h"

namespace qel {

// Raises the rate by "Factor": factor - 1 zeros follow every input sample and
// the result runs through the low-pass cascade at the output rate. The first
// section's numerator is scaled by the factor, so the level is kept. The
// graph holding it must have the multiplier factor; its outputs are those of
// the last section.
//
// Threading: as IirRateConverter.
class IirInterpolator : public IirRateConverter {
public:
    using IirRateConverter::process;

    IirInterpolator();
    ~IirInterpolator() override;

    // n input samples in, n * factor samples out in the last section's buffer.
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;

    // n input samples; the maximum is kept in output samples (n * factor); grows only.
    void setMaxBlockSize(int64_t n) override;
    void checkMaxBlockSize(int64_t n) const override;
    // The last section's outputs; std::out_of_range before init built the sections.
    const std::vector<scalar*>& getOutputs() const override;
    std::shared_ptr<ElementMeta> getMeta() const override;

protected:
    float computeDesignFrequency(float samplingRate) const override;
    double graphMultiplier() const override;
    // n * factor.
    uint64_t outputsFor(uint64_t framesPerBuffer) const override;
    void designed(filterdesign::IirDesignContext& record) override;

private:
    std::vector<scalar> buffer;
};

} // namespace qel
