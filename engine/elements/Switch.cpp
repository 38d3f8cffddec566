/*
 * Implements the switch. Property changes are parsed into a candidate count and position, checked
 * as a pair by validate, and only then stored; select asks the context to recompute liveness when
 * the position actually moves. process copies the selected input block to the output, iterate does
 * the same for one trial sample, and readsInput tells the graph that the other ports go unread.
 */
#include "engine/elements/Switch.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/DSPContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

Switch::Switch() : SingleOutputFilter("Switch"), meta(std::make_shared<SwitchMeta>()) {}

Switch::~Switch() = default;

void Switch::validate(int32_t inputs, int32_t selected) {
    if (inputs < 0) throw InvalidArgumentException("Switch: Number of inputs must be specified");
    if (inputs <= 1) throw InvalidArgumentException("Switch: NumberOfInputs must be greater than 1.");
    // Each input is a port the graph keeps tables for.
    if (inputs > MaxBufferSamples) throw InvalidArgumentException("Switch: Invalid NumberOfInputs " + toString(inputs));
    if (selected < 0 || selected >= inputs)
        throw InvalidArgumentException("Switch: Invalid position " + toString(selected) +
                                       ". NumberOfInputs=" + toString(inputs));
}

void Switch::propertiesChanged(const PropertyMap& changed) {
    int32_t newInputs = numberOfInputs;
    int32_t newPosition = position;
    auto found = changed.find("NumberOfInputs");
    // Both keys are read before validating, so one change from 2 inputs at position 0 to 4 inputs
    // at position 3 passes, while Position 3 on its own would be refused.
    if (found != changed.end()) newInputs = Util::stringToInt(found->second);
    found = changed.find("Position");
    if (found != changed.end()) newPosition = Util::stringToInt(found->second);
    validate(newInputs, newPosition);
    numberOfInputs = newInputs;
    // The port map follows the stored count, so the meta that getMeta returns matches the
    // validated number of inputs.
    meta->setNumberOfInputs(numberOfInputs);
    select(newPosition);
}

void Switch::propertyChanged(const std::string& propertyName, scalar value) {
    if (propertyName != "Position") throw InvalidArgumentException("Switch: Unknown property " + propertyName);
    // Rounds half up: 1.5 gives 2, and −1.5 gives −1.
    const scalar rounded = std::floor(value + 0.5f);
    // Converting NaN or a float beyond the int range is undefined: refuse it first.
    if (!(rounded >= static_cast<scalar>(std::numeric_limits<int32_t>::min()) &&
          rounded < static_cast<scalar>(std::numeric_limits<int32_t>::max())))
        throw InvalidArgumentException("Switch: Invalid position " + toString(value) +
                                       ". NumberOfInputs=" + toString(numberOfInputs));
    const auto newPosition = static_cast<int32_t>(rounded);
    validate(numberOfInputs, newPosition);
    select(newPosition);
}

void Switch::select(int32_t newPosition) {
    const bool moved = newPosition != position;
    position = newPosition;
    // An unchanged position needs no liveness update, and with no context there is nothing to
    // notify.
    if (!moved || context == nullptr) return;
    context->requestLivenessUpdate();
}

bool Switch::readsInput(int32_t port) const { return port == position; }

void Switch::init(const std::string& elementName, const PropertyMap& elementProperties,
                  const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);
    // Without NumberOfInputs the count stays -1 and validate throws, so init fails rather than
    // building a switch with no ports.
    propertiesChanged(properties);
    sizeOutputs();
}

void Switch::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs, uint64_t n) {
    scalar* out = outs[0];
    if (n == 0 || out == nullptr) return;
    const auto selected = static_cast<size_t>(position);
    // A position beyond the wired inputs, or a null entry, yields silence rather than a read.
    const scalar* in = selected < inputs.size() ? inputs[selected] : nullptr;
    if (in == nullptr) {
        std::memset(out, 0, n * sizeof(scalar));
        return;
    }
    std::memmove(out, in, n * sizeof(scalar));
}

void Switch::process(const std::vector<const scalar*>& inputs, uint64_t n) { process(inputs, outputs, n); }

scalar* Switch::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    // at throws std::out_of_range when the trial vector is shorter than the position.
    trialOutputs[0] = inputs->at(static_cast<size_t>(position));
    return trialOutputs.data();
}

std::shared_ptr<ElementMeta> Switch::getMeta() const { return meta; }

} // namespace qel
