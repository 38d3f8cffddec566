#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"
#include "engine/core/WholeBlockFilter.h"
#include "engine/elements/Buffer.h"
#include "engine/elements/RealTransform.h"

namespace qel {

// Filters one signal with an impulse response of any length by fast
// convolution: each block transforms the newest N samples of the input
// history, multiplies the spectrum by the response's, transforms back and
// keeps the last block-length samples. N always covers one block plus the
// response (N >= M + L - 1 for the maximum block size M and the response
// length L), so the output is the exact linear convolution, without latency
// and without partitioning the response.
//
// "MaxIRSize" (at least 1) limits the samples of a response that are used;
// the response itself arrives as the vector property "ImpulseResponse".
//
// Installing a response or growing the block size builds the new spectrum
// (and, when N grows, new arrays and a new history holding the recent input)
// before anything is replaced: a failure keeps the response in force. The
// output buffer holds M samples and moves only in setMaxBlockSize. Until a
// response and a block size are both known, blocks give silence.
//
// Threading: init, setMaxBlockSize, samplingRateChanged and reset while no
// block runs; process on the audio thread, where it allocates nothing and
// takes no lock. Installing a response allocates and plans transforms (under
// a process-wide lock): on the audio thread only when a control changes the
// response between blocks.
class Convolver : public WholeBlockFilter<SingleOutputFilter> {
public:
    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    Convolver();
    ~Convolver() override;

    // Requires "MaxIRSize" >= 1.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // "ImpulseResponse" only: installs a response (its first MaxIRSize samples
    // are used; the rest is kept). The input history stays.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;

    // The block step, then the block copied into outputs[0].
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    // The block step into the own output buffer. A null input is silence.
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;

    // Clears the input history.
    void samplingRateChanged(float samplingRate) override;
    void setMaxBlockSize(int64_t n) override;
    void reset() override;
    std::shared_ptr<ElementMeta> getMeta() const override;

    int64_t getMaxIRSize() const { return maxIRSize; }
    uint64_t getImpulseResponseLength() const { return irLength; }
    // The response as last installed, whole (null before the first).
    std::shared_ptr<const std::vector<scalar>> getImpulseResponse() const { return impulseResponse; }
    uint64_t getTransformSize() const { return transformSize; }

    // N for a maximum block size and a response length: 64 times the block
    // count (M + L - 1) / 64, rounded up, taken up to a product of 2, 3 and 5.
    static uint64_t transformSizeFor(uint64_t maxBlockSize, uint64_t irLength);

private:
    // Makes the spectrum of samples' first length values for a block size of
    // blockSize and commits it with its arrays; throws before changing anything.
    void build(uint64_t blockSize, uint64_t length, const std::vector<scalar>& samples);
    void blockStep(const scalar* input, uint64_t n);

    int64_t maxIRSize = 0;
    uint64_t irLength = 0;
    uint64_t transformSize = 0;
    uint64_t capacity = 0;
    // The response spectrum, the input spectrum / inverse transform, and the product.
    scalar* spectrum = nullptr;
    scalar* scratch = nullptr;
    scalar* product = nullptr;
    std::unique_ptr<Buffer> history;
    RealTransform transform;
    std::shared_ptr<std::vector<scalar>> impulseResponse;
};

} // namespace qel
