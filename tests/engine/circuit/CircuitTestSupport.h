#pragma once

// Builders shared by the circuit tests: components added straight to a
// context, and circuit graphs written as system descriptions.

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/circuit/Circuit.h"
#include "engine/circuit/Component.h"
#include "engine/circuit/ComponentFactory.h"
#include "engine/circuit/MNAContext.h"
#include "engine/description/NewParser.h"

namespace circuittest {

using Nodes = std::vector<std::string>;

// Creates a built-in component, initialises it and registers it with the context.
template <typename T = qel::Component>
T* add(qel::MNAContext& context, const std::string& type, const std::string& name, const Nodes& nodes,
       const qel::PropertyMap& properties = {}) {
    std::unique_ptr<qel::Component> component(qel::ComponentFactory().create(type));
    component->init(name, properties, std::make_shared<Nodes>(nodes), &context);
    context.addElement(component.get());
    return dynamic_cast<T*>(component.release());
}

// A copy of the properties without the key.
inline qel::PropertyMap without(qel::PropertyMap properties, const std::string& key) {
    properties.erase(key);
    return properties;
}

// A copy of the properties with the key set to the value.
inline qel::PropertyMap with(qel::PropertyMap properties, const std::string& key, const std::string& value) {
    properties[key] = value;
    return properties;
}

// <Element> with its nodes and properties (attribute text such as Resistance="1000").
inline std::string element(const std::string& type, const std::string& name, const Nodes& nodes,
                           const std::string& properties = "") {
    std::string xml = "<Element Type=\"" + type + "\" Name=\"" + name + "\">";
    if (!properties.empty()) xml += "<Properties " + properties + "/>";
    for (const std::string& node : nodes) xml += "<Node Name=\"" + node + "\"/>";
    return xml + "</Element>";
}

inline std::string outputs(const Nodes& nodes) {
    std::string xml = "<Output>";
    for (const std::string& node : nodes) xml += "<Node Name=\"" + node + "\"/>";
    return xml + "</Output>";
}

// The system's <Output> entries for these nodes of one graph.
inline std::string systemOutputs(const std::string& graph, const Nodes& nodes) {
    std::string xml;
    for (const std::string& node : nodes) xml += "<Output Graph=\"" + graph + "\" Node=\"" + node + "\"/>";
    return xml;
}

inline std::string systemInputs(int count) {
    std::string xml = "<Inputs>";
    for (int i = 0; i < count; ++i) xml += "<Input Graph=\"System\" Node=\"" + std::to_string(i) + "\"/>";
    return xml + "</Inputs>";
}

// A transient analysis from zero with the linear solver.
inline std::string transientFromZero() {
    return "<Analysis Type=\"AC\"><InitialCondition Type=\"Zero\"/><Solver Type=\"Linear\"/></Analysis>";
}

// A transient analysis from the DC operating point, both solves linear.
inline std::string transientFromOperatingPoint() {
    return "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\"><Solver Type=\"Linear\"/>"
           "</InitialCondition><Solver Type=\"Linear\"/></Analysis>";
}

inline std::string circuitGraph(const std::string& name, const std::string& body,
                                const std::string& attributes = "") {
    return "<Graph Name=\"" + name + "\" Type=\"MNA\"" + attributes + ">" + body + "</Graph>";
}

inline std::string systemXml(const std::string& graphs, const std::string& systemOutputs = "") {
    return "<System><Graphs>" + graphs + "</Graphs><Outputs>" + systemOutputs + "</Outputs></System>";
}

// A ladder of sections R from node n(k-1) to n(k) and C from n(k) to ground,
// n0 = "in" driven by system input 0; the output is the last node.
inline std::string rcLadder(int sections, const std::string& resistance, const std::string& capacitance) {
    std::string body = systemInputs(1) + element("VoltageInputSource", "Vin", {"n0", "GND"}, "InputNumber=\"0\"");
    for (int k = 1; k <= sections; ++k) {
        const std::string node = "n" + std::to_string(k), previous = "n" + std::to_string(k - 1);
        body += element("Resistor", "R" + std::to_string(k), {previous, node}, "Resistance=\"" + resistance + "\"");
        body += element("Capacitor", "C" + std::to_string(k), {node, "GND"}, "Capacitance=\"" + capacitance + "\"");
    }
    const Nodes last = {"n" + std::to_string(sections)};
    return systemXml(circuitGraph("Ladder", body + outputs(last) + transientFromZero()), systemOutputs("Ladder", last));
}

// Reads a description whose first graph is a circuit and returns that circuit.
inline std::shared_ptr<qel::Circuit> readCircuit(const std::string& xml) {
    qel::NewParser parser;
    std::istringstream stream(xml);
    parser.parse(stream);
    return std::dynamic_pointer_cast<qel::Circuit>(parser.getGraphs()->at(0));
}

// Initialises a circuit and gives it a block size.
inline std::shared_ptr<qel::Circuit> ready(const std::shared_ptr<qel::Circuit>& circuit, int64_t blockSize = 4096) {
    circuit->init();
    circuit->setMaxBlockSize(blockSize);
    return circuit;
}

// Runs one block of a one-input, one-output circuit.
inline std::vector<float> run(qel::Circuit& circuit, const std::vector<float>& input) {
    std::vector<const float*> inputs{input.data()};
    circuit.process(inputs, input.size());
    return std::vector<float>(circuit.getResult(0), circuit.getResult(0) + input.size());
}

} // namespace circuittest
