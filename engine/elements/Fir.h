#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"
#include "engine/elements/FourLaneProduct.h"

namespace qel {

// Direct-form FIR filter of up to 256 taps, "Coefficients" c[0] (newest
// sample) … c[T − 1]:  y[k] = Σ c[m] · x[k − m].
// The taps are kept in groups of four (the last group padded with zeros) and
// every output is one four-lane inner product (FourLaneProduct) over a
// contiguous window of the history.
//
// History layout, with W = 4 × groups: the sample of the current block at
// index k sits at W − 1 + k; between blocks the T − 1 samples before the next
// block sit at W − T … W − 2, oldest first. Subclasses (the polyphase
// downsampler and upsampler) reuse the taps, the history and its sizing and
// replace the block processing.
//
// Without coefficients the element outputs silence. A block longer than the
// prepared maximum is refused; nothing is written past a buffer.
//
// Threading: init, setMaxBlockSize, reset and samplingRateChanged while no
// block runs; process, iterate and endIteration on the audio thread;
// "Coefficients" changes between blocks. Storage for 256 taps is reserved at
// init, so coefficient changes and processing never allocate.
class Fir : public SingleOutputFilter {
public:
    static constexpr size_t maxTaps = 256;

    Fir();

    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    // Reserves the tap storage, then "Coefficients" when present.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    // No coefficients.
    void init(const std::string& name, const std::shared_ptr<DSPContext>& context) override;

    // "Coefficients" only.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;

    // in and out may be the same buffer.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // The block form above (a subclass's own, through the interface) into
    // the own output buffer, which is returned.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    scalar process(scalar in) override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;
    // Advances the history by the tried sample, then writes the trial output.
    void endIteration(int32_t sampleIndex) override;

    // Grows the output buffer and a zeroed history of n + 256 samples.
    void setMaxBlockSize(int64_t n) override;
    std::shared_ptr<ElementMeta> getMeta() const override;
    // Clears the history; the taps stay.
    void reset() override;

    // "Coefficients" from the map, when present.
    virtual void setCoefficientsFromProperties(const PropertyMap& properties);
    // At most 256 values; a refused call changes nothing. The carried history
    // stays in place, so the new taps apply from the next sample on.
    virtual void setCoefficients(const scalar* values, size_t count);

    size_t getTapCount() const { return taps; }
    const std::vector<FourLanes>& getCoefficientGroups() const { return groups; }

protected:
    // Refuses a block of more input samples than setMaxBlockSize prepared
    // (messagePrefix is "<Class>: "). Builds its message only when it throws.
    void checkBlockSize(const char* messagePrefix, uint64_t framesPerBuffer, int64_t prepared) const;
    // Throws the order failure when count taps cannot be held.
    static void checkTapCount(size_t count);
    // Sets T and the number of groups and moves the carried samples so that
    // position W − 1 − m still holds x[k − m] for the new W; samples older than
    // the previous T − 1 become zero.
    void adoptTapCount(size_t newTaps, size_t newGroups);
    // Moves the T − 1 carried samples down behind a block of n samples.
    void carryHistory(uint64_t n);
    // W = 4 × groups: the history position of the newest sample of a block.
    size_t newestPosition() const { return 4 * groupCount - 1; }

    // T; 0 until coefficients are set.
    size_t taps = 0;
    // G = ceil(T / 4); W = 4G fixes the history layout.
    size_t groupCount = 0;
    // The Fir's G groups c[4j] … c[4j + 3]; the upsampler lays out its phases here.
    std::vector<FourLanes> groups;
    // maxBlockSize + 256 samples once a block size is known.
    std::vector<scalar> history;
};

} // namespace qel
