#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/elements/Gain.h"
#include "engine/kernels/TwinChainKernel.h"

// The plug-in's VU meter element. Each block it rectifies its input, runs it
// through two coupled first-order smoothing stages (the second once per four
// samples) and writes one meter value between 0 and 1 into the first sample
// of its output; the other output samples are left as they were. The gain
// value it inherits plays no part in the meter.
//
// Properties: "Gain" (required by the gain element), optional "ZerodB": the
// level in dB that the meter treats as its 0 dB mark (reference 10^(dB/20)).
//
// Threading: init, setMaxBlockSize and samplingRateChanged while no block
// runs (main thread); process on the audio thread, allocation-free: the
// scratch buffer is sized by setMaxBlockSize.
class VUMeterFilter : public qel::Gain, public qel::TwinChainKernel {
public:
    using qel::Gain::init;
    using qel::Gain::process;

    static constexpr float DefaultMeterScale = 2.3565f;
    // The meter value is (peak * meterScale / zeroDbReference - DisplayOffset)
    // * DisplayScale, bounded to 0..1: a meter face marks its decibels there.
    static constexpr float DisplayOffset = 0.0539f;
    static constexpr float DisplayScale = 0.7122507f;

    explicit VUMeterFilter(float meterScale = DefaultMeterScale, float zeroDbReference = 1.0f);
    ~VUMeterFilter() override;

    void init(const std::string& name, const qel::PropertyMap& properties,
              const std::shared_ptr<qel::DSPContext>& context) override;
    // The meter. A block longer than the largest maximum block size set so
    // far, or no input at all, raises std::out_of_range; an unconnected
    // (null) input meters as silence.
    void process(const std::vector<const qel::scalar*>& inputs, const std::vector<qel::scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    // Two meters (a left and a right channel's) at once, one per vector lane,
    // each doing exactly what its own process would: 1 when it ran both,
    // 0 (nothing done) without AVX2 or when the block is too long for either.
    // The follower, if any, is left to the caller.
    size_t processTwinChains(qel::ChainKernel* const* chain, size_t count, const qel::scalar* in,
                             qel::ChainKernel* const* twinChain, size_t twinCount, const qel::scalar* twinIn,
                             uint64_t framesPerBuffer, qel::ChainFollower* follower) override;
    const void* kernelKind() const override { return &kind; }
    // Not supported: "VUMeterFilter does not support single sample processing."
    qel::scalar process(qel::scalar in) override;
    void samplingRateChanged(float samplingRate) override;
    // The meter falls back to rest, as when it was made.
    void reset() override;
    // Not supported: "VUMeterFilter does not support iterative processing."
    qel::scalar* iterate(const std::shared_ptr<std::vector<qel::scalar>>& inputs, uint64_t sampleIndex,
                         int32_t iteration) override;
    const std::vector<qel::scalar>& getLastIterationResults() const override;
    void endIteration(int32_t sampleIndex) override;
    // n <= 0: "VUMeterFilter: Invalid maxBlockSize<n>".
    void setMaxBlockSize(int64_t n) override;
    void checkMaxBlockSize(int64_t n) const override;

    float getDetector() const { return detector; }
    float getEnvelope() const { return envelope; }
    float getCoefficient() const { return coefficient; }
    float getMeterScale() const { return meterScale; }
    float getZeroDbReference() const { return zeroDbReference; }

private:
    // |in| into the scratch buffer (zeros for no input); too long a block: std::out_of_range.
    void rectify(const qel::scalar* in, uint64_t framesPerBuffer);
    // Stores the states and writes the meter value.
    void finish(float d, float e, float peak, qel::scalar* out);

    std::vector<float> rectified;
    float detector = 0.0f;
    float envelope = 0.0f;
    float coefficient = 0.0f;
    float meterScale;
    float zeroDbReference;
    static constexpr char kind = 0;
};

