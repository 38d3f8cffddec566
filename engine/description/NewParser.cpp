/*
 * Reads a System document into graphs, their input sources, the system outputs and the controls,
 * acting as the context that both graph readers write into. readDocument makes two passes over the
 * Graph nodes. The first builds every graph and maps its name to its index. The second resolves
 * each graph's Inputs against that map, so an input may name any graph, earlier or later. "System"
 * maps to -1, meaning a system channel number rather than a graph output, and outputNames, filled
 * by the graph readers, turns node names into output indices.
 */
#include "engine/description/NewParser.h"

#include <cmath>
#include <fstream>
#include <istream>
#include <pugixml.hpp>

#include "engine/circuit/ComponentFactory.h"
#include "engine/core/Control.h"
#include "engine/core/Graph.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/core/XmlAttributes.h"
#include "engine/description/CircuitParser.h"
#include "engine/description/ControlsParser.h"
#include "engine/description/DSPGraphParser.h"
#include "engine/elements/DSPElementFactory.h"

namespace qel {

// Default registries are created here, and the setters replace them only with non-null ones. Both
// graph readers get this object as their context.
NewParser::NewParser()
    : dspGraphParser(std::make_unique<DSPGraphParser>(*this)), circuitParser(std::make_unique<CircuitParser>(*this)),
      componentFactory(std::make_shared<ComponentFactory>()), elementFactory(std::make_shared<DSPElementFactory>()),
      graphs(std::make_shared<GraphList>()), inputGraphs(std::make_shared<IndexTable>()),
      inputNodes(std::make_shared<IndexTable>()), outputGraphs(std::make_shared<IndexList>()),
      outputNodes(std::make_shared<IndexList>()), controls(std::make_shared<ControlList>()) {}

NewParser::~NewParser() = default;

void NewParser::setComponentFactory(const std::shared_ptr<ComponentFactory>& factory) {
    if (factory) componentFactory = factory;
}

void NewParser::setDSPElementFactory(const std::shared_ptr<DSPElementFactory>& factory) {
    if (factory) elementFactory = factory;
}

void NewParser::readAttributes(const pugi::xml_node& node, PropertyMap& properties) {
    XmlAttributes::read(node, properties);
}

// The whole stream is loaded with pugixml, and a load error becomes a QELException carrying
// pugixml's description.
void NewParser::parse(std::istream& stream) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load(stream, pugi::parse_default, pugi::encoding_auto);
    if (!result) throw QELException(std::string("Cannot load xml document. Error: ") + result.description());
    readDocument(document);
}

std::shared_ptr<NewParser::GraphList> NewParser::parse(const std::string& path) {
    std::ifstream file(path);
    try {
        parse(file);
    } catch (const QELException& e) {
        // The file closes with the stream; the failure keeps only its message.
        throw QELException(e.getMessage());
    }
    // This returns the same list pointer that the graph getter hands out, not a copy.
    return graphs;
}

void NewParser::readDocument(const pugi::xml_document& document) {
    const pugi::xpath_node_set graphNodes = document.select_nodes("/System/Graphs/Graph");
    if (graphNodes.empty()) throw QELException("No graphs to parse.");
    // The tube-table budget is reset before the first circuit of this document is read.
    circuitParser->beginDescription();
    graphs->reserve(graphNodes.size());

    for (const pugi::xpath_node& selected : graphNodes) {
        const pugi::xml_node graphNode = selected.node();
        const pugi::xml_attribute nameAttribute = graphNode.attribute("Name");
        if (!nameAttribute) throw QELException("Graph name is not specified");
        const std::string name = nameAttribute.value();
        // "System" is reserved because graphIndices maps it to -1 after this loop.
        if (name == "System") throw QELException("\"System\" is a reserved graph name.");
        const pugi::xml_attribute typeAttribute = graphNode.attribute("Type");
        if (!typeAttribute) throw QELException("Graph type is not specified");
        const std::string type = typeAttribute.value();
        std::shared_ptr<Graph> graph;
        // Only "MNA" and "DSP" are valid graph types; each goes to its own reader.
        if (type == "MNA")
            graph = circuitParser->parse(graphNode, name);
        else if (type == "DSP")
            graph = dspGraphParser->parse(graphNode, name);
        else
            throw QELException("Graph type " + type + " is not a valid type. Graph: " + name);
        graphs->push_back(graph);
        // Inputs and outputs find a graph's output names by its index.
        if (outputNames.size() != graphs->size())
            throw QELException("The graph reader did not report the outputs of graph " + name);
        const int32_t index = static_cast<int32_t>(graphs->size()) - 1;

        const pugi::xml_attribute multiplierAttribute = graphNode.attribute("Multiplier");
        if (multiplierAttribute) {
            const double multiplier = Util::parseDouble(multiplierAttribute.value());
            // Rates are multiplied through the whole chain: an infinite factor is as unusable as 0.
            if (!(multiplier > 0.0) || !std::isfinite(multiplier))
                throw QELException("Invalid Graph Multiplier. Graph: " + graph->getName() +
                                   " Multiplier: " + multiplierAttribute.value());
            graph->setMultiplier(multiplier);
        }
        // A repeated graph name maps to the later graph's index.
        graphIndices[graph->getName()] = index;
    }
    graphIndices["System"] = -1;

    // The second pass runs in the same order as the first, so entry i of inputGraphs and
    // inputNodes belongs to graph i. readGraphInputs appends one entry per graph even when the
    // graph has no inputs.
    for (const pugi::xpath_node& selected : graphNodes)
        readGraphInputs(selected.node(), selected.node().attribute("Name").value());
    readSystemOutputs(document);

    // The list is reset first, so a document without Controls yields an empty list, not null.
    controls = std::make_shared<ControlList>();
    const pugi::xpath_node controlsNode = document.select_node("/System/Controls");
    if (controlsNode) controls = ControlsParser::parse(controlsNode.node());
}

// graphIndex must be a valid graph index or at() throws. A null name list, from a circuit without
// outputs, finds nothing.
int32_t NewParser::findOutput(int32_t graphIndex, const std::string& nodeName) const {
    const auto& names = outputNames.at(static_cast<size_t>(graphIndex));
    if (!names) return -1;
    for (size_t i = 0; i < names->size(); ++i)
        if ((*names)[i] == nodeName) return static_cast<int32_t>(i);
    return -1;
}

void NewParser::readGraphInputs(const pugi::xml_node& graphNode, const std::string& graphName) {
    auto sources = std::make_shared<IndexList>();
    auto nodes = std::make_shared<IndexList>();
    for (const pugi::xpath_node& selected : graphNode.select_nodes("./Inputs/Input")) {
        const pugi::xml_node input = selected.node();
        const pugi::xml_attribute graphAttribute = input.attribute("Graph");
        if (!graphAttribute) throw QELException("Input without a graph name.");
        auto found = graphIndices.find(graphAttribute.value());
        if (found == graphIndices.end()) throw QELException(std::string("Invalid input graph: ") + graphAttribute.value());
        const int32_t source = found->second;
        sources->push_back(source);
        const pugi::xml_attribute nodeAttribute = input.attribute("Node");
        if (!nodeAttribute) throw QELException("Input without a Node name.");
        const std::string nodeName = nodeAttribute.value();
        // Source -1 is the system: Node is then a channel number, and only negative values are
        // rejected here. Otherwise Node names an output of the source graph; for example, the
        // second name in its list gives 1.
        if (source == -1) {
            const int32_t channel = Util::parseInt(nodeName);
            if (channel < 0) throw QELException("Invalid system input channel " + nodeName + " for graph " + graphName);
            nodes->push_back(channel);
        } else {
            const int32_t output = findOutput(source, nodeName);
            if (output < 0) throw QELException("Cannot find output node " + nodeName);
            nodes->push_back(output);
        }
    }
    inputGraphs->push_back(sources);
    inputNodes->push_back(nodes);
}

// Each system output appends to outputGraphs and outputNodes together, so position i in both
// describes output i. A Graph of "System" names a system input channel.
void NewParser::readSystemOutputs(const pugi::xml_document& document) {
    for (const pugi::xpath_node& selected : document.select_nodes("/System/Outputs/Output")) {
        const pugi::xml_node output = selected.node();
        const pugi::xml_attribute graphAttribute = output.attribute("Graph");
        if (!graphAttribute) throw QELException("Output without a Graph name.");
        const std::string graphName = graphAttribute.value();
        auto found = graphIndices.find(graphName);
        if (found == graphIndices.end()) throw QELException("Invalid system output graph name " + graphName);
        const int32_t source = found->second;
        outputGraphs->push_back(source);
        const pugi::xml_attribute nodeAttribute = output.attribute("Node");
        if (!nodeAttribute) throw QELException("Output without a Node name.");
        const std::string nodeName = nodeAttribute.value();
        if (source == -1) {
            const int32_t channel = Util::parseInt(nodeName);
            if (channel < 0) throw QELException("Invalid system input channel " + nodeName + " for a system output");
            outputNodes->push_back(channel);
        } else {
            const int32_t index = findOutput(source, nodeName);
            if (index < 0) throw QELException("Cannot find output node " + nodeName + " for graph " + graphName);
            outputNodes->push_back(index);
        }
    }
}

} // namespace qel
