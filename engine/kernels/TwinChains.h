#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/ChainPairing.h"
#include "engine/core/Types.h"
#include "engine/kernels/ChainFollower.h"

namespace qel {

class DSPGraph;
class Graph;
class TwinChainKernel;

// Pairs of graphs with a chain (one element or several in a row) of the same
// element kinds in the same order (the equalisers, or the meters, of a left
// and a right channel). The leader of a pair runs its partner's chain
// together with its own, side by side in vector lanes, and the partner then
// skips it. Each element still does exactly the operations its own
// processing would, with its own coefficients and state, so the two channels
// may be set differently.
//
// A pair is found from the structure alone: the partner's chain must read
// one of its graph inputs directly and equal, kind by kind (the kinds the
// elements' chain kernels report, ChainKernel::kernelKind; an element
// without a kernel has none, like any other such element), a chain of the
// leader from some element to its end; neither graph may depend on the
// other. arrange() moves graphs so that the leader runs before its partner
// and everything the partner reads runs before the leader; the order stays
// a dependency order. Whether a pair runs together is decided every block
// (the partner live and running, not off or bypassed, the same sample count,
// the elements' own conditions); otherwise each graph runs its chain alone.
// Graphs of other kinds than DSPGraph are never paired.
//
// A graph that reads nothing but the last output of one side's chain, and
// whose elements all form one chain, follows that chain (ChainFollower): the
// leader's kernel runs it piece by piece behind the pair's chains when its
// conditions hold in that block (the follower live, at the same rate, its
// own block conditions), so that its work overlaps theirs.
//
// It is the core's ChainPairing: the driver hands it the graphs and, before
// each leader runs, the partner's inputs; the graphs of the pairs and their
// followers ask it what another graph has processed for them and to run
// their chains together. It keeps that bookkeeping, so a graph knows nothing
// of pairs. The kernels it hands chains to are TwinChainKernels.
//
// Threading: arrange and clear on the main thread (in the driver's init);
// the rest on the audio thread. Nothing allocates after arrange.
class TwinChains final : public ChainPairing {
public:
    TwinChains() = default;
    ~TwinChains() override;
    TwinChains(const TwinChains&) = delete;
    TwinChains& operator=(const TwinChains&) = delete;

    void arrange(const GraphList& graphs, const IndexTable& inputGraphs, const IndexTable& inputNodes,
                 std::vector<int32_t>& order) override;
    void clear() override;
    void beginBlock() override;
    int32_t partnerOf(size_t g) const override;
    std::vector<const scalar*>& partnerInputs(size_t g) override;
    void preparePair(size_t g, bool partnerRuns, uint64_t partnerFrames, const std::vector<char>& live,
                     const std::vector<double>& rateFactors) override;
    size_t takeProcessedElements(size_t g, size_t& start) override;
    size_t runWithPartner(size_t g, size_t p, size_t chain, const scalar* in, uint64_t framesPerBuffer) override;

private:
    struct Pair {
        size_t leader = 0;
        size_t partner = 0;
        DSPGraph* leaderGraph = nullptr;
        DSPGraph* partnerGraph = nullptr;
        std::vector<const scalar*> partnerInputs;
        // Whether the partner runs this block (preparePair), and its sample count.
        bool partnerRuns = false;
        uint64_t partnerFrames = 0;
        // Per side (leader, partner): the graph that follows its chain, or -1,
        // and the output node it reads.
        int32_t follower[ChainFollower::Sides] = {-1, -1};
        int32_t followedNode[ChainFollower::Sides] = {-1, -1};
        DSPGraph* followerGraph[ChainFollower::Sides] = {nullptr, nullptr};
        ChainFollower followers;
    };
    // Per graph index.
    struct GraphEntry {
        // Index into pairs of the pair the graph leads, or -1.
        int32_t ledPair = -1;
        // Elements from position processedStart on that another graph's
        // kernel processed this block.
        size_t processedStart = 0;
        size_t processedCount = 0;
    };
    // The followers of each pair's sides (after the pairs are found).
    void findFollowers(const GraphList& graphs, const IndexTable& inputGraphs, const IndexTable& inputNodes);
    // The leader's chain from position p (chain elements, input in) together
    // with the partner's pairable chain; how many elements of each it processed.
    size_t runPair(Pair& pair, size_t p, size_t chain, const scalar* in, uint64_t framesPerBuffer);
    // How many elements graph f (follower), following another's chain, would
    // run piece by piece in a block of n samples: all of them, or 0 when any
    // condition of its own block does not hold.
    size_t followerElements(const DSPGraph& follower, size_t f, uint64_t framesPerBuffer) const;
    // Schedules the candidate followers that read the last outputs of the
    // leader's chain from position p (chain elements) and the partner's from
    // position q (count elements); answers whether any was scheduled.
    bool scheduleFollowers(Pair& pair, size_t p, size_t chain, size_t q, size_t count, uint64_t framesPerBuffer);
    // Tells the graphs of the pairs and their followers to ask this object,
    // or (null) no one.
    void tellGraphs(ChainPairing* pairing);
    // Looks up graph g's kernels as TwinChainKernels, once.
    void findTwinKernels(size_t g, const DSPGraph& graph);

    std::vector<Pair> pairs;
    std::vector<GraphEntry> entries;
    // Per graph index: the graph told to ask this object (empty for none),
    // for as long as it lives.
    std::vector<std::weak_ptr<Graph>> told;
    // Per graph index (the pairs' graphs and their followers) and position
    // in its element order: the element's kernel as a TwinChainKernel, null
    // for none; found in arrange, so that no block asks for a type. The
    // graphs keep their element order after the driver's init.
    std::vector<std::vector<TwinChainKernel*>> twinKernels;
};

} // namespace qel
