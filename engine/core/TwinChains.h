#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/ChainFollower.h"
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
// one of its graph inputs directly and equal, kind by kind (dynamic types), a
// chain of the leader from some element to its end; neither graph may depend
// on the other. arrange() moves graphs so that the leader runs before its
// partner and everything the partner reads runs before the leader; the
// order stays a dependency order. Whether a pair runs together is decided
// every block (the partner live and running, not off or bypassed, the same
// sample count, the elements' own conditions); otherwise each graph runs its
// chain alone. Graphs of other kinds than DSPGraph are never paired.
//
// A graph that reads nothing but the last output of one side's chain, and
// whose elements all form one chain, follows that chain (ChainFollower): the
// leader's kernel runs it piece by piece behind the pair's chains when its
// conditions hold in that block (the follower live, at the same rate, its
// own block conditions), so that its work overlaps theirs.
//
// Threading: arrange on the main thread (in the driver's init); beginBlock
// and offer on the audio thread. Nothing allocates after arrange.
class TwinChains {
public:
    using GraphList = std::vector<std::shared_ptr<Graph>>;
    using IndexTable = std::vector<std::shared_ptr<std::vector<int32_t>>>;

    // Finds the pairs among initialised graphs and rearranges `order` for them.
    void arrange(const GraphList& graphs, const IndexTable& inputGraphs, const IndexTable& inputNodes,
                 std::vector<int32_t>& order);
    void clear();

    // Forgets every chain lent in an earlier block.
    void beginBlock();

    // Before graph g runs, g leading a pair (partnerOf(g) >= 0): where the
    // driver points the partner's inputs (graph results or system inputs).
    std::vector<const scalar*>& partnerInputs(size_t g);
    // Then: when the partner runs this block, hands g the partner with those
    // inputs and its sample count, and the followers that are live (per
    // graph index) at the rate of the graph they follow (input rate factor
    // per graph index); otherwise withdraws any earlier offer.
    void offer(size_t g, bool partnerRuns, uint64_t partnerCount, const std::vector<char>& live,
               const std::vector<double>& rateFactors);

    // The later graph of the pair graph g leads, or -1.
    int32_t partnerOf(size_t g) const;

private:
    struct Pair {
        size_t leader = 0;
        size_t partner = 0;
        DSPGraph* leaderGraph = nullptr;
        DSPGraph* partnerGraph = nullptr;
        std::vector<const scalar*> partnerInputs;
        // Per side (leader, partner): the graph that follows its chain, or -1,
        // and the output node it reads.
        int32_t follower[ChainFollower::Sides] = {-1, -1};
        int32_t followedNode[ChainFollower::Sides] = {-1, -1};
        DSPGraph* followerGraph[ChainFollower::Sides] = {nullptr, nullptr};
        ChainFollower followers;
    };
    // The followers of each pair's sides (after the pairs are found).
    void findFollowers(const GraphList& graphs, const IndexTable& inputGraphs, const IndexTable& inputNodes);
    std::vector<Pair> pairs;
    // pairOf[g]: index into pairs of the pair graph g leads, or -1.
    std::vector<int32_t> pairOf;
};

} // namespace qel
