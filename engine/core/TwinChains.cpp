#include "engine/core/TwinChains.h"

#include <algorithm>
#include <typeindex>

#include "engine/core/DSPGraph.h"
#include "engine/core/Graph.h"

namespace qel {

namespace {

// Every graph that graph g reads, directly or through others.
std::vector<char> sourcesOf(size_t g, const TwinChains::IndexTable& inputGraphs) {
    std::vector<char> reached(inputGraphs.size(), 0);
    std::vector<size_t> pending{g};
    while (!pending.empty()) {
        const size_t at = pending.back();
        pending.pop_back();
        for (int32_t source : *inputGraphs[at]) {
            if (source < 0 || reached[static_cast<size_t>(source)]) continue;
            reached[static_cast<size_t>(source)] = 1;
            pending.push_back(static_cast<size_t>(source));
        }
    }
    return reached;
}

// Whether a chain of the leader, from some position to its end, has the
// element kinds of the partner's lendable chain.
bool chainsAgree(const DSPGraph& leader, const DSPGraph& partner) {
    const int64_t lendable = partner.lendableChain();
    if (lendable < 0) return false;
    const std::vector<std::type_index> wanted = partner.chainKinds(static_cast<size_t>(lendable));
    for (size_t p = 0; p < leader.positions(); ++p)
        if (leader.chainKinds(p) == wanted) return true;
    return false;
}

} // namespace

void TwinChains::clear() {
    pairs.clear();
    pairOf.clear();
}

void TwinChains::arrange(const GraphList& allGraphs, const IndexTable& sources, const IndexTable& nodes,
                         std::vector<int32_t>& order) {
    clear();
    const size_t count = allGraphs.size();
    pairOf.assign(count, -1);
    std::vector<char> taken(count, 0);
    auto dspGraph = [&](size_t g) {
        auto* graph = dynamic_cast<DSPGraph*>(allGraphs[g].get());
        return graph != nullptr && graph->isInitialized() && !taken[g] ? graph : nullptr;
    };
    for (size_t a = 0; a < order.size();) {
        const auto earlier = static_cast<size_t>(order[a]);
        DSPGraph* earlierGraph = dspGraph(earlier);
        if (earlierGraph == nullptr) {
            ++a;
            continue;
        }
        bool paired = false;
        const std::vector<char> earlierSources = sourcesOf(earlier, sources);
        for (size_t b = a + 1; b < order.size(); ++b) {
            const auto later = static_cast<size_t>(order[b]);
            DSPGraph* laterGraph = dspGraph(later);
            if (laterGraph == nullptr || earlierSources[later]) continue;
            const std::vector<char> laterSources = sourcesOf(later, sources);
            if (laterSources[earlier]) continue;
            // The leader runs first, and what the partner's chain reads must
            // be ready by then. Either the later graph lends its chain, and
            // what it reads from position a on moves in front of the earlier
            // one; or the earlier graph lends, and the later one moves in
            // front of it together with what it reads from position a on.
            // Nothing moved depends on what it moves past, so the order stays
            // a dependency order.
            const bool laterLends = chainsAgree(*earlierGraph, *laterGraph);
            if (!laterLends && !chainsAgree(*laterGraph, *earlierGraph)) continue;
            std::vector<int32_t> moved, rest;
            for (size_t k = a; k < order.size(); ++k) {
                const auto g = static_cast<size_t>(order[k]);
                const bool move = laterSources[g] || (!laterLends && g == later);
                (move ? moved : rest).push_back(order[k]);
            }
            std::copy(moved.begin(), moved.end(), order.begin() + static_cast<std::ptrdiff_t>(a));
            std::copy(rest.begin(), rest.end(), order.begin() + static_cast<std::ptrdiff_t>(a + moved.size()));
            Pair pair;
            pair.leader = laterLends ? earlier : later;
            pair.partner = laterLends ? later : earlier;
            pair.leaderGraph = laterLends ? earlierGraph : laterGraph;
            pair.partnerGraph = laterLends ? laterGraph : earlierGraph;
            pair.partnerInputs.assign(sources[pair.partner]->size(), nullptr);
            pairOf[pair.leader] = static_cast<int32_t>(pairs.size());
            pairs.push_back(std::move(pair));
            taken[earlier] = taken[later] = 1;
            paired = true;
            break;
        }
        // After a pair, position a holds what moved there: it is looked at again.
        if (!paired) ++a;
    }
    findFollowers(allGraphs, sources, nodes);
}

void TwinChains::findFollowers(const GraphList& allGraphs, const IndexTable& sources, const IndexTable& nodes) {
    for (Pair& pair : pairs) {
        const size_t followed[ChainFollower::Sides] = {pair.leader, pair.partner};
        for (size_t side = 0; side < ChainFollower::Sides; ++side) {
            for (size_t g = 0; g < allGraphs.size() && pair.follower[side] < 0; ++g) {
                auto* graph = dynamic_cast<DSPGraph*>(allGraphs[g].get());
                if (graph == nullptr || g == pair.leader || g == pair.partner) continue;
                const int32_t input = graph->followedInput();
                if (input < 0 || static_cast<size_t>(input) >= sources[g]->size() ||
                    (*sources[g])[static_cast<size_t>(input)] != static_cast<int32_t>(followed[side]))
                    continue;
                pair.follower[side] = static_cast<int32_t>(g);
                pair.followedNode[side] = (*nodes[g])[static_cast<size_t>(input)];
                pair.followerGraph[side] = graph;
            }
        }
    }
}

void TwinChains::beginBlock() {
    for (Pair& pair : pairs) {
        pair.partnerGraph->forgetLent();
        for (DSPGraph* follower : pair.followerGraph)
            if (follower != nullptr) follower->forgetLent();
    }
}

int32_t TwinChains::partnerOf(size_t g) const {
    if (g >= pairOf.size() || pairOf[g] < 0) return -1;
    return static_cast<int32_t>(pairs[static_cast<size_t>(pairOf[g])].partner);
}

std::vector<const scalar*>& TwinChains::partnerInputs(size_t g) {
    return pairs[static_cast<size_t>(pairOf[g])].partnerInputs;
}

void TwinChains::offer(size_t g, bool partnerRuns, uint64_t partnerCount, const std::vector<char>& live,
                       const std::vector<double>& rateFactors) {
    if (g >= pairOf.size() || pairOf[g] < 0) return;
    Pair& pair = pairs[static_cast<size_t>(pairOf[g])];
    if (!partnerRuns) {
        pair.leaderGraph->setTwin(nullptr, nullptr, 0);
        return;
    }
    pair.followers.clear();
    const size_t followed[ChainFollower::Sides] = {pair.leader, pair.partner};
    for (size_t side = 0; side < ChainFollower::Sides; ++side) {
        const int32_t f = pair.follower[side];
        if (f < 0) continue;
        const auto follower = static_cast<size_t>(f);
        // The same rate factor gives the same sample count.
        if (live[follower] && rateFactors[follower] == rateFactors[followed[side]])
            pair.followers.propose(side, pair.followerGraph[side], pair.followedNode[side]);
    }
    pair.leaderGraph->setTwin(pair.partnerGraph, &pair.partnerInputs, partnerCount, &pair.followers);
}

} // namespace qel
