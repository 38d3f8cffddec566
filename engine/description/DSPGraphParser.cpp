/*
 * Builds a DSPGraph in three steps. The first loop over the Element nodes creates, initialises and
 * registers each element and records its name. parseElementInputs then wires every element's input
 * ports, and parseOutputs maps the Output/Node entries to elements and ports. Elements are
 * referred to by their position in the name list, which matches registration order; lookUp fetches
 * the registered Filter by name from the graph's context. Source and port tables are filled one
 * entry per element, and the list of output names goes to the owner's table.
 */
#include "engine/description/DSPGraphParser.h"

#include <pugixml.hpp>

#include "engine/core/DSPContext.h"
#include "engine/core/DSPGraph.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/Filter.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/core/XmlAttributes.h"
#include "engine/description/GraphReaderContext.h"
#include "engine/elements/DSPElementFactory.h"

namespace qel {

namespace {

// A linear search that returns the position of the first element with that name, or -1; with
// duplicate names the first one wins.
int32_t findElement(const std::vector<std::string>& elementNames, const std::string& name) {
    for (size_t i = 0; i < elementNames.size(); ++i)
        if (elementNames[i] == name) return static_cast<int32_t>(i);
    return -1;
}

Filter* lookUp(DSPGraph& graph, const std::string& name) {
    // The static_cast relies on parse registering only Filters from the element registry in this
    // context.
    return static_cast<Filter*>(graph.getDSPContext()->getElement(name));
}

} // namespace

DSPGraphParser::DSPGraphParser(GraphReaderContext& parser) : owner(parser) {}

DSPGraphParser::~DSPGraphParser() = default;

std::shared_ptr<Graph> DSPGraphParser::parse(const pugi::xml_node& graphNode, const std::string& name) {
    auto graph = std::make_shared<DSPGraph>();
    auto context = std::make_shared<DSPContext>();
    graph->setContext(context);
    context->setGraph(graph.get());
    graph->setType(graph_type::DSP);
    graph->setName(name);

    // The same map serves the graph and then each element in turn; XmlAttributes::read clears it
    // every time.
    PropertyMap properties;
    const pugi::xml_node propertiesNode = graphNode.child("Properties");
    if (propertiesNode) {
        XmlAttributes::read(propertiesNode, properties);
        graph->propertiesChanged(properties);
    }

    const pugi::xpath_node_set elementNodes = graphNode.select_nodes("Element");
    if (elementNodes.empty()) throw QELException("No elements in graph " + name);
    std::vector<std::string> elementNames;
    for (const pugi::xpath_node& selected : elementNodes) {
        const pugi::xml_node elementNode = selected.node();
        // Held here until the context owns it, so no failure below leaks it.
        std::unique_ptr<Filter> element(owner.getDSPElementFactory()->create(elementNode.attribute("Type").value()));
        // A registry that returns null for an unknown Type is turned into a QELException here.
        if (!element) throw QELException("The element registry created no element. Graph: " + name);
        const std::string elementName = elementNode.attribute("Name").value();
        if (elementName.empty()) throw QELException("Element name is not specified. Graph: " + name);
        XmlAttributes::read(elementNode.child("Properties"), properties);
        element->init(elementName, properties, context);
        context->addElement(element.get());
        // The release follows addElement, so a throw from init or addElement still frees the
        // element.
        element.release();
        // elementNames grows in step with registration; its positions are the element indices used
        // in the source tables and outputs.
        elementNames.push_back(elementName);
    }

    // Element inputs may name a graph input; its range is the graph's input count.
    graph->setNumberOfInputs(GraphReaderContext::countInputs(graphNode));
    parseElementInputs(elementNodes, *graph, elementNames);
    parseOutputs(graphNode, *graph, elementNames);
    return graph;
}

void DSPGraphParser::parseElementInputs(const pugi::xpath_node_set& elementNodes, DSPGraph& graph,
                                        const std::vector<std::string>& elementNames) {
    // k walks elementNames alongside elementNodes. Both follow the node set's order, so the k-th
    // name is the k-th node's element.
    size_t k = 0;
    for (const pugi::xpath_node& selected : elementNodes) {
        const std::string& elementName = elementNames.at(k++);
        const std::shared_ptr<ElementMeta> meta = lookUp(graph, elementName)->getMeta();
        const size_t portCount = static_cast<size_t>(meta->getNumberOfInputs());
        // -2 marks a port that no Input names; -1 in sources means the graph's own inputs. For
        // example, two ports where only port 1 is fed by output "out" of the first element give
        // sources [-2, 0] and ports [-1, that output's index].
        auto sources = std::make_shared<std::vector<int32_t>>(portCount, -2);
        auto ports = std::make_shared<std::vector<int32_t>>(portCount, -1);

        for (const pugi::xpath_node& selectedInput : selected.node().select_nodes("./Inputs/Input")) {
            const pugi::xml_node input = selectedInput.node();
            const pugi::xml_attribute portAttribute = input.attribute("Port");
            if (!portAttribute) throw QELException("Input without a Port name.");
            // The port index comes from the element's metadata. at() below throws
            // std::out_of_range if it lies outside [0, portCount), and a negative index becomes a
            // huge size_t.
            const int32_t port = meta->getInputIndex(portAttribute.value());

            const pugi::xml_attribute elementAttribute = input.attribute("Element");
            if (!elementAttribute) throw QELException("Input without an Element name.");
            const std::string sourceName = elementAttribute.value();
            int32_t source = -1;
            // The reserved source name "Graph" selects a graph input instead of an element.
            if (sourceName != "Graph") {
                source = findElement(elementNames, sourceName);
                if (source < 0) throw QELException("Cannot find input filter with name " + sourceName);
            }
            // A second Input for the same port overwrites the first.
            sources->at(static_cast<size_t>(port)) = source;

            const pugi::xml_attribute outputAttribute = input.attribute("Output");
            if (!outputAttribute) throw QELException("Input without an Output port.");
            const std::string outputName = outputAttribute.value();
            if (source == -1) {
                // For a graph input, the Output attribute is a number: with three Inputs/Input
                // nodes on the graph, "0" to "2" pass and "3" throws.
                const int32_t graphInput = Util::parseInt(outputName);
                if (graphInput < 0 || graphInput >= graph.getNumberOfInputs())
                    throw QELException("Invalid graph input number " + outputName + " for element " + elementName +
                                       ". Graph: " + graph.getName() +
                                       " Number of inputs: " + toString(graph.getNumberOfInputs()));
                ports->at(static_cast<size_t>(port)) = graphInput;
            } else {
                // For an element source, the output name is mapped through that element's
                // metadata. The source may be the element itself or one later in the document,
                // since all elements were registered in the first loop.
                ports->at(static_cast<size_t>(port)) = lookUp(graph, sourceName)->getMeta()->getOutputIndex(outputName);
            }
        }
        // One entry per element is appended, so entry k of both tables belongs to element k.
        graph.getSourceElements()->push_back(sources);
        graph.getSourcePorts()->push_back(ports);
    }
}

void DSPGraphParser::parseOutputs(const pugi::xml_node& graphNode, DSPGraph& graph,
                                  const std::vector<std::string>& elementNames) {
    auto names = std::make_shared<std::vector<std::string>>();
    auto outputPorts = std::make_shared<std::vector<int32_t>>();
    auto outputElements = std::make_shared<std::vector<int32_t>>();
    for (const pugi::xpath_node& selected : graphNode.select_nodes("./Output/Node")) {
        const pugi::xml_node node = selected.node();
        const pugi::xml_attribute nameAttribute = node.attribute("Name");
        if (!nameAttribute) throw QELException("Output Node without a name.");
        const std::string nodeName = nameAttribute.value();
        names->push_back(nodeName);

        const pugi::xml_attribute elementAttribute = node.attribute("Element");
        if (!elementAttribute) throw QELException("Output Node without an Element attribute.");
        const std::string elementName = elementAttribute.value();
        const int32_t element = findElement(elementNames, elementName);
        if (element < 0) throw QELException("Cannot find output filter with name " + elementName);
        outputElements->push_back(element);

        const std::shared_ptr<ElementMeta> meta = lookUp(graph, elementName)->getMeta();
        const pugi::xml_attribute portAttribute = node.attribute("Port");
        const pugi::xml_attribute indexAttribute = node.attribute("Index");
        // Port wins when both Port and Index are present. Index is checked against the element's
        // output count, so with two outputs only 0 and 1 pass.
        if (portAttribute) {
            outputPorts->push_back(meta->getOutputIndex(portAttribute.value()));
        } else if (indexAttribute) {
            const int32_t index = Util::parseInt(indexAttribute.value());
            if (index < 0 || index >= meta->getNumberOfOutputs())
                throw QELException(std::string("Invalid output Index ") + indexAttribute.value() + " for output node " +
                                   nodeName + ". Graph: " + graph.getName() +
                                   " Number of outputs: " + toString(meta->getNumberOfOutputs()));
            outputPorts->push_back(index);
        } else {
            throw QELException("Output Node without a Port or an Index attribute.");
        }
    }
    graph.setOutputNodes(outputPorts, outputElements);
    // The owner gets the names list, even when it is empty, as its one entry for this graph.
    owner.getOutputNames().push_back(names);
}

} // namespace qel
