#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

class Graph;

// The other half of the optional speed hook (with ChainKernel): whoever runs
// chains of two graphs together (engine/kernels/TwinChains, which
// Driver::init installs). The driver hands it the graphs and their order
// once, and in each block what a pair needs before its leader runs; a graph
// of the block method asks it which of its elements another graph's kernel
// has processed already, and whether a chain of its own runs together with
// its partner's. The core knows only this interface; without one, every
// graph runs its own chains.
//
// Threading: arrange and clear on the main thread (in the driver's init);
// the rest on the audio thread, allocating nothing.
class ChainPairing {
public:
    using GraphList = std::vector<std::shared_ptr<Graph>>;
    using IndexTable = std::vector<std::shared_ptr<std::vector<int32_t>>>;

    virtual ~ChainPairing() = default;

    // Finds the pairs among initialised graphs and may rearrange `order` for
    // them; the order stays a dependency order.
    virtual void arrange(const GraphList& graphs, const IndexTable& inputGraphs, const IndexTable& inputNodes,
                         std::vector<int32_t>& order) = 0;
    // Forgets the pairs; their graphs then run every chain alone.
    virtual void clear() = 0;

    // Forgets what was processed for other graphs in an earlier block.
    virtual void beginBlock() = 0;
    // The later graph of the pair graph g leads, or -1.
    virtual int32_t partnerOf(size_t g) const = 0;
    // Before graph g runs, g leading a pair: where the driver points the
    // partner's inputs (graph results or system inputs).
    virtual std::vector<const scalar*>& partnerInputs(size_t g) = 0;
    // Then: whether the partner runs this block, with those inputs and its
    // sample count; the graphs that run (per graph index) and their input
    // rate factors, for the graphs that follow the pair's chains.
    virtual void preparePair(size_t g, bool partnerRuns, uint64_t partnerFrames, const std::vector<char>& live,
                             const std::vector<double>& rateFactors) = 0;

    // The elements from position `start` of graph g's order on that another
    // graph's kernel has processed this block: answers how many (0 for none)
    // and forgets them, so the graph skips them once.
    virtual size_t takeProcessedElements(size_t g, size_t& start) = 0;
    // Graph g's chain from position p (`chain` live elements, the first fed
    // by `in`, its first element with a kernel): runs it together with its
    // partner's this block, if they pair; answers how many of its elements
    // were processed (0: none, the graph runs them itself).
    virtual size_t runWithPartner(size_t g, size_t p, size_t chain, const scalar* in, uint64_t framesPerBuffer) = 0;
};

} // namespace qel
