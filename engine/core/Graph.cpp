/*
 * Implements what every graph shares: name, input count, bounds-checked results, rate multipliers,
 * block-size checks and two switch banks, Off and Bypass, with one bit per index. A switch change
 * arrives as a property name such as "Off_2" through propertyChanged. parseSwitchName cuts the
 * name, and setOff or setBypass hands it to setSwitch. setSwitch keeps anyOff or anyBypass equal
 * to whether any bit of its bank is on, and asks the context for rate or liveness updates.
 * prepareSwitch sizes a bank ahead of time, and while either flag is set downstream graphs see the
 * input multiplier.
 */
#include "engine/core/Graph.h"

#include <algorithm>
#include <string_view>

#include "engine/core/Context.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

// Each bank starts with one cleared bit, so index 0, which propertiesChanged uses, never needs a
// resize.
Graph::Graph() : bypass(1), off(1) {}
Graph::~Graph() = default;

const std::string& Graph::getName() const { return name; }
void Graph::setName(const std::string& graphName) { name = graphName; }
int32_t Graph::getType() const { return type; }
void Graph::setType(int32_t graphType) { type = graphType; }
int32_t Graph::getNumberOfOutputs() const { return numberOfOutputs; }
int32_t Graph::getNumberOfInputs() const { return numberOfInputs; }
void Graph::fitMaxBlockSize(int64_t n) { setMaxBlockSize(n); }

void Graph::checkMaxBlockSize(int64_t) const {}

// Only a negative count is refused; zero is stored.
void Graph::setNumberOfInputs(int32_t n) {
    if (n < 0)
        throw InvalidArgumentException("Number of inputs must be greater than zero. Number of inputs =" +
                                       toString(n));
    numberOfInputs = n;
}

// The index must be below both numberOfOutputs and the size of results, so a results list shorter
// than the declared outputs throws instead of being read past its end: with 2 outputs and 1
// result, index 1 throws.
scalar* Graph::getResult(int32_t index) const {
    if (index < 0 || index >= numberOfOutputs || static_cast<size_t>(index) >= results.size())
        throw InvalidArgumentException("Graph: invalid output index: " + toString(index) +
                                       " Number of outputs: " + toString(numberOfOutputs));
    return results[static_cast<size_t>(index)];
}

scalar* Graph::getResult(const std::string&) const {
    throw QELException("Graph::getResult(std::string outputName) is not yet implemented.");
}

const std::vector<scalar*>& Graph::getResults() const { return results; }

uint64_t Graph::getOutputCapacity(int32_t) const { return std::numeric_limits<uint64_t>::max(); }

// Example: with Off_0 and Off_2 on, turning Off_2 off leaves anyOff true, so no liveness update is
// asked. A rate update is asked on every call while the multiplier is not 1, since
// getOutputMultiplier flips with the flag.
void Graph::setSwitch(boost::dynamic_bitset<>& bank, bool& any, bool on, int32_t index) {
    // Switch indices come from property names such as "Off_2"; an absurd index
    // must not grow the bank to match it.
    if (index < 0 || index > maxSwitchIndex)
        throw InvalidArgumentException("Graph: Invalid switch index: " + toString(index) + " Graph name=" + name);
    // Banks that controls switch were sized when they were bound; only a
    // direct call with a new index grows one here.
    if (bank.size() < static_cast<size_t>(index) + 1) bank.resize(static_cast<size_t>(index) + 1);
    bank[static_cast<size_t>(index)] = on;
    const bool wasOn = any;
    any = bank.any();
    if (multiplier != 1.0 || wasOn != any) {
        std::shared_ptr<Context> context = getContext();
        if (context && multiplier != 1.0) context->requestRateUpdate();
        // An Off or bypassed graph reads other inputs than a running one.
        if (context && wasOn != any) context->requestLivenessUpdate();
    }
}

// The heard outputs are ignored: every input is marked needed and the graph always reports work.
bool Graph::setHeardOutputs(const std::vector<char>&, std::vector<char>& neededInputs) {
    std::fill(neededInputs.begin(), neededInputs.end(), 1);
    return true;
}

void Graph::setOff(bool on, int32_t index) { setSwitch(off, anyOff, on, index); }
void Graph::setBypass(bool on, int32_t index) { setSwitch(bypass, anyBypass, on, index); }

// The switch value is not used here; the call only refuses a multiplier other than 1.
void Graph::setSuspend(bool) {
    if (multiplier != 1.0)
        throw QELException("Graph: Cannot suspend a graph with the multiplier not equal to 1. multiplier=" +
                           toString(multiplier));
}

// The output multiplier is the product of both factors: input 2 and multiplier 0.5 give 1. A value
// from setOutputMultiplier is replaced by the next setInputMultiplier or setMultiplier.
void Graph::setInputMultiplier(double factor) {
    inputMultiplier = factor;
    outputMultiplier = factor * multiplier;
}

double Graph::getInputMultiplier() const { return inputMultiplier; }
void Graph::setOutputMultiplier(double factor) { outputMultiplier = factor; }

double Graph::getOutputMultiplier() const { return (anyOff || anyBypass) ? inputMultiplier : outputMultiplier; }

void Graph::setMultiplier(double factor) {
    multiplier = factor;
    outputMultiplier = factor * inputMultiplier;
}

double Graph::getMultiplier() const { return multiplier; }

void Graph::checkBlockSizeSet(uint64_t framesPerBuffer, const std::string& kind) const {
    if (framesPerBuffer > 0 && maxBlockSize == noBlockSize)
        throw QELException(kind + ": maxBlockSize is not set. " + kind + " name: " + name);
}

void Graph::checkBlockSize(uint64_t framesPerBuffer, const std::string& kind) const {
    // While no size is set maxBlockSize is the largest uint64_t, so this passes every block;
    // checkBlockSizeSet catches that case.
    if (framesPerBuffer > maxBlockSize)
        throw QELException("maxBlockSize is less than input size. " + kind + " name: " + name +
                           " maxBlockSize: " + toString(static_cast<unsigned long long>(maxBlockSize)) +
                           " input size:" + toString(static_cast<unsigned long long>(framesPerBuffer)));
}

// The bare names "Off" and "Bypass" switch index 0, their text converted by Util::boolConverter;
// other keys are ignored here.
void Graph::propertiesChanged(const PropertyMap& properties) {
    auto found = properties.find("Off");
    if (found != properties.end()) setOff(Util::boolConverter(found->second), 0);
    found = properties.find("Bypass");
    if (found != properties.end()) setBypass(Util::boolConverter(found->second), 0);
}

// Traces: "Off_3" gives kind "Off" and index 3; "Off" alone gives index 0; "Off__3" drops the
// empty piece and still gives 3; "Off_3_x" has three pieces and keeps index 0. kind views
// propertyName, so the result must not outlive that string.
Graph::SwitchName Graph::parseSwitchName(const std::string& propertyName) {
    // Runs on the audio thread for every switch change, so the name is cut in
    // place rather than into a list of strings.
    const std::string_view text(propertyName);
    SwitchName parsed;
    size_t pieceCount = 0;
    size_t secondStart = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('_', pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) {
            if (pieceCount == 0) parsed.kind = text.substr(pos, end - pos);
            if (pieceCount == 1) secondStart = pos;
            ++pieceCount;
        }
        pos = end + 1;
    }
    // atoi stops at the "_" that ends the second piece.
    if (pieceCount == 2) parsed.index = Util::parseInt(propertyName.c_str() + secondStart);
    return parsed;
}

void Graph::prepareSwitch(const std::string& propertyName) {
    const SwitchName parsed = parseSwitchName(propertyName);
    boost::dynamic_bitset<>* bank = parsed.kind == "Off" ? &off : parsed.kind == "Bypass" ? &bypass : nullptr;
    // Suspend ignores its index; other names fail when they are switched.
    if (bank == nullptr) return;
    if (parsed.index < 0 || parsed.index > maxSwitchIndex)
        throw InvalidArgumentException("Graph: Switch index " + toString(parsed.index) + " of " + propertyName +
                                       " is out of range 0 to " + toString(maxSwitchIndex) + ". Graph name=" + name);
    if (bank->size() < static_cast<size_t>(parsed.index) + 1) bank->resize(static_cast<size_t>(parsed.index) + 1);
}

void Graph::checkControlledProperty(const std::string& propertyName) const {
    const SwitchName parsed = parseSwitchName(propertyName);
    // Only the kind is checked; an out-of-range index is refused by prepareSwitch or setSwitch
    // instead.
    if (parsed.kind != "Off" && parsed.kind != "Bypass" && parsed.kind != "Suspend")
        throw InvalidArgumentException("Graph: Unknown property " + propertyName);
}

void Graph::propertyChanged(const std::string& propertyName, float value) {
    const SwitchName parsed = parseSwitchName(propertyName);
    // Strictly above 0.5 is on: 0.5 turns a switch off, 0.51 turns it on.
    const bool on = value > 0.5f;
    if (parsed.kind == "Off")
        setOff(on, parsed.index);
    else if (parsed.kind == "Bypass")
        setBypass(on, parsed.index);
    else if (parsed.kind == "Suspend")
        setSuspend(on);
    else
        throw InvalidArgumentException("Graph: Unknown property " + propertyName);
}

void Graph::restart() {}

} // namespace qel
