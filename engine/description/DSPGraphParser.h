#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
class xpath_node_set;
} // namespace pugi

namespace qel {

class DSPGraph;
class Graph;
class GraphReaderContext;

// Builds one DSPGraph from a Graph element of Type "DSP": creates its
// context, creates every element through the owner's element registry,
// initialises and registers it, and wires element inputs and graph outputs
// into the graph's index tables. Appends the graph's output names to the
// owner's output-name table.
//
// Threading: as NewParser.
class DSPGraphParser {
public:
    // owner is not owned: it owns this reader.
    explicit DSPGraphParser(GraphReaderContext& owner);
    virtual ~DSPGraphParser();
    DSPGraphParser(const DSPGraphParser&) = delete;
    DSPGraphParser& operator=(const DSPGraphParser&) = delete;

    std::shared_ptr<Graph> parse(const pugi::xml_node& graphNode, const std::string& name);

    void parseElementInputs(const pugi::xpath_node_set& elementNodes, DSPGraph& graph,
                            const std::vector<std::string>& elementNames);
    void parseOutputs(const pugi::xml_node& graphNode, DSPGraph& graph, const std::vector<std::string>& elementNames);

private:
    GraphReaderContext& owner;
};

} // namespace qel
