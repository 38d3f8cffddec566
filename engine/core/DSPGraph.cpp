/*
 * Runs a DSP graph whose elements live in a DSPContext and are wired by per-element tables. In
 * those tables, sourceElements[i][k] names the element that feeds input k of element i, or -1 for
 * a graph input, and sourcePorts[i][k] names that source's output or graph-input port, with -1
 * meaning unconnected and read as silence. init checks the tables, sorts the elements into a
 * dependency order and finds single-input chains; a block size must be set before process is
 * called. process bypasses, silences, or runs one of three methods: Block runs each element once
 * per buffer, Sequential runs every element one sample at a time, and Iterative repeats each
 * sample until the outputs settle. setHeardOutputs walks back from the heard outputs to mark live
 * elements; the others are skipped, and on their return they are restarted if they missed work.
 */
#include "engine/core/DSPGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/ChainKernel.h"
#include "engine/core/ChainPairing.h"
#include "engine/core/DSPContext.h"
#include "engine/core/DependencyOrder.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/Filter.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
// The larger of the two, where a NaN on either side wins and stays: a plain
// max would drop a NaN error and let the iteration look converged.
float largerKeepingNaN(float running, float value) {
    if (std::isnan(running)) return running;
    // A NaN value fails the comparison and is returned, so running 0.3 with value NaN gives NaN,
    // which the check above then keeps.
    return value <= running ? running : value;
}
} // namespace

// Starts with empty shared tables, so a graph whose connections were never set has zero-size
// tables rather than null ones.
DSPGraph::DSPGraph()
    : trialInputs(std::make_shared<std::vector<scalar>>()), sourceElements(std::make_shared<Table>()),
      sourcePorts(std::make_shared<Table>()), outputPorts(std::make_shared<std::vector<int32_t>>()),
      outputElements(std::make_shared<std::vector<int32_t>>()) {
    type = graph_type::DSP;
}

// Members are destroyed in reverse order: the context, and with it the
// elements, goes last, after every pointer into their buffers.
DSPGraph::~DSPGraph() = default;

// Handed out as the base Context, sharing ownership with the graph.
std::shared_ptr<Context> DSPGraph::getContext() { return context; }

void DSPGraph::setContext(const std::shared_ptr<DSPContext>& graphContext) { context = graphContext; }

void DSPGraph::setOutputNodes(const std::shared_ptr<std::vector<int32_t>>& ports,
                              const std::shared_ptr<std::vector<int32_t>>& elements) {
    // A null argument stands for no outputs at all.
    auto newPorts = ports ? ports : std::make_shared<std::vector<int32_t>>();
    auto newElements = elements ? elements : std::make_shared<std::vector<int32_t>>();
    // The two vectors are parallel: output k is port (*ports)[k] of element (*elements)[k].
    if (newPorts->size() != newElements->size())
        throw InvalidArgumentException("DSPGraph: Output ports and output elements differ in number. DSPGraph name: " +
                                       name);
    outputPorts = newPorts;
    outputElements = newElements;
    numberOfOutputs = static_cast<int32_t>(outputPorts->size());
    // New entries start as nullptr; process fills them with the buffers it outputs.
    results.resize(outputPorts->size(), nullptr);
}

void DSPGraph::propertiesChanged(const PropertyMap& properties) {
    auto found = properties.find("ProcessingMethod");
    if (found != properties.end()) {
        dsp_graph::ProcessingMethod method;
        // Exact, case-sensitive match; any other spelling throws.
        if (found->second == "Block")
            method = dsp_graph::Block;
        else if (found->second == "Sequential")
            method = dsp_graph::Sequential;
        else if (found->second == "Iterative")
            method = dsp_graph::Iterative;
        else
            throw InvalidArgumentException("DSPGraph: Invalid ProcessingMethod property " + found->second);
        // The buffers and the order built by init belong to the method it saw.
        if (initialized && method != processingMethod)
            throw QELException("DSPGraph: ProcessingMethod cannot change after init. DSPGraph name: " + name);
        processingMethod = method;
    }
    // Also runs when this map has no ProcessingMethod but an earlier one set Iterative, so every
    // later property update of an Iterative graph must carry all three settings.
    if (processingMethod == dsp_graph::Iterative) {
        const auto required = [&properties](const char* key) -> const std::string& {
            return RequiredProperty::read(properties, key, {.prefix = "DSPGraph: "}, RequiredProperty::Failure::plain);
        };
        const float relative = Util::floatConverter(required("RelativeTollerance"));
        // Written as a negation so that a NaN tolerance is refused as well.
        if (!(relative > 0.0f))
            throw InvalidArgumentException("DSPGraph: RelativeTollerance must be greater than 0. relativeTollerance=" +
                                           toString(relative));
        relativeTolerance = relative;

        const float absolute = Util::floatConverter(required("AbsoluteTollerance"));
        if (!(absolute > 0.0f))
            throw InvalidArgumentException("DSPGraph: AbsoluteTollerance must be greater than 0. AbsoluteTollerance=" +
                                           toString(absolute));
        absoluteTolerance = absolute;

        const int32_t iterations = Util::intConverter(required("MaxIterations"));
        if (iterations <= 0)
            throw InvalidArgumentException("DSPGraph: MaxIterations must be greater than 0. MaxIterations=" +
                                           toString(iterations));
        maxIterations = iterations;
    }
    // The base class sees the properties only after every check here has passed.
    Graph::propertiesChanged(properties);
}

// Checks every connection against the current elements; inputCounts must already hold each
// element's input count, as init fills it just before.
void DSPGraph::checkTables() const {
    const auto& elements = context->getElements();
    const size_t count = elements.size();
    const std::string where = ". DSPGraph name: " + name;
    // There must be one table row per element, in registration order.
    if (sourceElements->size() != count || sourcePorts->size() != count)
        throw QELException("DSPGraph: Connection tables do not match the elements" + where);
    for (size_t i = 0; i < count; ++i) {
        const auto& sources = (*sourceElements)[i];
        const auto& ports = (*sourcePorts)[i];
        const size_t portCount = static_cast<size_t>(inputCounts[i]);
        if (!sources || !ports || sources->size() != portCount || ports->size() != portCount)
            throw QELException("DSPGraph: Connection tables do not match the input ports of element " +
                               elements[i]->getName() + where);
        for (size_t k = 0; k < portCount; ++k) {
            const int32_t source = (*sources)[k];
            const int32_t port = (*ports)[k];
            // An unconnected input needs no valid source.
            if (port == -1) continue;
            bool valid;
            if (source == -1)
                valid = port >= 0 && port < numberOfInputs;
            else
                valid = source >= 0 && static_cast<size_t>(source) < count && port >= 0 &&
                        port < elements[static_cast<size_t>(source)]->getMeta()->getNumberOfOutputs();
            if (!valid)
                throw QELException("DSPGraph: Invalid connection to input " + toString(static_cast<int>(k)) +
                                   " of element " + elements[i]->getName() + where);
        }
    }
    // Each output node must name an existing element and one of that element's outputs.
    for (size_t k = 0; k < outputPorts->size(); ++k) {
        const int32_t element = (*outputElements)[k];
        const int32_t port = (*outputPorts)[k];
        if (element < 0 || static_cast<size_t>(element) >= count || port < 0 ||
            port >= elements[static_cast<size_t>(element)]->getMeta()->getNumberOfOutputs())
            throw QELException("DSPGraph: Invalid output node " + toString(static_cast<int>(k)) + where);
    }
}

void DSPGraph::init() {
    if (!context) throw QELException("Context not set for DSPGraph " + name);
    // A graph's rate factor comes from its inputs, so the driver needs at least one.
    if (numberOfInputs < 1)
        throw QELException("Invalid number of inputs for DSPGraph " + name +
                           ", number of inputs: " + toString(numberOfInputs));
    // Stays false until every step below has succeeded, so a throw leaves process refusing to run.
    initialized = false;
    const auto& elements = context->getElements();
    inputCounts.clear();
    int32_t maxInputs = 0;
    for (Filter* element : elements) {
        inputCounts.push_back(element->getMeta()->getNumberOfInputs());
        maxInputs = std::max(maxInputs, inputCounts.back());
    }
    checkTables();

    // Scratch inputs are sized for the widest element so one vector serves every element.
    const size_t inputSlots = static_cast<size_t>(maxInputs);
    blockInputs.assign(inputSlots, nullptr);
    sequentialInputs.clear();
    graphInputValues.clear();
    sequentialOutputs.clear();
    trialInputs->assign(inputSlots, 0.0f);
    currentOutputs.assign(static_cast<size_t>(numberOfOutputs), 0.0f);
    previousOutputs.assign(static_cast<size_t>(numberOfOutputs), 0.0f);
    // Silence covers a whole block, or one sample while no block size has been set.
    growSilence(maxBlockSize != noBlockSize ? static_cast<size_t>(maxBlockSize) : 1);
    if (processingMethod == dsp_graph::Sequential) {
        sequentialInputs.assign(elements.size(), std::vector<const scalar*>(inputSlots, nullptr));
        graphInputValues.assign(static_cast<size_t>(numberOfInputs), 0.0f);
        sequentialOutputs.assign(static_cast<size_t>(numberOfOutputs), std::vector<scalar>());
        if (maxBlockSize != noBlockSize) {
            for (auto& output : sequentialOutputs) output.assign(maxBlockSize, 0.0f);
        }
        // Bound only after every buffer it points into has been allocated above.
        bindSequentialInputs();
    }
    // The order comes first because findChains works from it.
    computeOrder();
    findChains();
    // Every element starts live with no missed work; setHeardOutputs narrows this.
    elementLive.assign(elements.size(), 1);
    liveMarks.assign(elements.size(), 0);
    missedWork.assign(elements.size(), 0);
    liveStack.clear();
    liveStack.reserve(elements.size());
    inputsRead.assign(static_cast<size_t>(numberOfInputs), 0);
    initialized = true;
}

bool DSPGraph::setHeardOutputs(const std::vector<char>& heardOutputs, std::vector<char>& neededInputs) {
    std::fill(neededInputs.begin(), neededInputs.end(), 0);
    // Before init there is no order or liveness, so every input counts as needed.
    if (!initialized) {
        std::fill(neededInputs.begin(), neededInputs.end(), 1);
        return true;
    }
    const auto& elements = context->getElements();
    std::fill(liveMarks.begin(), liveMarks.end(), 0);
    std::fill(inputsRead.begin(), inputsRead.end(), 0);
    bool anyHeard = false;
    liveStack.clear();
    // Seeds the walk with the elements behind heard outputs; the loop stops at the shorter of the
    // two vectors.
    for (size_t k = 0; k < outputElements->size() && k < heardOutputs.size(); ++k) {
        if (!heardOutputs[k]) continue;
        anyHeard = true;
        const auto element = static_cast<size_t>((*outputElements)[k]);
        if (!liveMarks[element]) {
            liveMarks[element] = 1;
            liveStack.push_back(static_cast<int32_t>(element));
        }
    }
    // Depth-first walk over the connections; each element is pushed at most once thanks to
    // liveMarks.
    while (!liveStack.empty()) {
        const auto i = static_cast<size_t>(liveStack.back());
        liveStack.pop_back();
        const auto& sources = *(*sourceElements)[i];
        const auto& ports = *(*sourcePorts)[i];
        for (size_t k = 0; k < static_cast<size_t>(inputCounts[i]); ++k) {
            // Unconnected inputs and those the element reports it does not read bring in no
            // sources.
            if (ports[k] == -1 || !elements[i]->readsInput(static_cast<int32_t>(k))) continue;
            if (sources[k] == -1) {
                // A live element reading a graph input makes that input needed.
                inputsRead[static_cast<size_t>(ports[k])] = 1;
                continue;
            }
            const auto source = static_cast<size_t>(sources[k]);
            if (!liveMarks[source]) {
                liveMarks[source] = 1;
                liveStack.push_back(static_cast<int32_t>(source));
            }
        }
    }
    // Until the next update the switches stay as they are: an element left
    // still from here on misses work unless Off or Bypass would hold it still anyway.
    const bool heldStill = anyOff || anyBypass;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (!liveMarks[i]) {
            // An element that is switched off never counts as having missed work.
            if (!heldStill && !elements[i]->isSwitchedOff()) missedWork[i] = 1;
        } else if (!elementLive[i] && missedWork[i]) {
            // Marked live only once it has restarted: should a restart fail, the
            // driver tries the update again and restarts what is still pending.
            elements[i]->restart();
            // Cleared only after restart returns, so a throwing restart leaves the element
            // pending.
            missedWork[i] = 0;
        }
        // Updated last, so the restart test above compares the new mark with the previous one.
        elementLive[i] = liveMarks[i];
    }

    // Under bypass, input k feeds output k when the counts match. Otherwise every input is needed
    // once any output is heard.
    if (anyBypass) {
        for (size_t k = 0; k < neededInputs.size(); ++k)
            neededInputs[k] = numberOfInputs == numberOfOutputs ? (k < heardOutputs.size() && heardOutputs[k]) : anyHeard;
    } else if (!anyOff) {
        // With Off set, nothing is copied and every input stays unneeded.
        for (size_t k = 0; k < neededInputs.size() && k < inputsRead.size(); ++k) neededInputs[k] = inputsRead[k];
    }
    // False means no output is heard at all.
    return anyHeard;
}

// Gives graph inputs a single extra vertex numbered count, so elements fed by them come after it.
// Sources are de-duplicated per element: element 3 fed twice by element 1 and once by a graph
// input gives edges (1,3) and (count,3).
void DSPGraph::computeOrder() {
    const auto& elements = context->getElements();
    const int32_t count = static_cast<int32_t>(elements.size());
    const int32_t graphInputVertex = count;
    bool graphInputUsed = false;
    std::vector<DependencyOrder::Edge> edges;
    for (int32_t i = 0; i < count; ++i) {
        const auto& sources = *(*sourceElements)[static_cast<size_t>(i)];
        const auto& ports = *(*sourcePorts)[static_cast<size_t>(i)];
        std::vector<int32_t> distinct;
        for (size_t k = 0; k < sources.size(); ++k) {
            if (ports[k] == -1) continue;
            const int32_t source = sources[k] == -1 ? graphInputVertex : sources[k];
            if (source == graphInputVertex) graphInputUsed = true;
            if (std::find(distinct.begin(), distinct.end(), source) == distinct.end()) distinct.push_back(source);
        }
        for (int32_t source : distinct) edges.emplace_back(source, i);
    }
    // The extra vertex joins only when some element reads a graph input.
    const int32_t vertexCount = graphInputUsed ? count + 1 : count;
    if (processingMethod != dsp_graph::Block) {
        // Feedback is what the sample-by-sample methods resolve themselves;
        // it must not take part in the order.
        const auto feedback = DependencyOrder::feedbackEdges(vertexCount, edges);
        edges.erase(std::remove_if(edges.begin(), edges.end(),
                                   [&](const DependencyOrder::Edge& edge) {
                                       return std::find(feedback.begin(), feedback.end(), edge) != feedback.end();
                                   }),
                    edges.end());
    }
    // In Block mode no edge is dropped, so a feedback loop reaches the sort with this message.
    const auto sorted = DependencyOrder::sort(vertexCount, edges, "Filters do not form a DAG.");
    order.clear();
    // The graph-input vertex is not an element and is left out of the order.
    for (int32_t vertex : sorted)
        if (vertex != graphInputVertex) order.push_back(vertex);
}

// Builds the ordered element list and, for each position, how many consecutive elements form a
// chain from it.
void DSPGraph::findChains() {
    const auto& elements = context->getElements();
    orderedElements.clear();
    orderedKernels.clear();
    for (int32_t index : order) {
        Filter* element = elements[static_cast<size_t>(index)];
        orderedElements.push_back(element);
        // Looked up once here, so that no block asks an element for its class.
        orderedKernels.push_back(dynamic_cast<ChainKernel*>(element));
    }
    // For order [4,7,2], where 7 reads only port 0 of 4 and 2 reads only port 0 of 7, the lengths
    // come out [3,2,1].
    chainLengths.assign(order.size(), 1);
    // Backwards, so that each position learns the length of the chain after it.
    for (size_t p = order.size(); p-- > 1;) {
        const auto next = static_cast<size_t>(order[p]);
        // The single input must be port 0 of the element just before it in the order; the count
        // check comes first so that entry [0] exists.
        const bool fedByPrevious = inputCounts[next] == 1 && (*(*sourcePorts)[next])[0] == 0 &&
                                   (*(*sourceElements)[next])[0] == order[p - 1];
        if (fedByPrevious) chainLengths[p - 1] = chainLengths[p] + 1;
    }
}

// Points each Sequential input at the one value it reads per sample. It does nothing until init
// has sized sequentialInputs, because the sizes differ before that.
void DSPGraph::bindSequentialInputs() {
    if (!context) return;
    const auto& elements = context->getElements();
    if (sequentialInputs.size() != elements.size()) return;
    for (size_t i = 0; i < elements.size(); ++i) {
        const auto& sources = *(*sourceElements)[i];
        const auto& ports = *(*sourcePorts)[i];
        for (size_t k = 0; k < ports.size(); ++k) {
            const scalar* bound = nullptr;
            // Unconnected inputs read silence, graph inputs read the latched graphInputValues, and
            // element inputs read the source's current output buffer.
            if (ports[k] == -1)
                bound = silence.data();
            else if (sources[k] == -1)
                bound = &graphInputValues[static_cast<size_t>(ports[k])];
            else
                bound = elements[static_cast<size_t>(sources[k])]->getOutputs()[static_cast<size_t>(ports[k])];
            sequentialInputs[i][k] = bound;
        }
    }
}

// Only ever grows. assign may move the data, so the pointers bound into it are refreshed.
void DSPGraph::growSilence(size_t n) {
    if (silence.size() >= n) return;
    silence.assign(n, 0.0f);
    // The Sequential method holds pointers into it.
    bindSequentialInputs();
}

// Checks the range and each element's limits. Under Sequential the elements only ever process one
// sample, so they are checked against 1.
void DSPGraph::checkMaxBlockSize(int64_t n) const {
    if (n < 1 || n > MaxBufferSamples)
        throw QELException("DSPGraph: Invalid maxBlockSize" + toString(static_cast<long long>(n)));
    if (context) context->checkMaxBlockSize(processingMethod == dsp_graph::Sequential ? 1 : n);
}

void DSPGraph::setMaxBlockSize(int64_t n) {
    // An element that refuses must not find the ones before it grown.
    checkMaxBlockSize(n);
    const uint64_t size = static_cast<uint64_t>(n);
    if (processingMethod == dsp_graph::Sequential) {
        if (context) context->setMaxBlockSize(1);
        // The output buffers only grow; noBlockSize means none has been set yet.
        if (maxBlockSize == noBlockSize || maxBlockSize < size) {
            for (auto& output : sequentialOutputs) output.resize(size, 0.0f);
            bindSequentialInputs();
        }
        // One sample of silence is all a Sequential input reads.
        growSilence(1);
    } else {
        if (context) context->setMaxBlockSize(n);
        growSilence(size);
    }
    maxBlockSize = size;
}

// Unlike setMaxBlockSize, this replaces buffers with exactly sized new ones, so it can shrink
// them; swapping with a fresh vector releases the old capacity.
void DSPGraph::fitMaxBlockSize(int64_t n) {
    checkMaxBlockSize(n);
    const uint64_t size = static_cast<uint64_t>(n);
    const bool sequential = processingMethod == dsp_graph::Sequential;
    if (context) context->fitMaxBlockSize(sequential ? 1 : n);
    if (sequential)
        for (auto& output : sequentialOutputs) std::vector<scalar>(size, 0.0f).swap(output);
    // Sequential reads one sample of silence; the other methods read a whole block.
    std::vector<scalar>(sequential ? 1 : size, 0.0f).swap(silence);
    // The Sequential method holds pointers into both.
    bindSequentialInputs();
    maxBlockSize = size;
}

// Gives 0 for an index out of range. Outside Sequential, the capacity is the output element's own
// block size, and 0 when that is not positive.
uint64_t DSPGraph::getOutputCapacity(int32_t index) const {
    if (index < 0 || index >= numberOfOutputs) return 0;
    const size_t k = static_cast<size_t>(index);
    if (processingMethod == dsp_graph::Sequential) return k < sequentialOutputs.size() ? sequentialOutputs[k].size() : 0;
    if (!context || k >= outputElements->size()) return 0;
    const int64_t elementBlock = context->getElements()[static_cast<size_t>((*outputElements)[k])]->getMaxBlockSize();
    return elementBlock > 0 ? static_cast<uint64_t>(elementBlock) : 0;
}

void DSPGraph::setSamplingRate(float samplingRate) {
    if (context) context->setSamplingRate(samplingRate);
    // Rebound afterwards because binding reads each element's current output pointers.
    if (processingMethod == dsp_graph::Sequential) bindSequentialInputs();
}

void DSPGraph::process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    // Checked here as well as in the overload, because that overload is also called directly.
    checkBlockSize(framesPerBuffer, "DSPGraph");
    process(inputs, results, framesPerBuffer);
}

void DSPGraph::process(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                       uint64_t framesPerBuffer) {
    if (!initialized) throw QELException("DSPGraph is not initialized. DSPGraph Name: " + name);
    // The element buffers exist only once a block size is set; writing a
    // block before that, or beyond it, would run past them.
    checkBlockSizeSet(framesPerBuffer, "DSPGraph");
    checkBlockSize(framesPerBuffer, "DSPGraph");
    // Extra inputs are ignored.
    if (inputs.size() < static_cast<size_t>(numberOfInputs))
        throw QELException("DSPGraph: Too few inputs. DSPGraph name: " + name + " inputs: " +
                           toString(static_cast<unsigned long long>(inputs.size())) +
                           " expected: " + toString(numberOfInputs));
    // Grows the caller's vector to fit; it never shrinks it.
    if (outputs.size() < static_cast<size_t>(numberOfOutputs)) outputs.resize(static_cast<size_t>(numberOfOutputs));

    // Bypass takes precedence over Off.
    if (anyBypass) {
        if (numberOfInputs != numberOfOutputs)
            throw QELException("DSPGraph: Cannot bypass a graph that does not have the same number of inputs and "
                               "outputs. Graph name: " +
                               name);
        bypassBlock(inputs, outputs, framesPerBuffer);
        return;
    }
    if (anyOff) {
        offBlock(outputs, framesPerBuffer);
        return;
    }
    // Any method other than Sequential or Iterative runs as Block.
    switch (processingMethod) {
    case dsp_graph::Sequential:
        processSequential(inputs, outputs, framesPerBuffer);
        break;
    case dsp_graph::Iterative:
        processIterative(inputs, outputs, framesPerBuffer);
        break;
    default:
        processBlock(inputs, outputs, framesPerBuffer);
        break;
    }
}

// Outside Sequential this is the element's own output buffer, so the result is not copied.
scalar* DSPGraph::outputBuffer(size_t k) {
    if (processingMethod == dsp_graph::Sequential) return sequentialOutputs[k].data();
    const Filter* element = context->getElements()[static_cast<size_t>((*outputElements)[k])];
    return element->getOutputs()[static_cast<size_t>((*outputPorts)[k])];
}

void DSPGraph::bypassBlock(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                           uint64_t framesPerBuffer) {
    for (size_t k = 0; k < static_cast<size_t>(numberOfOutputs); ++k) {
        scalar* out = outputBuffer(k);
        outputs[k] = out;
        // Zero frames only publishes the pointers.
        if (framesPerBuffer == 0) continue;
        // memmove allows the input and output ranges to overlap; a missing input yields silence.
        if (inputs[k] != nullptr)
            std::memmove(out, inputs[k], framesPerBuffer * sizeof(scalar));
        else
            std::fill(out, out + framesPerBuffer, 0.0f);
    }
}

// Zeros each output buffer in place, so every output reads as silence for this block.
void DSPGraph::offBlock(std::vector<scalar*>& outputs, uint64_t framesPerBuffer) {
    for (size_t k = 0; k < static_cast<size_t>(numberOfOutputs); ++k) {
        scalar* out = outputBuffer(k);
        outputs[k] = out;
        std::fill(out, out + framesPerBuffer, 0.0f);
    }
}

void DSPGraph::processBlock(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                            uint64_t framesPerBuffer) {
    const auto& elements = context->getElements();
    // Elements from position processedStart on that another graph's kernel
    // has processed this block.
    size_t processedStart = 0;
    // processedCount is the number of positions from processedStart that another graph's kernel
    // has already processed; without a pairing it is zero.
    size_t processedCount = pairing != nullptr ? pairing->takeProcessedElements(pairingIndex, processedStart) : 0;
    for (size_t p = 0; p < order.size();) {
        if (processedCount > 0 && p == processedStart) {
            // A leader has run these with its own chain this block.
            p += processedCount;
            processedCount = 0;
            continue;
        }
        const size_t i = static_cast<size_t>(order[p]);
        // A non-live element is not run, and its outputs keep whatever they last held.
        if (!elementLive[i]) {
            ++p;
            continue;
        }
        const auto& sources = *(*sourceElements)[i];
        const auto& ports = *(*sourcePorts)[i];
        for (size_t k = 0; k < static_cast<size_t>(inputCounts[i]); ++k) {
            if (ports[k] == -1)
                blockInputs[k] = silence.data();
            else if (sources[k] == -1)
                blockInputs[k] = inputs[static_cast<size_t>(ports[k])] ? inputs[static_cast<size_t>(ports[k])]
                                                                       : silence.data();
            else
                blockInputs[k] = elements[static_cast<size_t>(sources[k])]->getOutputs()[static_cast<size_t>(ports[k])];
        }
        // A chain whose elements all run may go through in one pass.
        const size_t chain = liveChainLength(p);
        size_t done = 0;
        // A one-input kernel first offers its chain to the partner graph, then runs it alone if it
        // has more than one element. done is 0 when neither happened, and the element is processed
        // singly.
        if (inputCounts[i] == 1 && orderedKernels[p] != nullptr) {
            if (pairing != nullptr)
                done = pairing->runWithPartner(pairingIndex, p, chain, blockInputs[0], framesPerBuffer);
            if (done == 0 && chain > 1)
                done = orderedKernels[p]->processChain(&orderedKernels[p], chain, blockInputs[0], framesPerBuffer);
        }
        if (done > 0) {
            p += done;
            continue;
        }
        elements[i]->process(blockInputs, framesPerBuffer);
        ++p;
    }
    // Published after the loop, once every element has written its buffers.
    for (size_t k = 0; k < static_cast<size_t>(numberOfOutputs); ++k) outputs[k] = outputBuffer(k);
}


// Cuts the chain before its first non-live element: a length of 4 with order[p+2] not live gives
// 2.
size_t DSPGraph::liveChainLength(size_t p) const {
    size_t chain = chainLengths[p];
    for (size_t c = 1; c < chain; ++c)
        if (!elementLive[static_cast<size_t>(order[p + c])]) chain = c;
    return chain;
}

// Gives the graph-input port when the element at position p has its only input connected to a
// graph input; otherwise it gives -1, including for an unconnected single input.
int32_t DSPGraph::graphInputAt(size_t p) const {
    const auto i = static_cast<size_t>(order[p]);
    if (inputCounts[i] != 1 || (*(*sourceElements)[i])[0] != -1) return -1;
    return std::max((*(*sourcePorts)[i])[0], -1);
}

// The element's first output buffer, or null when it has none.
const scalar* DSPGraph::outputAt(size_t p) const {
    const auto& written = orderedElements[p]->getOutputs();
    return written.empty() ? nullptr : written[0];
}

// True only when process would reach processBlock with this block size.
bool DSPGraph::runsAsBlock(uint64_t framesPerBuffer) const {
    return initialized && processingMethod == dsp_graph::Block && !anyOff && !anyBypass &&
           maxBlockSize != noBlockSize && framesPerBuffer <= maxBlockSize;
}

// Stored as given; processBlock passes graphIndex back with every pairing call.
void DSPGraph::setChainPairing(ChainPairing* chainPairing, size_t graphIndex) {
    pairing = chainPairing;
    pairingIndex = graphIndex;
}

// Restarts every element, live or not, and clears all missed work and the buffered sample state.
void DSPGraph::restart() {
    if (!context) return;
    std::fill(missedWork.begin(), missedWork.end(), 0);
    for (Filter* element : context->getElements()) {
        element->restart();
        // Sample by sample, an element reads a later one's output as that
        // element's previous sample: it must read silence as at the start.
        if (processingMethod != dsp_graph::Block)
            for (scalar* output : element->getOutputs())
                if (output != nullptr) output[0] = 0.0f;
    }
    std::fill(currentOutputs.begin(), currentOutputs.end(), 0.0f);
    std::fill(previousOutputs.begin(), previousOutputs.end(), 0.0f);
    std::fill(graphInputValues.begin(), graphInputValues.end(), 0.0f);
    for (auto& output : sequentialOutputs) std::fill(output.begin(), output.end(), 0.0f);
}

// Per sample, it latches the graph inputs, runs the live elements, and copies each output node's
// single sample into its own buffer.
void DSPGraph::processSequential(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                                 uint64_t framesPerBuffer) {
    const auto& elements = context->getElements();
    for (uint64_t s = 0; s < framesPerBuffer; ++s) {
        for (size_t j = 0; j < static_cast<size_t>(numberOfInputs); ++j)
            if (inputs[j] != nullptr) graphInputValues[j] = inputs[j][s];
        // Runs in registration order, not the computed order: an element reading a
        // later-registered element sees that element's previous sample.
        for (size_t i = 0; i < elements.size(); ++i)
            if (elementLive[i]) elements[i]->process(sequentialInputs[i], 1);
        for (size_t k = 0; k < static_cast<size_t>(numberOfOutputs); ++k) {
            const Filter* element = elements[static_cast<size_t>((*outputElements)[k])];
            // Each element's output buffer holds only the current sample at index 0.
            sequentialOutputs[k][s] = element->getOutputs()[static_cast<size_t>((*outputPorts)[k])][0];
        }
    }
    for (size_t k = 0; k < static_cast<size_t>(numberOfOutputs); ++k) outputs[k] = sequentialOutputs[k].data();
}

// Per sample, it repeats passes over the live elements in order until the change of every output
// passes both tolerances or maxIterations is reached.
void DSPGraph::processIterative(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                                uint64_t framesPerBuffer) {
    const auto& elements = context->getElements();
    std::vector<scalar>& trial = *trialInputs;
    for (uint64_t s = 0; s < framesPerBuffer; ++s) {
        // Each sample starts its convergence test afresh.
        std::fill(previousOutputs.begin(), previousOutputs.end(), 0.0f);
        // Starting values that fail the test, so at least one pass runs.
        float rel = absoluteTolerance + 1.0f;
        float abs = absoluteTolerance + 1.0f;
        int32_t iteration = 0;
        // Converged only when both tests hold; a NaN error fails them, so a
        // diverging sample runs to maxIterations instead of stopping early.
        while (!(rel <= 0.0f && abs <= absoluteTolerance) && iteration < maxIterations) {
            // Sources earlier in the order have already iterated in this pass, so their latest
            // results are read; later ones give the previous pass's results.
            for (int32_t index : order) {
                const size_t i = static_cast<size_t>(index);
                if (!elementLive[i]) continue;
                const auto& sources = *(*sourceElements)[i];
                const auto& ports = *(*sourcePorts)[i];
                for (size_t k = 0; k < static_cast<size_t>(inputCounts[i]); ++k) {
                    const int32_t port = ports[k];
                    if (port == -1)
                        trial[k] = 0.0f;
                    else if (sources[k] == -1)
                        trial[k] = inputs[static_cast<size_t>(port)] ? inputs[static_cast<size_t>(port)][s] : 0.0f;
                    else
                        trial[k] = elements[static_cast<size_t>(sources[k])]
                                       ->getLastIterationResults()[static_cast<size_t>(port)];
                }
                // Every element receives the same shared trial vector, refilled just above.
                elements[i]->iterate(trialInputs, s, iteration);
            }
            // Below any real change, so the largest change over all outputs sets them.
            rel = -1.0f;
            abs = -1.0f;
            for (size_t k = 0; k < static_cast<size_t>(numberOfOutputs); ++k) {
                const Filter* element = elements[static_cast<size_t>((*outputElements)[k])];
                const scalar current = element->getLastIterationResults()[static_cast<size_t>((*outputPorts)[k])];
                currentOutputs[k] = current;
                // Converged when change minus tolerance times |current| is at most 0 for every
                // output and each change is within absoluteTolerance. For example,
                // relativeTolerance 0.01 with previous 1.0 and current 1.005 gives change 0.005,
                // scaled 0.01005, relativeChange -0.00505.
                if (iteration > 0) {
                    const float change = std::fabs(current - previousOutputs[k]);
                    const float scaled = std::fabs(current) * relativeTolerance;
                    const float relativeChange = change - scaled;
                    abs = largerKeepingNaN(abs, change);
                    rel = largerKeepingNaN(rel, relativeChange);
                } else {
                    // The first pass has nothing to compare with, so it is forced to count as
                    // unconverged.
                    rel = 1.0f;
                    abs = absoluteTolerance + 1.0f;
                }
                previousOutputs[k] = current;
            }
            ++iteration;
        }
        // Each live element is told the sample is finished once, after its last pass.
        for (size_t i = 0; i < elements.size(); ++i)
            if (elementLive[i]) elements[i]->endIteration(static_cast<int32_t>(s));
    }
    // As in Block, the outputs point straight at the output elements' buffers.
    for (size_t k = 0; k < static_cast<size_t>(numberOfOutputs); ++k) outputs[k] = outputBuffer(k);
}

} // namespace qel
