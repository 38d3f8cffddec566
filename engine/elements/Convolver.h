#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"
#include "engine/core/WholeBlockFilter.h"
#include "engine/elements/RealTransform.h"

namespace qel {

// Filters one signal with an impulse response of any length by uniformly
// partitioned fast convolution, exact (the linear convolution to float
// rounding) and without latency.
//
// The response is cut into K partitions of P samples (P = the maximum block
// size, at least 64), each transformed once at size 2P. The input runs in
// frames of P samples; the spectra of the last K two-frame windows form a
// delay line. The output of the current frame is the inverse transform of
//   tail + H0 * X,
// where X is the spectrum of the window [previous frame, current frame so
// far, zeros] and tail = H1 * X(f-1) + ... + H(K-1) * X(f-K+1) depends only on
// frames already complete. A block shorter than a frame costs one forward and
// one inverse transform of 2P and one partition's product; the next frame's
// tail is summed while the current frame fills, in step with its samples, so
// every block costs its share of the K products. A block that
// crosses a frame boundary is done in two pieces.
//
// "MaxIRSize" (at least 1) limits the samples of a response that are used;
// the response itself arrives as the vector property "ImpulseResponse".
//
// The input history (time samples and the spectra of the delay line) covers
// K + 1 frames for the most partitions installed so far. A new response acts
// on that history from the next block on. A response with more partitions
// than the delay line holds, or a block size that needs larger partitions,
// builds everything anew
// (arrays, transform plans, the delay line from the recent samples) before
// anything is replaced: a failure keeps the response in force. A response
// that fits is installed in place, allocating and planning nothing. The
// output buffer holds M samples and moves only in setMaxBlockSize. Until a
// response and a block size are both known, blocks give silence.
//
// Threading: init, setMaxBlockSize, samplingRateChanged and reset while no
// block runs; process on the audio thread, where it allocates nothing and
// takes no lock. Installing a response copies it and transforms its
// partitions, on the audio thread when a control changes it between blocks.
// The copy reuses the array of the response before the last when it is large
// enough, so installing responses that fit the delay line allocates nothing
// and plans nothing; one that does not fit allocates (and plans, under a
// process-wide lock, when the transform size changes).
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
    // P, and the transform size 2P (0 before the first build).
    uint64_t getPartitionSize() const { return partitionSize; }
    uint64_t getTransformSize() const { return 2 * partitionSize; }
    uint64_t getPartitionCount() const { return partitions; }
    // The number of most recent input samples a newly installed response sees
    // (older input counts as zero).
    uint64_t getHistorySize() const { return recentSize; }

    // P for a maximum block size: the block size, but at least 64.
    static uint64_t partitionSizeFor(uint64_t maxBlockSize);

private:
    struct Storage;
    // Arrays, sizes and plan for partitions of `size` samples holding at
    // least `count` partitions, with the delay line rebuilt from the recent
    // input; throws before changing anything.
    std::unique_ptr<Storage> prepare(uint64_t size, uint64_t count) const;
    void commit(std::unique_ptr<Storage> built);
    // Transforms the first `length` samples' partitions into the response spectra.
    void transformResponse(uint64_t length, const std::vector<scalar>& samples);
    // sum += H(k) * X(frame - k) for k in [from, to), frame given by its slot.
    void addTerms(scalar* sum, uint64_t frameSlot, uint64_t from, uint64_t to) const;
    // The current frame's tail from the delay line; the next frame's starts empty.
    void restartTails();
    void blockStep(const scalar* input, uint64_t n);
    // Up to the end of the current frame: n <= P - fill.
    void frameStep(const scalar* input, scalar* out, uint64_t n);

    int64_t maxIRSize = 0;
    uint64_t irLength = 0;
    uint64_t partitionSize = 0;
    uint64_t partitions = 0;
    // Delay-line slots (>= partitions) and floats per spectrum (2P + 2, rounded up to 16).
    uint64_t slots = 0;
    uint64_t stride = 0;
    uint64_t recentSize = 0;

    // Frame bookkeeping: samples of the current frame so far, its slot in the
    // delay line, the terms of the next frame's tail summed so far, and where
    // the next input sample goes in the recent ring.
    uint64_t fill = 0;
    uint64_t currentSlot = 0;
    uint64_t nextTerms = 0;
    uint64_t recentEnd = 0;

    std::unique_ptr<Storage> storage;
    std::shared_ptr<std::vector<scalar>> impulseResponse;
    std::shared_ptr<std::vector<scalar>> spareResponse;
};

} // namespace qel
