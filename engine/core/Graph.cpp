#include "engine/core/Graph.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/core/Driver.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

Graph::Graph() : bypass(1), off(1) {}
Graph::~Graph() = default;

const std::string& Graph::getName() const { return name; }
void Graph::setName(const std::string& graphName) { name = graphName; }
int32_t Graph::getType() const { return type; }
void Graph::setType(int32_t graphType) { type = graphType; }
int32_t Graph::getNumberOfOutputs() const { return numberOfOutputs; }
int32_t Graph::getNumberOfInputs() const { return numberOfInputs; }

void Graph::setNumberOfInputs(int32_t n) {
    if (n < 0)
        throw InvalidArgumentException("Number of inputs must be greater than zero. Number of inputs =" +
                                       toString(n));
    numberOfInputs = n;
}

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

void Graph::setSwitch(boost::dynamic_bitset<>& bank, bool& any, bool on, int32_t index) {
    // Switch indices come from property names such as "Off_2"; an absurd index
    // must not grow the bank to match it.
    const int32_t limit = std::max(numberOfInputs, numberOfOutputs);
    if (index < 0 || index > limit)
        throw InvalidArgumentException("Graph: Invalid switch index: " + toString(index) + " Graph name=" + name);
    if (bank.size() < static_cast<size_t>(index) + 1) bank.resize(static_cast<size_t>(index) + 1);
    bank[static_cast<size_t>(index)] = on;
    any = bank.any();
    if (multiplier != 1.0) {
        std::shared_ptr<Context> context = getContext();
        if (context && context->getDriver()) context->getDriver()->requestRateUpdate();
    }
}

void Graph::setOff(bool on, int32_t index) { setSwitch(off, anyOff, on, index); }
void Graph::setBypass(bool on, int32_t index) { setSwitch(bypass, anyBypass, on, index); }

void Graph::setSuspend(bool) {
    if (multiplier != 1.0)
        throw QELException("Graph: Cannot suspend a graph with the multiplier not equal to 1. multiplier=" +
                           toString(multiplier));
}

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

void Graph::propertiesChanged(const PropertyMap& properties) {
    auto found = properties.find("Off");
    if (found != properties.end()) setOff(Util::boolConverter(found->second), 0);
    found = properties.find("Bypass");
    if (found != properties.end()) setBypass(Util::boolConverter(found->second), 0);
}

void Graph::propertyChanged(const std::string& propertyName, float value) {
    auto pieces = std::make_shared<std::vector<std::string>>();
    Util::splitToStrings(propertyName, "_", pieces);
    if (pieces->empty()) throw InvalidArgumentException("Graph: Unknown property " + propertyName);
    int32_t index = 0;
    if (pieces->size() == 2) index = Util::intConverter((*pieces)[1]);
    const bool on = value > 0.5f;
    const std::string& kind = (*pieces)[0];
    if (kind == "Off")
        setOff(on, index);
    else if (kind == "Bypass")
        setBypass(on, index);
    else if (kind == "Suspend")
        setSuspend(on);
    else
        throw InvalidArgumentException("Graph: Unknown property " + propertyName);
}

} // namespace qel
