#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Types.h"
#include "engine/description/GraphReaderContext.h"

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace qel {

class CircuitParser;
class ComponentFactory;
class Control;
class DSPElementFactory;
class DSPGraphParser;
class Graph;

// Reads a system description: the graphs (DSP graphs through DSPGraphParser,
// circuits through CircuitParser), how they feed one another, the system
// outputs and the controls. Every connection is resolved by name into index
// tables: a source of -1 means the system inputs, with the node value as the
// channel. A reader reads one document.
//
// Threading: runs on the thread that initialises the driver; takes no locks.
class NewParser : public GraphReaderContext {
public:
    using GraphList = std::vector<std::shared_ptr<Graph>>;
    using IndexList = std::vector<int32_t>;
    using IndexTable = std::vector<std::shared_ptr<IndexList>>;
    using ControlList = std::vector<std::shared_ptr<Control>>;
    using NameList = GraphReaderContext::NameList;

    NewParser();
    ~NewParser() override;
    NewParser(const NewParser&) = delete;
    NewParser& operator=(const NewParser&) = delete;

    void setComponentFactory(const std::shared_ptr<ComponentFactory>& factory);
    void setDSPElementFactory(const std::shared_ptr<DSPElementFactory>& factory);

    void parse(std::istream& stream);
    // Any QELException while reading the file arrives as a plain QELException
    // with the same message.
    std::shared_ptr<GraphList> parse(const std::string& path);

    const std::shared_ptr<GraphList>& getGraphs() const { return graphs; }
    // Entry g, input k: the source graph (-1: system inputs) and its output
    // index (or the system input channel).
    const std::shared_ptr<IndexTable>& getInputGraphs() const { return inputGraphs; }
    const std::shared_ptr<IndexTable>& getInputNodes() const { return inputNodes; }
    // Entry j: the graph feeding system output j (-1: a system input passed
    // through) and its output index (or the channel).
    const std::shared_ptr<IndexList>& getOutputGraphs() const { return outputGraphs; }
    const std::shared_ptr<IndexList>& getOutputNodes() const { return outputNodes; }
    const std::shared_ptr<ControlList>& getControls() const { return controls; }

    // Empties the map, then copies every attribute of node (none when the
    // node is absent); a repeated name keeps its last value (XmlAttributes).
    static void readAttributes(const pugi::xml_node& node, PropertyMap& properties);
    // The number of "./Inputs/Input" nodes under node.
    using GraphReaderContext::countInputs;

    // For the graph readers.
    const std::shared_ptr<DSPElementFactory>& getDSPElementFactory() const override { return elementFactory; }
    const std::shared_ptr<ComponentFactory>& getComponentFactory() const override { return componentFactory; }
    std::vector<std::shared_ptr<NameList>>& getOutputNames() override { return outputNames; }

private:
    void readDocument(const pugi::xml_document& document);
    void readGraphInputs(const pugi::xml_node& graphNode, const std::string& graphName);
    void readSystemOutputs(const pugi::xml_document& document);
    // Position of nodeName among the output names of graph index, or -1.
    int32_t findOutput(int32_t graphIndex, const std::string& nodeName) const;

    std::unique_ptr<DSPGraphParser> dspGraphParser;
    std::unique_ptr<CircuitParser> circuitParser;
    std::shared_ptr<ComponentFactory> componentFactory;
    std::shared_ptr<DSPElementFactory> elementFactory;
    std::shared_ptr<GraphList> graphs;
    std::unordered_map<std::string, int32_t> graphIndices;
    std::vector<std::shared_ptr<NameList>> outputNames;
    std::shared_ptr<IndexTable> inputGraphs;
    std::shared_ptr<IndexTable> inputNodes;
    std::shared_ptr<IndexList> outputGraphs;
    std::shared_ptr<IndexList> outputNodes;
    std::shared_ptr<ControlList> controls;
};

} // namespace qel
