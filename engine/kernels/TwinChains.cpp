#include "engine/kernels/TwinChains.h"

#include <algorithm>

#include "engine/core/DSPGraph.h"
#include "engine/core/Graph.h"
#include "engine/kernels/TwinChainKernel.h"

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

// The chain a leader may run for the graph: the first position whose
// element reads only a graph input; -1 when there is none.
int64_t pairableChain(const DSPGraph& graph) {
    for (size_t p = 0; p < graph.positions(); ++p)
        if (graph.graphInputAt(p) >= 0) return static_cast<int64_t>(p);
    return -1;
}

// The kinds of the chain from position p to its end (one element when
// nothing follows it in a row): each element's kernel kind, null for an
// element without a kernel.
std::vector<const void*> chainKinds(const DSPGraph& graph, size_t p) {
    std::vector<const void*> kinds;
    if (p >= graph.positions()) return kinds;
    ChainKernel* const* kernels = graph.kernelsAt(p);
    for (size_t c = 0; c < graph.chainLength(p); ++c)
        kinds.push_back(kernels[c] != nullptr ? kernels[c]->kernelKind() : nullptr);
    return kinds;
}

// Whether a chain of the leader, from some position to its end, has the
// kinds of the partner's pairable chain.
bool chainsAgree(const DSPGraph& leader, const DSPGraph& partner) {
    const int64_t pairable = pairableChain(partner);
    if (pairable < 0) return false;
    const std::vector<const void*> wanted = chainKinds(partner, static_cast<size_t>(pairable));
    for (size_t p = 0; p < leader.positions(); ++p)
        if (chainKinds(leader, p) == wanted) return true;
    return false;
}

// When all the graph's elements form one chain whose first element reads a
// graph input: that input, which is then the only one the graph reads;
// otherwise -1. Such a graph may follow another's chain.
int32_t followedInput(const DSPGraph& graph) {
    if (!graph.isInitialized() || graph.getProcessingMethod() != dsp_graph::Block || graph.positions() == 0 ||
        graph.chainLength(0) != graph.positions())
        return -1;
    return graph.graphInputAt(0);
}

} // namespace

TwinChains::~TwinChains() { tellGraphs(nullptr); }

void TwinChains::clear() {
    tellGraphs(nullptr);
    told.clear();
    twinKernels.clear();
    pairs.clear();
    entries.clear();
}

void TwinChains::tellGraphs(ChainPairing* pairing) {
    for (size_t g = 0; g < told.size(); ++g) {
        const std::shared_ptr<Graph> graph = told[g].lock();
        if (auto* dsp = dynamic_cast<DSPGraph*>(graph.get())) dsp->setChainPairing(pairing, g);
    }
}

void TwinChains::arrange(const GraphList& allGraphs, const IndexTable& sources, const IndexTable& nodes,
                         std::vector<int32_t>& order) {
    clear();
    const size_t count = allGraphs.size();
    entries.assign(count, GraphEntry{});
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
            // be ready by then. Either the later graph is the partner, and
            // what it reads from position a on moves in front of the earlier
            // one; or the earlier graph is, and the later one moves in front
            // of it together with what it reads from position a on.
            // Nothing moved depends on what it moves past, so the order stays
            // a dependency order.
            const bool laterIsPartner = chainsAgree(*earlierGraph, *laterGraph);
            if (!laterIsPartner && !chainsAgree(*laterGraph, *earlierGraph)) continue;
            std::vector<int32_t> moved, rest;
            for (size_t k = a; k < order.size(); ++k) {
                const auto g = static_cast<size_t>(order[k]);
                const bool move = laterSources[g] || (!laterIsPartner && g == later);
                (move ? moved : rest).push_back(order[k]);
            }
            std::copy(moved.begin(), moved.end(), order.begin() + static_cast<std::ptrdiff_t>(a));
            std::copy(rest.begin(), rest.end(), order.begin() + static_cast<std::ptrdiff_t>(a + moved.size()));
            Pair pair;
            pair.leader = laterIsPartner ? earlier : later;
            pair.partner = laterIsPartner ? later : earlier;
            pair.leaderGraph = laterIsPartner ? earlierGraph : laterGraph;
            pair.partnerGraph = laterIsPartner ? laterGraph : earlierGraph;
            pair.partnerInputs.assign(sources[pair.partner]->size(), nullptr);
            entries[pair.leader].ledPair = static_cast<int32_t>(pairs.size());
            pairs.push_back(std::move(pair));
            taken[earlier] = taken[later] = 1;
            paired = true;
            break;
        }
        // After a pair, position a holds what moved there: it is looked at again.
        if (!paired) ++a;
    }
    findFollowers(allGraphs, sources, nodes);
    told.assign(count, {});
    twinKernels.assign(count, {});
    for (const Pair& pair : pairs) {
        told[pair.leader] = allGraphs[pair.leader];
        told[pair.partner] = allGraphs[pair.partner];
        findTwinKernels(pair.leader, *pair.leaderGraph);
        for (size_t side = 0; side < ChainFollower::Sides; ++side) {
            const int32_t follower = pair.follower[side];
            if (follower < 0) continue;
            told[static_cast<size_t>(follower)] = allGraphs[static_cast<size_t>(follower)];
            findTwinKernels(static_cast<size_t>(follower), *pair.followerGraph[side]);
        }
    }
    tellGraphs(this);
}

void TwinChains::findTwinKernels(size_t g, const DSPGraph& graph) {
    std::vector<TwinChainKernel*>& kernels = twinKernels[g];
    kernels.clear();
    if (graph.positions() == 0) return;
    ChainKernel* const* chain = graph.kernelsAt(0);
    for (size_t p = 0; p < graph.positions(); ++p) kernels.push_back(dynamic_cast<TwinChainKernel*>(chain[p]));
}

void TwinChains::findFollowers(const GraphList& allGraphs, const IndexTable& sources, const IndexTable& nodes) {
    for (Pair& pair : pairs) {
        const size_t followed[ChainFollower::Sides] = {pair.leader, pair.partner};
        for (size_t side = 0; side < ChainFollower::Sides; ++side) {
            for (size_t g = 0; g < allGraphs.size() && pair.follower[side] < 0; ++g) {
                auto* graph = dynamic_cast<DSPGraph*>(allGraphs[g].get());
                if (graph == nullptr || g == pair.leader || g == pair.partner) continue;
                const int32_t input = followedInput(*graph);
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
    for (GraphEntry& entry : entries) entry.processedCount = 0;
}

int32_t TwinChains::partnerOf(size_t g) const {
    if (g >= entries.size() || entries[g].ledPair < 0) return -1;
    return static_cast<int32_t>(pairs[static_cast<size_t>(entries[g].ledPair)].partner);
}

std::vector<const scalar*>& TwinChains::partnerInputs(size_t g) {
    return pairs[static_cast<size_t>(entries[g].ledPair)].partnerInputs;
}

void TwinChains::preparePair(size_t g, bool partnerRuns, uint64_t partnerFrames, const std::vector<char>& live,
                             const std::vector<double>& rateFactors) {
    if (g >= entries.size() || entries[g].ledPair < 0) return;
    Pair& pair = pairs[static_cast<size_t>(entries[g].ledPair)];
    pair.partnerRuns = partnerRuns;
    if (!partnerRuns) return;
    pair.followers.clear();
    const size_t followed[ChainFollower::Sides] = {pair.leader, pair.partner};
    for (size_t side = 0; side < ChainFollower::Sides; ++side) {
        const int32_t f = pair.follower[side];
        if (f < 0) continue;
        const auto follower = static_cast<size_t>(f);
        // The same rate factor gives the same sample count.
        if (live[follower] && rateFactors[follower] == rateFactors[followed[side]])
            pair.followers.setCandidate(side, pair.followerGraph[side], pair.followedNode[side]);
    }
    pair.partnerFrames = partnerFrames;
}

size_t TwinChains::takeProcessedElements(size_t g, size_t& start) {
    if (g >= entries.size()) return 0;
    const size_t count = entries[g].processedCount;
    start = entries[g].processedStart;
    entries[g].processedCount = 0;
    return count;
}

size_t TwinChains::runWithPartner(size_t g, size_t p, size_t chain, const scalar* in, uint64_t framesPerBuffer) {
    if (g >= entries.size() || entries[g].ledPair < 0) return 0;
    Pair& pair = pairs[static_cast<size_t>(entries[g].ledPair)];
    if (!pair.partnerRuns) return 0;
    return runPair(pair, p, chain, in, framesPerBuffer);
}

size_t TwinChains::followerElements(const DSPGraph& follower, size_t f, uint64_t framesPerBuffer) const {
    // What its own block would do in the same way: the block method, nothing
    // switched off or bypassed, every element running and able to go piece by piece.
    if (followedInput(follower) < 0 || !follower.runsAsBlock(framesPerBuffer) || entries[f].processedCount > 0)
        return 0;
    const std::vector<TwinChainKernel*>& kernels = twinKernels[f];
    if (kernels.size() != follower.positions()) return 0;
    for (size_t p = 0; p < follower.positions(); ++p)
        if (!follower.isLiveAt(p) || kernels[p] == nullptr || !kernels[p]->processesInPieces()) return 0;
    return follower.positions();
}

bool TwinChains::scheduleFollowers(Pair& pair, size_t p, size_t chain, size_t q, size_t count, uint64_t n) {
    ChainFollower& followers = pair.followers;
    followers.unschedule();
    if (chain != count) return false;
    DSPGraph* source[ChainFollower::Sides] = {pair.leaderGraph, pair.partnerGraph};
    const scalar* written[ChainFollower::Sides] = {pair.leaderGraph->outputAt(p + chain - 1),
                                                   pair.partnerGraph->outputAt(q + count - 1)};
    bool scheduled = false;
    for (size_t side = 0; side < ChainFollower::Sides; ++side) {
        DSPGraph* follower = followers.candidate(side);
        const int32_t node = followers.candidateNode(side);
        if (follower == nullptr || node < 0 || node >= source[side]->getNumberOfOutputs()) continue;
        // It reads what the chain's last element writes, and nothing else.
        const scalar* in = source[side]->outputBuffer(static_cast<size_t>(node));
        if (written[side] == nullptr || written[side] != in) continue;
        const size_t elements = followerElements(*follower, static_cast<size_t>(pair.follower[side]), n);
        if (elements == 0) continue;
        followers.schedule(side, twinKernels[static_cast<size_t>(pair.follower[side])].data(), elements, in);
        scheduled = true;
    }
    return scheduled;
}

size_t TwinChains::runPair(Pair& pair, size_t p, size_t chain, const scalar* in, uint64_t framesPerBuffer) {
    DSPGraph& other = *pair.partnerGraph;
    // Only what the partner's own block would do in the same way: the block
    // method, nothing switched off or bypassed, the same sample count, and a
    // chain not handed over already.
    GraphEntry& partnerEntry = entries[pair.partner];
    if (pair.partnerFrames != framesPerBuffer || partnerEntry.processedCount > 0 || !other.runsAsBlock(framesPerBuffer))
        return 0;
    const int64_t start = pairableChain(other);
    if (start < 0) return 0;
    const auto q = static_cast<size_t>(start);
    const size_t count = other.liveChainLength(q);
    if (count < 1) return 0;
    const auto port = static_cast<size_t>(other.graphInputAt(q));
    if (port >= pair.partnerInputs.size() || pair.partnerInputs[port] == nullptr) return 0;
    const scalar* twinIn = pair.partnerInputs[port];
    TwinChainKernel* leader = p < twinKernels[pair.leader].size() ? twinKernels[pair.leader][p] : nullptr;
    if (leader == nullptr) return 0;
    ChainKernel* const* kernels = pair.leaderGraph->kernelsAt(p);
    const bool followed = scheduleFollowers(pair, p, chain, q, count, framesPerBuffer);
    const size_t done = leader->processTwinChains(kernels, chain, in, other.kernelsAt(q), count, twinIn,
                                                      framesPerBuffer, followed ? &pair.followers : nullptr);
    if (done > 0) {
        partnerEntry.processedStart = q;
        partnerEntry.processedCount = done;
    }
    ChainFollower& followers = pair.followers;
    if (followed && done == chain && done == count) {
        // The followers' samples the kernel has not reached yet; then their
        // own turns skip what they have done.
        followers.runUpTo(framesPerBuffer);
        for (size_t side = 0; side < ChainFollower::Sides; ++side) {
            if (!followers.isScheduled(side)) continue;
            GraphEntry& followerEntry = entries[static_cast<size_t>(pair.follower[side])];
            followerEntry.processedStart = 0;
            followerEntry.processedCount = followers.scheduledCount(side);
        }
    }
    if (followed) followers.unschedule();
    return done;
}

} // namespace qel
