#include "engine/core/Driver.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <tuple>

#include "engine/core/Context.h"
#include "engine/core/Control.h"
#include "engine/core/DependencyOrder.h"
#include "engine/core/Element.h"
#include "engine/core/Graph.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Property.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

// One control's hand-over, its lock held. The changed flag goes down first:
// a value posted during the hand-over raises it again for the next block, and
// a target that cannot take its value does not fail every later block too.
// The lock is released on every way out.
class HandOver {
public:
    explicit HandOver(Control& control) : control(control) { control.clearChanged(); }
    ~HandOver() { control.unlock(); }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

private:
    Control& control;
};

// Raises a request flag again on a way out that did not finish the work.
class FlagRaisedUnlessDone {
public:
    explicit FlagRaisedUnlessDone(std::atomic<bool>& flag) : flag(flag) {}
    ~FlagRaisedUnlessDone() {
        if (!finished) flag.exchange(true);
    }
    FlagRaisedUnlessDone(const FlagRaisedUnlessDone&) = delete;
    FlagRaisedUnlessDone& operator=(const FlagRaisedUnlessDone&) = delete;
    void done() { finished = true; }

private:
    std::atomic<bool>& flag;
    bool finished = false;
};

} // namespace

Driver::Driver()
    : graphs(std::make_shared<GraphList>()), inputGraphs(std::make_shared<IndexTable>()),
      inputNodes(std::make_shared<IndexTable>()), outputGraphs(std::make_shared<IndexList>()),
      outputNodes(std::make_shared<IndexList>()), outputs(std::make_shared<std::vector<scalar*>>()),
      properties(std::make_shared<PropertyList>()), controls(std::make_shared<ControlList>()) {
    graphsByName.max_load_factor(1.0f);
}

Driver::~Driver() = default;

std::shared_ptr<Driver> Driver::create() {
    auto driver = std::make_shared<Driver>();
    driver->self = driver;
    return driver;
}

void Driver::setComponentFactory(const std::shared_ptr<ComponentFactory>& factory) { componentFactory = factory; }

void Driver::setDSPElementFactory(const std::shared_ptr<DSPElementFactory>& factory) { elementFactory = factory; }

void Driver::assemble() {
    properties = std::make_shared<PropertyList>();
    order.clear();
    if (chainPairing) chainPairing->clear();

    for (const auto& graph : *graphs) {
        std::shared_ptr<Context> context = graph->getContext();
        if (context) context->setDriver(this);
    }
    graphsByName.clear();
    for (const auto& graph : *graphs) graphsByName[graph->getName()] = graph;

    computeOrder();

    size_t widest = 0;
    for (const auto& graph : *graphs) widest = std::max(widest, static_cast<size_t>(graph->getNumberOfInputs()));
    graphInputs.assign(widest, nullptr);

    inputFactors.assign(graphs->size(), 1.0);
    computeRateFactors();

    outputs->assign(outputGraphs->size(), nullptr);

    readLengthsChecked = maxBlockSize <= 0;
    for (size_t g = 0; g < graphs->size(); ++g) {
        (*graphs)[g]->init();
        if (maxBlockSize > 0) passBlockSize(g);
    }
    if (maxBlockSize > 0) checkReadLengths();
    if (chainPairing) chainPairing->arrange(*graphs, *inputGraphs, *inputNodes, order);

    routeProperties();
    prepareLiveness();
    updateLiveness();
    initialized = true;
}

void Driver::prepareLiveness() {
    heardOutputs.assign(graphs->size(), {});
    neededInputs.assign(graphs->size(), {});
    graphLive.assign(graphs->size(), 1);
    for (size_t g = 0; g < graphs->size(); ++g) {
        heardOutputs[g].assign(static_cast<size_t>(std::max((*graphs)[g]->getNumberOfOutputs(), 0)), 0);
        neededInputs[g].assign((*inputGraphs)[g]->size(), 0);
    }
}

void Driver::updateLiveness() {
    livenessChanged.exchange(false);
    // A graph that fails to bring an element back (an extension element whose
    // restart refuses) leaves the update unfinished: the next block tries it again.
    FlagRaisedUnlessDone retry(livenessChanged);
    for (auto& heard : heardOutputs) std::fill(heard.begin(), heard.end(), 0);
    for (size_t k = 0; k < outputGraphs->size(); ++k) {
        const int32_t source = (*outputGraphs)[k];
        const int32_t node = (*outputNodes)[k];
        if (source >= 0 && node >= 0 && static_cast<size_t>(node) < heardOutputs[static_cast<size_t>(source)].size())
            heardOutputs[static_cast<size_t>(source)][static_cast<size_t>(node)] = 1;
    }
    // Every reader of a graph comes after it in the order: going backwards,
    // a graph's heard outputs are complete when its turn comes.
    for (auto g = order.rbegin(); g != order.rend(); ++g) {
        const size_t index = static_cast<size_t>(*g);
        std::vector<char>& needed = neededInputs[index];
        graphLive[index] = (*graphs)[index]->setHeardOutputs(heardOutputs[index], needed) ? 1 : 0;
        if (!graphLive[index]) std::fill(needed.begin(), needed.end(), 0);
        const IndexList& sources = *(*inputGraphs)[index];
        const IndexList& nodes = *(*inputNodes)[index];
        for (size_t i = 0; i < sources.size(); ++i) {
            if (!needed[i] || sources[i] < 0) continue;
            std::vector<char>& heard = heardOutputs[static_cast<size_t>(sources[i])];
            if (nodes[i] >= 0 && static_cast<size_t>(nodes[i]) < heard.size()) heard[static_cast<size_t>(nodes[i])] = 1;
        }
    }
    retry.done();
}

void Driver::computeOrder() {
    const int32_t count = static_cast<int32_t>(graphs->size());
    std::vector<DependencyOrder::Edge> edges;
    for (int32_t g = 0; g < count; ++g) {
        std::vector<int32_t> distinct;
        for (int32_t source : *(*inputGraphs)[static_cast<size_t>(g)]) {
            if (source == -1) continue;
            if (std::find(distinct.begin(), distinct.end(), source) == distinct.end()) distinct.push_back(source);
        }
        for (int32_t source : distinct) edges.emplace_back(source, g);
    }
    order = DependencyOrder::sort(count, edges, "Graphs do not form a DAG.");
}

void Driver::computeRateFactors() {
    for (const auto& graph : *graphs) graph->setInputMultiplier(1.0);
    for (int32_t g : order) {
        const size_t index = static_cast<size_t>(g);
        Graph& graph = *(*graphs)[index];
        double agreed = -1.0;
        const IndexList& sources = *(*inputGraphs)[index];
        for (int32_t source : sources) {
            const double factor = source == -1 ? 1.0 : (*graphs)[static_cast<size_t>(source)]->getOutputMultiplier();
            if (agreed > 0.0) {
                if (std::fabs(factor - agreed) > 1e-10)
                    throw QELException("Invalid input multipliers for graph" + graph.getName());
            } else {
                agreed = factor;
            }
        }
        // A graph without inputs runs at the system rate.
        if (sources.empty()) agreed = 1.0;
        graph.setInputMultiplier(agreed);
        inputFactors[index] = agreed;
    }
    // Nothing counted yet: an empty block counts zero at any rate.
    countedFrames.assign(graphs->size(), 0);
    blockCounts.assign(graphs->size(), 0);
    for (int32_t source : *outputGraphs) {
        if (source == -1) continue;
        const double factor = (*graphs)[static_cast<size_t>(source)]->getOutputMultiplier();
        if (factor != 1.0) throw QELException("Invalid multiplier. Expected 1 but got " + toString(factor));
    }
}

void Driver::routeProperties() {
    auto routed = std::make_shared<PropertyList>();
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    for (const auto& control : *controls) {
        if (!control->getProperties()) continue;
        for (const auto& property : *control->getProperties()) {
            if (!seen.emplace(property->getName(), property->getGraphName(), property->getElementName()).second)
                throw QELException("Driver: Multiple definitions of the same property. Property name: " +
                                   property->getName() + " graph: " + property->getGraphName() +
                                   " element: " + property->getElementName());
            property->setId(static_cast<int32_t>(routed->size()));
            routed->push_back(property);
        }
    }
    for (const auto& property : *routed) {
        auto found = graphsByName.find(property->getGraphName());
        if (found == graphsByName.end())
            throw QELException("Invalid Property: Invalid graph name " + property->getGraphName() +
                               ". Property, name=" + property->getName());
        property->setGraph(found->second);
        if (property->getElementName().empty()) {
            // Switching at run time must not grow the bank.
            found->second->prepareSwitch(property->getName());
            found->second->checkControlledProperty(property->getName());
            continue;
        }
        std::shared_ptr<Context> context = found->second->getContext();
        Element* element = context ? context->getElement(property->getElementName()) : nullptr;
        if (element == nullptr)
            throw QELException("Invalid Property: Invalid element name " + property->getElementName() +
                               ". Property, name=" + property->getName());
        element->checkControlledProperty(property->getName(), property->getKind() == property_kind::VECTOR);
        property->setElement(element);
    }
    properties = routed;
}

uint64_t Driver::scaledCount(size_t graphIndex, double systemCount) const {
    const double scaled = std::floor(inputFactors[graphIndex] * systemCount + 0.5);
    // A description may multiply rates far beyond any buffer; such a count
    // cannot be converted to an integer, let alone allocated.
    if (!(scaled < 0x1p62))
        throw QELException("Driver: Sample count out of range for graph " + (*graphs)[graphIndex]->getName() +
                           " count=" + toString(scaled));
    return scaled > 0.0 ? static_cast<uint64_t>(scaled) : 0;
}

uint64_t Driver::blockCount(size_t graphIndex, uint64_t frames) {
    if (countedFrames[graphIndex] != frames) {
        blockCounts[graphIndex] = scaledCount(graphIndex, static_cast<double>(frames));
        countedFrames[graphIndex] = frames;
    }
    return blockCounts[graphIndex];
}

void Driver::passBlockSize(size_t graphIndex) {
    (*graphs)[graphIndex]->setMaxBlockSize(
        static_cast<int64_t>(scaledCount(graphIndex, static_cast<double>(maxBlockSize))));
}

void Driver::checkBlockSizes(int64_t n) const {
    for (size_t g = 0; g < graphs->size(); ++g)
        (*graphs)[g]->checkMaxBlockSize(static_cast<int64_t>(scaledCount(g, static_cast<double>(n))));
}

void Driver::checkReadLengths() {
    auto refuse = [](const std::string& reader, uint64_t count, int32_t node, const Graph& producer,
                     uint64_t capacity) {
        throw QELException("Driver: " + reader + " reads " + toString(static_cast<unsigned long long>(count)) +
                           " samples per block from output " + toString(node) + " of graph " + producer.getName() +
                           ", which holds only " + toString(static_cast<unsigned long long>(capacity)) +
                           ". Check the graphs' multipliers against their elements' factors.");
    };
    for (size_t g = 0; g < graphs->size(); ++g) {
        const IndexList& sources = *(*inputGraphs)[g];
        const IndexList& nodes = *(*inputNodes)[g];
        const uint64_t count = scaledCount(g, static_cast<double>(maxBlockSize));
        for (size_t i = 0; i < sources.size(); ++i) {
            if (sources[i] == -1) continue;
            const Graph& producer = *(*graphs)[static_cast<size_t>(sources[i])];
            const uint64_t capacity = producer.getOutputCapacity(nodes[i]);
            if (count > capacity) refuse("graph " + (*graphs)[g]->getName(), count, nodes[i], producer, capacity);
        }
    }
    for (size_t k = 0; k < outputGraphs->size(); ++k) {
        const int32_t source = (*outputGraphs)[k];
        if (source == -1) continue;
        const Graph& producer = *(*graphs)[static_cast<size_t>(source)];
        const uint64_t capacity = producer.getOutputCapacity((*outputNodes)[k]);
        const uint64_t count = static_cast<uint64_t>(maxBlockSize);
        if (count > capacity)
            refuse("system output " + toString(static_cast<int32_t>(k)), count, (*outputNodes)[k], producer, capacity);
    }
    readLengthsChecked = true;
}

void Driver::setSamplingRate(float rate) {
    const float kept = samplingRate;
    samplingRate = rate;
    if (!initialized) return;
    try {
        for (size_t g = 0; g < graphs->size(); ++g)
            (*graphs)[g]->setSamplingRate(static_cast<float>(inputFactors[g]) * samplingRate);
    } catch (...) {
        samplingRate = kept;
        try {
            if (kept > 0.0f)
                for (size_t g = 0; g < graphs->size(); ++g)
                    (*graphs)[g]->setSamplingRate(static_cast<float>(inputFactors[g]) * kept);
        } catch (...) {
            // The graphs took this rate before: only a lack of memory stops them.
        }
        throw;
    }
}

void Driver::setMaxBlockSize(int64_t n) {
    if (n < 1)
        throw InvalidArgumentException("Driver: maxBlockSize must be greater than zero. maxBlockSize=" +
                                       toString(static_cast<long long>(n)));
    // One graph refusing after others grew would leave them holding buffers
    // for blocks that never come, and the refusal would take as long as
    // their growing.
    if (initialized) checkBlockSizes(n);
    const int64_t kept = maxBlockSize;
    maxBlockSize = n;
    if (!initialized) return;
    try {
        passBlockSizes();
    } catch (...) {
        restoreBlockSize(kept);
        throw;
    }
}

void Driver::fitMaxBlockSize(int64_t n) {
    const int64_t kept = maxBlockSize;
    setMaxBlockSize(n);
    if (!initialized) return;
    try {
        readLengthsChecked = false;
        for (size_t g = 0; g < graphs->size(); ++g)
            (*graphs)[g]->fitMaxBlockSize(static_cast<int64_t>(scaledCount(g, static_cast<double>(maxBlockSize))));
        // Buffers sized for n alone may be shorter than the larger ones that passed.
        checkReadLengths();
    } catch (...) {
        restoreBlockSize(kept);
        throw;
    }
}

void Driver::passBlockSizes() {
    readLengthsChecked = false;
    for (size_t g = 0; g < graphs->size(); ++g)
        passBlockSize(g);
    checkReadLengths();
}

void Driver::restoreBlockSize(int64_t kept) noexcept {
    maxBlockSize = kept;
    if (kept <= 0) {
        // As init leaves it: nothing to check until a size is set.
        readLengthsChecked = true;
        return;
    }
    try {
        passBlockSizes();
    } catch (...) {
        // readLengthsChecked stays false: blocks are refused until a size passes.
    }
}

void Driver::passRatesToGraphs() {
    if (maxBlockSize > 0) readLengthsChecked = false;
    for (size_t g = 0; g < graphs->size(); ++g) {
        // Before the host gives a rate there is none to scale.
        if (samplingRate > 0.0f) (*graphs)[g]->setSamplingRate(static_cast<float>(inputFactors[g]) * samplingRate);
        if (maxBlockSize > 0) passBlockSize(g);
    }
    if (maxBlockSize > 0) checkReadLengths();
}

void Driver::process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    if (!initialized) throw QELException("Cannot process. Driver is not initialized.");
    if (suspension.load()) throw QELException("Driver: Cannot process. Driver is in the suspend state.");
    if (maxBlockSize < 0) throw QELException("Driver: Cannot process. maxBlockSize is not set.");
    // The processing flag, released on every way out of the block.
    const ValueHandOff<bool>::TryHold block(suspension);
    if (!block.isHeld()) {
        collectOutputs(inputs);
        return;
    }
    // A setSuspend(true) that completed between the check above and taking
    // the flag must still stop this block.
    if (suspension.load()) throw QELException("Driver: Cannot process. Driver is in the suspend state.");
    runBlock(inputs, framesPerBuffer);
}

void Driver::restart(const std::vector<const scalar*>& inputs, uint64_t frames) {
    if (!initialized) throw QELException("Cannot process. Driver is not initialized.");
    if (maxBlockSize < 0) throw QELException("Driver: Cannot process. maxBlockSize is not set.");
    // Held as a writer holds it: a block that runs is waited for, and one that
    // starts meanwhile finds the flag taken.
    const ValueHandOff<bool>::Write hold(suspension);
    for (const auto& graph : *graphs) graph->restart();
    const auto blockSize = static_cast<uint64_t>(maxBlockSize);
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min(blockSize, frames - done);
        runBlock(inputs, n);
        done += n;
    }
}

void Driver::runBlock(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    const std::exception_ptr refused = applyControls();
    if (rateChanged.load()) {
        computeRateFactors();
        passRatesToGraphs();
        rateChanged.exchange(false);
    }
    if (livenessChanged.load()) updateLiveness();
    // The block that hands a refused value on reports it, once; what the
    // other targets took is in place for the next block.
    if (refused) std::rethrow_exception(refused);
    if (!readLengthsChecked)
        throw QELException("Driver: Cannot process. The block sizes were refused: a graph would read past a buffer.");

    if (chainPairing) chainPairing->beginBlock();
    for (int32_t g : order) {
        const size_t index = static_cast<size_t>(g);
        // Nothing it makes is heard: its results keep their last pointers,
        // which only graphs that do not read them see.
        if (!graphLive[index]) continue;
        gatherInputs(index, inputs, graphInputs);
        const int32_t partner = chainPairing ? chainPairing->partnerOf(index) : -1;
        if (partner >= 0) {
            const auto other = static_cast<size_t>(partner);
            const bool partnerRuns = graphLive[other] != 0;
            if (partnerRuns) gatherInputs(other, inputs, chainPairing->partnerInputs(index));
            chainPairing->preparePair(index, partnerRuns, blockCount(other, framesPerBuffer), graphLive, inputFactors);
        }
        (*graphs)[index]->process(graphInputs, blockCount(index, framesPerBuffer));
    }
    collectOutputs(inputs);
}

void Driver::gatherInputs(size_t g, const std::vector<const scalar*>& inputs,
                          std::vector<const scalar*>& into) const {
    const IndexList& sources = *(*inputGraphs)[g];
    const IndexList& nodes = *(*inputNodes)[g];
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i] == -1)
            into[i] = inputs.at(static_cast<size_t>(nodes[i]));
        else
            into[i] = (*graphs)[static_cast<size_t>(sources[i])]->getResult(nodes[i]);
    }
}

std::exception_ptr Driver::applyControls() {
    // A target that refuses its value must not keep the others of the block,
    // its own control's included, from theirs: the first refusal is kept
    // and handed back once every change is applied.
    std::exception_ptr refused;
    for (const auto& control : *controls) {
        if (!control->isChanged()) continue;
        // Being set right now: leave it for a later block rather than wait.
        if (control->tryLock()) continue;
        HandOver handOver(*control);
        control->convertPosted();
        if (!control->getProperties()) continue;
        for (const auto& property : *control->getProperties()) {
            try {
                handOn(*property);
            } catch (...) {
                if (!refused) refused = std::current_exception();
            }
        }
    }
    return refused;
}

void Driver::handOn(const Property& property) {
    if (Element* element = property.getElement()) {
        if (property.getKind() == property_kind::VECTOR) {
            // No converted vector yet: there is nothing to hand on.
            if (property.getVectorValue()) element->propertyChanged(property.getName(), property.getVectorValue());
        } else if (property.getKind() == property_kind::SCALAR) {
            element->propertyChanged(property.getName(), property.getValue());
        }
    } else if (property.getGraph()) {
        property.getGraph()->propertyChanged(property.getName(), property.getValue());
    }
}

void Driver::collectOutputs(const std::vector<const scalar*>& inputs) {
    for (size_t k = 0; k < outputGraphs->size(); ++k) {
        const int32_t source = (*outputGraphs)[k];
        const int32_t node = (*outputNodes)[k];
        if (source == -1)
            (*outputs)[k] = const_cast<scalar*>(inputs.at(static_cast<size_t>(node)));
        else
            (*outputs)[k] = (*graphs)[static_cast<size_t>(source)]->getResult(node);
    }
}

const std::shared_ptr<std::vector<scalar*>>& Driver::getOutputs() const { return outputs; }

std::shared_ptr<Graph> Driver::getGraph(const std::string& graphName) const {
    auto found = graphsByName.find(graphName);
    if (found == graphsByName.end()) throw InvalidArgumentException(graphName + " is not a valid graph name.");
    return found->second;
}

void Driver::setSuspend(bool on) {
    ValueHandOff<bool>::Write write(suspension);
    write.store(on);
}

bool Driver::isSuspended() const { return suspension.load(); }
bool Driver::isProcessing() const { return suspension.isLocked(); }

const std::shared_ptr<Driver::ControlList>& Driver::getControls() const { return controls; }

bool Driver::requestRateUpdate() { return rateChanged.exchange(true); }

bool Driver::requestLivenessUpdate() { return livenessChanged.exchange(true); }

} // namespace qel
