/*
 * Builds a Circuit graph from an MNA graph node in a fixed order. First the circuit and its MNA
 * context are linked both ways and graph properties are applied. Then components are created and
 * registered, and after that the outputs, the input count and the analysis are read. The owning
 * reader supplies the component registry and receives one output-name entry per circuit, which it
 * checks against its graph count. Element creation runs while a charge on the description-wide
 * tube-table budget is held, and beginDescription resets that budget once per description. Every
 * failure is a QELException naming the graph or element.
 */
#include "engine/description/CircuitParser.h"

#include <pugixml.hpp>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/Circuit.h"
#include "engine/circuit/Component.h"
#include "engine/circuit/ComponentFactory.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/Solver.h"
#include "engine/circuit/SolverFactory.h"
#include "engine/core/QELException.h"
#include "engine/core/XmlAttributes.h"
#include "engine/description/GraphReaderContext.h"

namespace qel {

CircuitParser::CircuitParser(GraphReaderContext& parser) : owner(parser) {}

CircuitParser::~CircuitParser() = default;

// The system reader calls this once per document before any graph, so circuits from an earlier
// description do not count against the new bound.
void CircuitParser::beginDescription() { tableBudget.clear(); }

std::shared_ptr<Graph> CircuitParser::parse(const pugi::xml_node& graphNode, const std::string& name) {
    auto circuit = std::make_shared<Circuit>();
    auto context = std::make_shared<MNAContext>();
    // The context gets a raw pointer back to the circuit, while the circuit holds the context
    // through the shared pointer.
    context->setGraph(circuit.get());
    circuit->setContext(context);
    circuit->setType(graph_type::CIRCUIT);
    circuit->setName(name);

    // Graph properties are optional; without the node, propertiesChanged is never called.
    const pugi::xml_node propertiesNode = graphNode.child("Properties");
    if (propertiesNode) {
        PropertyMap properties;
        XmlAttributes::read(propertiesNode, properties);
        circuit->propertiesChanged(properties);
    }

    {
        // The charge lives only for the element loop: it ends before outputs and analysis are
        // read, and also ends if an element throws.
        const TubeTableCache::Charge charge(tableBudget);
        parseElements(graphNode, *circuit, name);
    }
    parseOutputs(graphNode, *circuit);
    // The input count is just the number of Inputs/Input nodes; the sources of those inputs are
    // resolved later by the system reader.
    circuit->setNumberOfInputs(GraphReaderContext::countInputs(graphNode));
    parseAnalysis(graphNode, *circuit, name);
    return circuit;
}

void CircuitParser::parseElements(const pugi::xml_node& graphNode, Circuit& circuit, const std::string& name) {
    // At least one Element child is required; this checks only that one is present, not that its
    // Type is valid.
    if (!graphNode.child("Element")) throw QELException("No elements in graph " + name);
    MNAContext& context = *circuit.getMNAContext();
    // One map is reused for every element; XmlAttributes::read empties it first, so an element
    // without a Properties node gets an empty map, not the previous element's values.
    PropertyMap properties;
    for (const pugi::xml_node& elementNode : graphNode.children("Element")) {
        // Until the context takes it, the component is the reader's to delete.
        std::unique_ptr<Component> component(
            owner.getComponentFactory()->create(elementNode.attribute("Type").value()));
        const std::string elementName = elementNode.attribute("Name").value();
        if (elementName.empty()) throw QELException("Element name is not specified in graph " + name);
        XmlAttributes::read(elementNode.child("Properties"), properties);
        // An element needs one or more Node children; their names are kept in document order and
        // handed to init as one list.
        if (!elementNode.child("Node")) throw QELException("Element: " + elementName + ". No Nodes specified.");
        auto nodeNames = std::make_shared<Component::NameList>();
        for (const pugi::xml_node& node : elementNode.children("Node")) {
            const std::string nodeName = node.attribute("Name").value();
            if (nodeName.empty()) throw QELException("Element: " + elementName + ". Node without a name.");
            nodeNames->push_back(nodeName);
        }
        component->init(elementName, properties, nodeNames, &context);
        context.addElement(component.get());
        // The release comes only after addElement returns, so if init or addElement throws, the
        // unique_ptr still deletes the component.
        component.release();
    }
}

void CircuitParser::parseOutputs(const pugi::xml_node& graphNode, Circuit& circuit) {
    const pugi::xpath_node_set nodes = graphNode.select_nodes("./Output/Node");
    // A circuit without Output/Node entries still appends a null entry, keeping the owner's table
    // at one entry per graph. findOutput treats null as having no outputs, so no input can name an
    // output of such a circuit.
    if (nodes.empty()) {
        owner.getOutputNames().push_back(nullptr);
        return;
    }
    // The same list is given to the circuit and to the owner's table.
    auto names = std::make_shared<Circuit::NameList>();
    for (const pugi::xpath_node& selected : nodes) {
        const pugi::xml_attribute nameAttribute = selected.node().attribute("Name");
        if (!nameAttribute) throw QELException("Output Node without a name.");
        names->push_back(nameAttribute.value());
    }
    circuit.setOutputs(names);
    owner.getOutputNames().push_back(names);
}

std::shared_ptr<Solver> CircuitParser::parseSolver(const pugi::xml_node& solverNode, const char* missingNode,
                                                   const char* missingType) {
    // The two messages are passed in so that the analysis solver and the operating-point solver
    // each report what is missing.
    if (!solverNode) throw QELException(missingNode);
    const pugi::xml_attribute typeAttribute = solverNode.attribute("Type");
    if (!typeAttribute) throw QELException(missingType);
    const std::string type = typeAttribute.value();
    std::shared_ptr<Solver> solver = createSolver(type);
    PropertyMap properties;
    const pugi::xml_node propertiesNode = solverNode.child("Properties");
    // A Properties node is required unless the type is "Linear"; for "Linear" without one, an
    // empty map still reaches setProperties.
    if (!propertiesNode && type != "Linear")
        throw QELException("InitilaCondition Solver's properties are not defined.");
    XmlAttributes::read(propertiesNode, properties);
    solver->setProperties(properties);
    return solver;
}

void CircuitParser::parseAnalysis(const pugi::xml_node& graphNode, Circuit& circuit, const std::string& name) {
    const pugi::xml_node analysisNode = graphNode.child("Analysis");
    if (!analysisNode) throw QELException("Analysis node is missing in the graph " + name);
    const pugi::xml_attribute typeAttribute = analysisNode.attribute("Type");
    if (!typeAttribute) throw QELException("Analysis Type attribute is missing in the graph " + name);
    const std::string type = typeAttribute.value();

    auto analysis = std::make_unique<Analysis>();
    // Only "DC" and "AC" are accepted, and "AC" also needs an InitialCondition of Zero, User or
    // OperatingPoint.
    if (type == "DC") {
        analysis->analysisType = analysis_type::DC;
    } else if (type == "AC") {
        analysis->analysisType = analysis_type::AC;
        const pugi::xml_node initialNode = analysisNode.child("InitialCondition");
        if (!initialNode) throw QELException("InitialCondition node is missing in the graph " + name);
        const pugi::xml_attribute initialType = initialNode.attribute("Type");
        if (!initialType) throw QELException("InitialCondition Type attribute is missing in the graph " + name);
        const std::string condition = initialType.value();
        if (condition == "Zero") {
            analysis->initialCondition = initial_condition::Zero;
        } else if (condition == "User") {
            analysis->initialCondition = initial_condition::User;
        } else if (condition == "OperatingPoint") {
            // Only OperatingPoint reads a second solver, from the InitialCondition node, kept as
            // dcSolver beside the main one.
            analysis->dcSolver = parseSolver(initialNode.child("Solver"), "InitialCondition Solver is not defined.",
                                             "InitialCondition Solver type is not defined.");
            analysis->initialCondition = initial_condition::OperatingPoint;
        } else {
            throw QELException("Invalid InitialCondition Type attribute " + condition + " in the graph " + name);
        }
    } else {
        throw QELException("Invalid analysis Type attribute " + type + " in the graph " + name);
    }
    // Every analysis, DC or AC, needs its own Solver node directly under Analysis.
    analysis->solver = parseSolver(analysisNode.child("Solver"), "Analysis Solver is not defined.",
                                   "Analysis Solver type is not defined.");
    // The analysis is moved into the circuit only after all solvers were read, so any failure
    // above leaves the circuit without one.
    circuit.setAnalysis(std::move(analysis));
}

} // namespace qel
