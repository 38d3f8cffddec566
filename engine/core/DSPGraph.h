#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Graph.h"
#include "engine/core/Types.h"

namespace qel {

class ChainKernel;
class ChainPairing;
class DSPContext;
class Filter;

namespace dsp_graph {
// Block: each element processes a whole block, in dependency order.
// Sequential: all elements advance one sample at a time in registration
// order; a connection against that order carries one sample of delay.
// Iterative: each sample is solved by fixed-point iteration.
enum ProcessingMethod : int32_t { Block = 0, Sequential = 1, Iterative = 2 };
} // namespace dsp_graph

// A graph of signal elements registered in its DSPContext, the connections
// between their ports and the graph inputs, and the element ports that form
// the graph's outputs.
//
// Connection tables (one row per element in registration order, one entry
// per input port): sourceElements holds the feeding element's index, -1 for
// the graph input (anything else, such as -2, is unused); sourcePorts holds
// the feeding element's output port, or the graph input index, or -1 for an
// unconnected port.
//
// An input port that nothing feeds, and a graph input the caller leaves
// null, read silence.
//
// Liveness: an element runs only while its output can reach a heard graph
// output. Going back from the heard outputs, every connected input port that
// the element reads (Filter::readsInput: all of them, except for a switch,
// which reads only its selected input) makes its source live; elements in a
// feedback loop thus stay live together. An Off graph reads none of its
// inputs and a bypassed one input k for each heard output k. An element that
// stands still only because nothing hears it skips work it would otherwise
// have done; when it becomes live again it is restarted first
// (Filter::restart), so it starts clean rather than from a state that missed
// the signal in between. An element that stood still only while its graph was
// Off or bypassed, or while its own Off switch held it (Filter::isSwitchedOff),
// missed nothing: it keeps its state and resumes from it. Before the driver
// first tells the heard outputs, every element is live.
//
// Threading: building, init, setMaxBlockSize and setSamplingRate on the main
// thread (or on the audio thread between graphs during a rate update);
// process and propertyChanged on the audio thread. process allocates nothing.
class DSPGraph : public Graph {
public:
    using Table = std::vector<std::shared_ptr<std::vector<int32_t>>>;

    DSPGraph();
    ~DSPGraph() override;
    DSPGraph(const DSPGraph&) = delete;
    DSPGraph& operator=(const DSPGraph&) = delete;

    std::shared_ptr<Context> getContext() override;
    void setContext(const std::shared_ptr<DSPContext>& context);
    const std::shared_ptr<DSPContext>& getDSPContext() const { return context; }

    // Both refuse what checkMaxBlockSize refuses before they size anything.
    void setMaxBlockSize(int64_t n) override;
    void fitMaxBlockSize(int64_t n) override;
    // n < 1 or beyond MaxBufferSamples: "DSPGraph: Invalid maxBlockSize<n>";
    // then every element is asked (for one sample in the Sequential method).
    void checkMaxBlockSize(int64_t n) const override;
    void setSamplingRate(float samplingRate) override;
    void process(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;
    // The output element's block size (its buffers hold that many samples),
    // or the Sequential method's own output buffer.
    uint64_t getOutputCapacity(int32_t index) const override;
    // Checks the tables, builds the method's buffers and the element order.
    void init() override;
    // Every element restarts (Filter::restart), and the Sequential and
    // Iterative methods forget the outputs they carry from sample to sample.
    void restart() override;
    // Works out which elements are live (see the class comment); restarts the
    // ones that come back to life after missing work. Allocates nothing.
    bool setHeardOutputs(const std::vector<char>& heardOutputs, std::vector<char>& neededInputs) override;
    // Whether element index i (registration order) runs (valid after init).
    bool isElementLive(size_t i) const { return i < elementLive.size() && elementLive[i] != 0; }
    // "ProcessingMethod" and, for Iterative, its three tolerances; then Off and Bypass.
    void propertiesChanged(const PropertyMap& properties) override;
    using Graph::propertyChanged;

    // Graph output k is output port outputPorts[k] of element outputElements[k].
    void setOutputNodes(const std::shared_ptr<std::vector<int32_t>>& outputPorts,
                        const std::shared_ptr<std::vector<int32_t>>& outputElements);

    // Filled by the reader before init.
    const std::shared_ptr<Table>& getSourceElements() const { return sourceElements; }
    const std::shared_ptr<Table>& getSourcePorts() const { return sourcePorts; }
    const std::shared_ptr<std::vector<int32_t>>& getOutputPorts() const { return outputPorts; }
    const std::shared_ptr<std::vector<int32_t>>& getOutputElements() const { return outputElements; }

    // Element registration indices in processing order (valid after init).
    const std::vector<int32_t>& getOrder() const { return order; }
    dsp_graph::ProcessingMethod getProcessingMethod() const { return processingMethod; }
    float getRelativeTolerance() const { return relativeTolerance; }
    float getAbsoluteTolerance() const { return absoluteTolerance; }
    int32_t getMaxIterations() const { return maxIterations; }
    bool isInitialized() const { return initialized; }

    // The chains of the block method, for whoever runs them together with
    // other graphs' (ChainPairing). Positions are places in the
    // element order (valid after init).
    size_t positions() const { return order.size(); }
    // The length of the chain from position p (each next element fed on its
    // only input by output 0 of the one before; 1 for an element on its own).
    size_t chainLength(size_t p) const { return chainLengths[p]; }
    // The same, up to its first element that does not run.
    size_t liveChainLength(size_t p) const;
    bool isLiveAt(size_t p) const { return elementLive[static_cast<size_t>(order[p])] != 0; }
    // The chain kernels of the elements from position p on (null for an
    // element without one).
    ChainKernel* const* kernelsAt(size_t p) const { return orderedKernels.data() + p; }
    // The graph input that the element at position p reads, when that is its
    // only input; otherwise -1.
    int32_t graphInputAt(size_t p) const;
    // Output 0 of the element at position p, or null.
    const scalar* outputAt(size_t p) const;
    // Whether a block of n samples runs as the block method, nothing switched
    // off or bypassed, within the block size set.
    bool runsAsBlock(uint64_t framesPerBuffer) const;
    // The buffer the method writes graph output k into.
    scalar* outputBuffer(size_t k);
    // Asks `pairing` (null: no one) in each block of the block method which
    // elements another graph has processed and whether a chain runs with
    // another graph's, as graph number `graphIndex` (in the driver's init).
    void setChainPairing(ChainPairing* pairing, size_t graphIndex);

private:
    void checkTables() const;
    void computeOrder();
    void findChains();
    void bindSequentialInputs();
    // At least n silent samples for unconnected ports and missing graph inputs.
    void growSilence(size_t n);
    void bypassBlock(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                     uint64_t framesPerBuffer);
    void offBlock(std::vector<scalar*>& outputs, uint64_t framesPerBuffer);
    void processBlock(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                      uint64_t framesPerBuffer);
    void processSequential(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                           uint64_t framesPerBuffer);
    void processIterative(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                          uint64_t framesPerBuffer);

    std::shared_ptr<DSPContext> context;
    std::vector<std::vector<const scalar*>> sequentialInputs;
    std::vector<scalar> graphInputValues;
    std::vector<const scalar*> blockInputs;
    std::shared_ptr<std::vector<scalar>> trialInputs;
    std::vector<scalar> currentOutputs;
    std::vector<scalar> previousOutputs;
    std::vector<std::vector<scalar>> sequentialOutputs;
    // What an unconnected input port reads: no element ever sees a null input.
    std::vector<scalar> silence;
    bool initialized = false;
    std::shared_ptr<Table> sourceElements;
    std::shared_ptr<Table> sourcePorts;
    std::shared_ptr<std::vector<int32_t>> outputPorts;
    std::shared_ptr<std::vector<int32_t>> outputElements;
    std::vector<int32_t> order;
    // Input port count of each element, taken from its port map in init.
    std::vector<int32_t> inputCounts;
    // Per element: whether it runs; the marks and the stack of the liveness walk.
    std::vector<char> elementLive;
    std::vector<char> liveMarks;
    // Per element: it stood still unheard at a time it would otherwise have
    // run, so it restarts when it is heard again.
    std::vector<char> missedWork;
    std::vector<int32_t> liveStack;
    // Per graph input: whether a live element reads it.
    std::vector<char> inputsRead;
    // Block method: the elements in processing order, and per order position
    // the length of the chain that starts there (each next element fed on its
    // only input by output 0 of the one before; 1 for an element on its own).
    std::vector<Filter*> orderedElements;
    std::vector<size_t> chainLengths;
    // Per order position: the element's chain kernel, null for an element
    // that has none (and so never starts a chain run or follows one).
    std::vector<ChainKernel*> orderedKernels;
    float relativeTolerance = 0.0f;
    float absoluteTolerance = 0.0f;
    int32_t maxIterations = 1;
    dsp_graph::ProcessingMethod processingMethod = dsp_graph::Block;
    // Who runs chains of this graph together with other graphs', and this
    // graph's number there (see setChainPairing).
    ChainPairing* pairing = nullptr;
    size_t pairingIndex = 0;
};

} // namespace qel
