#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"
#include "engine/elements/SwitchMeta.h"

namespace qel {

// Passes one of its inputs through unchanged. "NumberOfInputs" (at least 2)
// fixes the ports, "Position" (0 .. NumberOfInputs-1, default 0) selects one.
// Switching is hard: the block after a change copies the new input from its
// first sample. A change that fails validation is not applied.
//
// Threading: init and setMaxBlockSize on the main thread; process and
// iterate on the audio thread; propertiesChanged/propertyChanged between blocks.
class Switch : public SingleOutputFilter {
public:
    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    Switch();
    ~Switch() override;

    // Reads "NumberOfInputs" and "Position" when present, then validates.
    void propertiesChanged(const PropertyMap& properties) override;
    // "Position" only: the value rounded half up; non-finite or out-of-range
    // values are refused.
    void propertyChanged(const std::string& name, scalar value) override;

    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // Copies the selected input (memmove: may overlap the output). An input the
    // graph did not wire gives silence.
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;

    std::shared_ptr<ElementMeta> getMeta() const override;
    // Only the selected input is read. A change of Position asks the driver
    // to work the liveness out again before the next block.
    bool readsInput(int32_t port) const override;

    int32_t getNumberOfInputs() const { return numberOfInputs; }
    int32_t getPosition() const { return position; }

private:
    // Throws unless the pair is valid; changes nothing itself.
    static void validate(int32_t numberOfInputs, int32_t position);
    // Stores a validated position.
    void select(int32_t newPosition);

    std::shared_ptr<SwitchMeta> meta;
    int32_t numberOfInputs = -1; // -1: not given yet
    int32_t position = 0;
};

} // namespace qel
