#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/ChainPairing.h"
#include "engine/core/Types.h"
#include "engine/core/UpdateRequests.h"
#include "engine/core/ValueHandOff.h"

namespace qel {

class ComponentFactory;
class Control;
class DSPElementFactory;
class Graph;
class Property;

// Owns the whole signal system: the graphs read from the system description,
// the connections between them and to the system inputs and outputs, the
// controls with their targets, and the block size and sampling rate. Runs
// the graphs block by block in dependency order, each at its own rate factor.
//
// Threading: create, the registries, init, setSamplingRate, setMaxBlockSize,
// fitMaxBlockSize and setSuspend on the main thread (the last four only while
// no block runs, except setSuspend, which waits for a running block);
// process on the audio thread; requestRateUpdate from whichever thread
// changes a multiplier (the audio thread inside a block, or the main thread). The suspended flag is
// handed to the audio thread through a ValueHandOff whose lock is the
// processing flag: a block holds it while it runs, taken without waiting,
// and setSuspend waits for it. The flags and rateChanged are sequentially
// consistent atomics. Control values may be set from any thread (see Control).
//
// Liveness: only what can reach a system output does work. Going back from
// the system outputs, a graph tells which of its inputs it reads for the
// outputs that are heard (Graph::setHeardOutputs), and a graph none of whose
// outputs is heard is not run at all. Switch positions and the graphs' Off
// and Bypass switches decide what is heard; a change of any of them asks for
// the liveness to be worked out again (requestLivenessUpdate), which happens
// before the next block's graphs run, never per sample. The liveness flag is
// a sequentially consistent atomic like the others.
class Driver : public UpdateRequests {
public:
    using GraphList = std::vector<std::shared_ptr<Graph>>;
    using IndexList = std::vector<int32_t>;
    using IndexTable = std::vector<std::shared_ptr<IndexList>>;
    using ControlList = std::vector<std::shared_ptr<Control>>;
    using PropertyList = std::vector<std::shared_ptr<Property>>;

    Driver();
    virtual ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // A driver owned by a shared pointer that knows its own (weak) handle.
    static std::shared_ptr<Driver> create();

    // One block of the whole system. Refuses, in this order: not initialised,
    // suspended, no block size. While another block runs it only points the
    // system outputs again. No failure leaves the processing flag or a
    // control's lock set.
    virtual void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer);
    virtual const std::shared_ptr<std::vector<scalar*>>& getOutputs() const;
    // Main thread: waits for a running block and, holding the processing flag
    // so that no block starts meanwhile (suspended or not), clears the signal
    // history of every graph (Graph::restart), then runs `frames` samples of
    // `inputs` through the system in blocks of at most the block size, as
    // process would, so that it starts again from the state they leave.
    // The inputs hold at least min(frames, block size) samples each. Refuses
    // as process does, except for the suspension, before it changes anything.
    void restart(const std::vector<const scalar*>& inputs, uint64_t frames);
    // Unknown name: "<name> is not a valid graph name."
    virtual std::shared_ptr<Graph> getGraph(const std::string& name) const;
    // Waits (spinning) until no block runs, then sets the state.
    virtual void setSuspend(bool on);
    virtual bool isSuspended() const;
    virtual bool isProcessing() const;
    virtual const std::shared_ptr<ControlList>& getControls() const;
    // Returns whether a request was already pending; honoured before the next block's graphs run.
    bool requestRateUpdate() override;
    // Returns whether a request was already pending; honoured before the next block's graphs run.
    bool requestLivenessUpdate() override;
    // Whether the last liveness update found graph index g heard (true before any).
    bool isGraphLive(size_t g) const { return g >= graphLive.size() || graphLive[g] != 0; }

    // Registries handed to the description reader; without them it uses
    // registries that know only the built-in types.
    void setComponentFactory(const std::shared_ptr<ComponentFactory>& factory);
    void setDSPElementFactory(const std::shared_ptr<DSPElementFactory>& factory);

    // Reads the system description and builds everything. Any failure
    // leaves the driver not initialised. Defined in
    // engine/description/DriverInit.cpp, beside the reader it runs: the core
    // links no reader. It also installs the kernels' pairing of twin chains
    // (engine/kernels/TwinChains) as the driver's ChainPairing.
    void init(std::istream& stream);

    // Stored, and passed to every graph (times its input rate factor) once
    // initialised. A graph's refusal passes on, and the rate in force before
    // is passed to the graphs again and kept.
    void setSamplingRate(float samplingRate);
    float getSamplingRate() const { return samplingRate; }
    // n < 1: "Driver: maxBlockSize must be greater than zero. maxBlockSize=<n>".
    // Stored, and passed to every graph (scaled to its input rate) once
    // initialised. A size that some graph refuses (Graph::checkMaxBlockSize)
    // is refused before any graph is sized. A later refusal (the read
    // lengths') passes on, and the size in force before is kept: the graphs'
    // buffers only grow, so it still fits them.
    void setMaxBlockSize(int64_t n);
    int64_t getMaxBlockSize() const { return maxBlockSize; }
    // setMaxBlockSize(n), then every graph and element is sized afresh for
    // it (Graph::fitMaxBlockSize), giving back the buffers it held for
    // larger blocks. Signal history may go with them: call it where a
    // restart follows, while no block runs. A refusal passes on, with the
    // size in force before kept (and its buffers made again where fitting
    // had begun).
    void fitMaxBlockSize(int64_t n);

    bool isInitialized() const { return initialized; }
    // Graphs in document order (their graph indices).
    const std::shared_ptr<GraphList>& getGraphs() const { return graphs; }
    // Graph indices in processing order.
    const std::vector<int32_t>& getOrder() const { return order; }
    // Input rate factor per graph index.
    const std::vector<double>& getInputFactors() const { return inputFactors; }
    // Every control target, in control order; a target's position is its id.
    const std::shared_ptr<PropertyList>& getProperties() const { return properties; }
    // Who runs chains of two graphs together, or null (set by init). Its
    // clear() leaves every graph to run its own chains (benchmarks do).
    ChainPairing* getChainPairing() const { return chainPairing.get(); }

protected:
    std::weak_ptr<Driver> self;
    std::shared_ptr<ComponentFactory> componentFactory;
    std::shared_ptr<DSPElementFactory> elementFactory;
    std::unordered_map<std::string, std::shared_ptr<Graph>> graphsByName;
    std::shared_ptr<GraphList> graphs;
    std::shared_ptr<IndexTable> inputGraphs;
    std::shared_ptr<IndexTable> inputNodes;
    std::shared_ptr<IndexList> outputGraphs;
    std::shared_ptr<IndexList> outputNodes;
    std::vector<double> inputFactors;
    // Per graph: the block length its count was last worked out for, and that
    // count (the factors change only between blocks, where these are forgotten).
    std::vector<uint64_t> countedFrames;
    std::vector<uint64_t> blockCounts;
    std::vector<const scalar*> graphInputs;
    std::shared_ptr<std::vector<scalar*>> outputs;
    std::shared_ptr<PropertyList> properties;
    std::shared_ptr<ControlList> controls;
    std::vector<int32_t> order;
    float samplingRate = -1.0f;
    int64_t maxBlockSize = -1;
    bool initialized = false;
    // The suspended flag; its lock is the processing flag.
    ValueHandOff<bool> suspension{false};
    std::atomic<bool> rateChanged{false};
    std::atomic<bool> livenessChanged{false};
    // Per graph index: its heard outputs, its needed inputs, whether it runs.
    std::vector<std::vector<char>> heardOutputs;
    std::vector<std::vector<char>> neededInputs;
    std::vector<char> graphLive;
    // Runs chains of two graphs together (installed by init); null for none.
    std::unique_ptr<ChainPairing> chainPairing;
    // False from the moment block sizes start to change until the reads they
    // imply have been checked against the buffers: no block runs meanwhile.
    bool readLengthsChecked = true;

private:
    // Orders, rates and binds the graphs, outputs and controls that init read
    // (main thread, the rest of init).
    void assemble();
    void computeOrder();
    void computeRateFactors();
    // Sizes the liveness tables (main thread, in init).
    void prepareLiveness();
    // Works the liveness out again, back from the system outputs; allocates nothing.
    void updateLiveness();
    // Binds every control target to its graph or element; a binding the
    // target could never take is refused here.
    void routeProperties();
    // Hands every changed control on; returns the first refusal, if any.
    std::exception_ptr applyControls();
    void handOn(const Property& property);
    void passRatesToGraphs();
    void collectOutputs(const std::vector<const scalar*>& inputs);
    // One block, with the processing flag held.
    void runBlock(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer);
    // Points into[i] at what feeds input i of graph g: a system input or a
    // source graph's result (audio thread).
    void gatherInputs(size_t g, const std::vector<const scalar*>& inputs, std::vector<const scalar*>& into) const;
    uint64_t scaledCount(size_t graphIndex, double systemCount) const;
    // scaledCount for a block of `frames`, worked out once per block length.
    uint64_t blockCount(size_t graphIndex, uint64_t frames);
    // The stored block size, scaled to the graph's input rate, handed to the graph.
    void passBlockSize(size_t graphIndex);
    // Asks every graph whether it takes n scaled to its input rate; the
    // first refusal passes on. Sizes nothing.
    void checkBlockSizes(int64_t n) const;
    // Every graph's block size for the stored one, then the read lengths checked.
    void passBlockSizes();
    // After a refused block size: `kept` stored and handed to the graphs
    // again. A failure here leaves the blocks refused.
    void restoreBlockSize(int64_t kept) noexcept;
    // Refuses block sizes under which a graph, or the caller through a system
    // output, would read more samples per block than its producer's buffer holds.
    // Sets readLengthsChecked when they pass.
    void checkReadLengths();
};

} // namespace qel
