#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/ChainFollower.h"
#include "engine/core/ChainSharing.h"
#include "engine/core/Types.h"

namespace qel {

class DSPGraph;
class Graph;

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
// The graphs of the pairs and their followers ask it, through ChainSharing,
// what another graph has processed for them and to run their chains
// together; it keeps that bookkeeping, so a graph knows nothing of pairs.
//
// Threading: arrange and clear on the main thread (in the driver's init);
// beginBlock, offer and the ChainSharing calls on the audio thread. Nothing
// allocates after arrange.
class TwinChains final : public ChainSharing {
public:
    using GraphList = std::vector<std::shared_ptr<Graph>>;
    using IndexTable = std::vector<std::shared_ptr<std::vector<int32_t>>>;

    TwinChains() = default;
    ~TwinChains();
    TwinChains(const TwinChains&) = delete;
    TwinChains& operator=(const TwinChains&) = delete;

    // Finds the pairs among initialised graphs and rearranges `order` for them.
    void arrange(const GraphList& graphs, const IndexTable& inputGraphs, const IndexTable& inputNodes,
                 std::vector<int32_t>& order);
    // Forgets the pairs; their graphs then run every chain alone.
    void clear();

    // Forgets every chain lent in an earlier block.
    void beginBlock();

    // Before graph g runs, g leading a pair (partnerOf(g) >= 0): where the
    // driver points the partner's inputs (graph results or system inputs).
    std::vector<const scalar*>& partnerInputs(size_t g);
    // Then: when the partner runs this block, offers g the partner with those
    // inputs and its sample count, and the followers that are live (per
    // graph index) at the rate of the graph they follow (input rate factor
    // per graph index); otherwise withdraws any earlier offer.
    void offer(size_t g, bool partnerRuns, uint64_t partnerCount, const std::vector<char>& live,
               const std::vector<double>& rateFactors);

    // The later graph of the pair graph g leads, or -1.
    int32_t partnerOf(size_t g) const;

    size_t takeLent(size_t seat, size_t& start) override;
    size_t runShared(size_t seat, size_t p, size_t chain, const scalar* in, uint64_t framesPerBuffer) override;

private:
    struct Pair {
        size_t leader = 0;
        size_t partner = 0;
        DSPGraph* leaderGraph = nullptr;
        DSPGraph* partnerGraph = nullptr;
        std::vector<const scalar*> partnerInputs;
        // Whether the partner was offered for this block, and its sample count.
        bool offered = false;
        uint64_t partnerFrames = 0;
        // Per side (leader, partner): the graph that follows its chain, or -1,
        // and the output node it reads.
        int32_t follower[ChainFollower::Sides] = {-1, -1};
        int32_t followedNode[ChainFollower::Sides] = {-1, -1};
        DSPGraph* followerGraph[ChainFollower::Sides] = {nullptr, nullptr};
        ChainFollower followers;
    };
    // Per graph index.
    struct Seat {
        // Index into pairs of the pair the graph leads, or -1.
        int32_t pair = -1;
        // Elements from position lentStart on that another graph's kernel
        // processed this block.
        size_t lentStart = 0;
        size_t lentCount = 0;
    };
    // The followers of each pair's sides (after the pairs are found).
    void findFollowers(const GraphList& graphs, const IndexTable& inputGraphs, const IndexTable& inputNodes);
    // The leader's chain from position p (chain elements, input in) together
    // with the partner's lendable chain; how many elements of each it processed.
    size_t runWithPartner(Pair& pair, size_t p, size_t chain, const scalar* in, uint64_t framesPerBuffer);
    // How many elements graph f (follower), following another's chain, would run piece
    // by piece in a block of n samples: all of them, or 0 when any condition
    // of its own block does not hold.
    size_t followable(const DSPGraph& follower, size_t f, uint64_t framesPerBuffer) const;
    // Arms the proposed followers that read the last outputs of the leader's
    // chain from position p (chain elements) and the partner's from position
    // q (count elements); answers whether any was armed.
    bool armFollowers(Pair& pair, size_t p, size_t chain, size_t q, size_t count, uint64_t framesPerBuffer);
    // Tells the graphs of the pairs and their followers to ask this object,
    // or (null) no one.
    void attach(ChainSharing* sharing);

    std::vector<Pair> pairs;
    std::vector<Seat> seats;
    // Per graph index: the graph told to ask this object (empty for none),
    // for as long as it lives.
    std::vector<std::weak_ptr<Graph>> attached;
};

} // namespace qel
