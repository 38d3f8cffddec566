/*
 * Builds a Boost directed graph from a vertex count and an edge list, then runs one depth-first
 * search over it to either collect its back edges or yield a topological order. Edges are checked
 * against the vertex range before any search. The visitors write into the caller's local vectors
 * through pointers, so the results survive the search's copies.
 */
#include "engine/core/DependencyOrder.h"

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/depth_first_search.hpp>

#include "engine/core/QELException.h"

namespace qel {

namespace {

// vecS out-edge lists keep the edges of each vertex in insertion order.
using Digraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
using GraphEdge = boost::graph_traits<Digraph>::edge_descriptor;
using Vertex = boost::graph_traits<Digraph>::vertex_descriptor;

// A negative vertexCount gives an empty graph, so any edge is then out of range; with vertexCount
// 3, edge (1, 3) throws because 3 >= 3.
Digraph build(int32_t vertexCount, const std::vector<DependencyOrder::Edge>& edges) {
    Digraph graph(static_cast<size_t>(std::max(vertexCount, 0)));
    for (const auto& [from, to] : edges) {
        // add_edge would silently grow the vertex set to fit a stray index.
        if (from < 0 || to < 0 || from >= vertexCount || to >= vertexCount)
            throw QELException("Dependency edge outside the vertex range.");
        boost::add_edge(static_cast<Vertex>(from), static_cast<Vertex>(to), graph);
    }
    return graph;
}

// Visitors are copied by the search, so they write through pointers.
struct FeedbackRecorder : boost::default_dfs_visitor {
    std::vector<DependencyOrder::Edge>* feedback;
    // A self-loop (v, v) reaches a vertex still in progress, so it is recorded here too.
    void back_edge(const GraphEdge& edge, const Digraph& graph) const {
        feedback->emplace_back(static_cast<int32_t>(boost::source(edge, graph)),
                               static_cast<int32_t>(boost::target(edge, graph)));
    }
};

struct FinishRecorder : boost::default_dfs_visitor {
    std::vector<int32_t>* finished;
    const std::string* cycleMessage;
    // Throwing aborts the search at the first cycle; the exception leaves sort with no order
    // returned.
    void back_edge(const GraphEdge&, const Digraph&) const { throw QELException(*cycleMessage); }
    void finish_vertex(Vertex vertex, const Digraph&) const { finished->push_back(static_cast<int32_t>(vertex)); }
};

} // namespace

std::vector<DependencyOrder::Edge> DependencyOrder::feedbackEdges(int32_t vertexCount, const std::vector<Edge>& edges) {
    std::vector<Edge> feedback;
    const Digraph graph = build(vertexCount, edges);
    // With no vertices there is nothing to search, so the empty list comes back.
    if (boost::num_vertices(graph) == 0) return feedback;
    FeedbackRecorder recorder;
    recorder.feedback = &feedback;
    boost::depth_first_search(graph, boost::visitor(recorder));
    return feedback;
}

std::vector<int32_t> DependencyOrder::sort(int32_t vertexCount, const std::vector<Edge>& edges,
                                           const std::string& cycleMessage) {
    std::vector<int32_t> finished;
    const Digraph graph = build(vertexCount, edges);
    if (boost::num_vertices(graph) == 0) return finished;
    FinishRecorder recorder;
    recorder.finished = &finished;
    recorder.cycleMessage = &cycleMessage;
    boost::depth_first_search(graph, boost::visitor(recorder));
    // Finished vertices go to the front: the reverse of the finishing order.
    std::reverse(finished.begin(), finished.end());
    return finished;
}

} // namespace qel
