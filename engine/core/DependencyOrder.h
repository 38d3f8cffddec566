#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel {

// Depth-first ordering of a directed graph given as vertex count and edges
// in insertion order. Both operations take unvisited vertices as roots in
// index order and follow each vertex's edges in the order they were added,
// so the results are fully determined by that order.
class DependencyOrder {
public:
    using Edge = std::pair<int32_t, int32_t>;

    // The edges that reach a vertex whose search is still in progress (back
    // edges, self-loops included), in the order the search meets them.
    static std::vector<Edge> feedbackEdges(int32_t vertexCount, const std::vector<Edge>& edges);

    // Topological order: each vertex is put in front of the order built so
    // far when its search finishes. A back edge throws QELException(cycleMessage).
    static std::vector<int32_t> sort(int32_t vertexCount, const std::vector<Edge>& edges,
                                     const std::string& cycleMessage);
};

} // namespace qel
