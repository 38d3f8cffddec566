#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/elements/IirRateConverter.h"

namespace qel {

// Lowers the rate by "Factor": the block runs through the low-pass cascade at
// the input rate and every factor-th sample, counted from the start of each
// block, is kept. The graph holding it must have the multiplier 1 / factor.
//
// Threading: as IirRateConverter.
class IirDecimator : public IirRateConverter {
public:
    using IirRateConverter::process;

    IirDecimator();
    ~IirDecimator() override;

    // Filters n input samples and writes ceil(n / factor) into its own buffer.
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;

    // n input samples; grows only.
    void setMaxBlockSize(int64_t n) override;
    void checkMaxBlockSize(int64_t n) const override;
    const std::vector<scalar*>& getOutputs() const override;
    std::shared_ptr<ElementMeta> getMeta() const override;

protected:
    float computeDesignFrequency(float samplingRate) const override;
    double graphMultiplier() const override;
    // floor(n / factor).
    uint64_t outputsFor(uint64_t framesPerBuffer) const override;

private:
    std::vector<scalar> buffer;
    std::vector<scalar*> outputs;
};

} // namespace qel
