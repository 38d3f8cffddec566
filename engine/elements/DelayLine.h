#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Filter.h"
#include "engine/elements/Buffer.h"
#include "engine/elements/DelayLineMeta.h"

namespace qel {

// Delays one input by a fixed number of samples on each of several outputs,
// one per tap ("Taps", e.g. "11" or "2|5", each at least 1). The recent input
// lives in one history buffer and every output is a pointer into it, so a
// block costs one shift of the history whatever the number of taps.
//
// Threading: init and setMaxBlockSize on the main thread (or between blocks);
// process and restart on the audio thread. The history only grows; only
// restart clears it.
class DelayLine : public Filter {
public:
    using Filter::init;
    using Filter::process;
    using Filter::propertyChanged;

    DelayLine();
    ~DelayLine() override;

    // Not supported (empty message).
    void propertyChanged(const std::string& name, scalar value) override;

    // Reads the taps. A larger tap after the history exists rebuilds the
    // history at once, keeping the recent input.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // Shifts the first input into the history (silence when it is null, an
    // unconnected input) and points entry i of the given list at the input
    // delayed by tap i. A block before the first
    // setMaxBlockSize, or longer than the maximum, raises QELException.
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    // The same, with the element's own output list.
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;

    // Sizes the history to m + largest tap + 1 samples; only grows. The own
    // outputs point into the history from here on.
    void setMaxBlockSize(int64_t n) override;
    void checkMaxBlockSize(int64_t n) const override;
    scalar* getOutput(int32_t index) override;
    const std::vector<scalar*>& getOutputs() const override;
    std::shared_ptr<ElementMeta> getMeta() const override;
    // Not supported (empty message).
    void reset() override;
    // Clears the history in place: the taps deliver silence until new input
    // reaches them. Allocates nothing.
    void restart() override;

    const std::shared_ptr<std::vector<int32_t>>& getTaps() const { return taps; }
    const std::shared_ptr<Buffer>& getHistory() const { return history; }

private:
    // Builds a history of the given size holding the old one's newest samples at its end.
    void growHistory(uint64_t size);
    void pointOutputs(std::vector<scalar*>& list, uint64_t n);
    // Points the own output list for the last block, or for a block of the
    // maximum size before any block ran; nothing while there is no history.
    void pointOwnOutputs();

    std::shared_ptr<DelayLineMeta> meta;
    std::shared_ptr<std::vector<int32_t>> taps;
    std::shared_ptr<Buffer> history;
    int32_t largestTap = 0;
    std::vector<scalar*> outputs;
    // Length of the last block, so that a regrown history can re-point the outputs.
    uint64_t lastBlockSize = 0;
};

} // namespace qel
