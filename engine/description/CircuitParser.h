#pragma once

#include <memory>
#include <string>

#include "engine/circuit/TubeTableCache.h"

namespace pugi {
class xml_node;
}

namespace qel {

class Circuit;
class Graph;
class GraphReaderContext;
class Solver;

// Turns one Graph element of Type "MNA" into a ready-to-initialise Circuit:
// its MNA context, its components (created through the reader's component
// registry and registered with the context), its output node names, its
// number of inputs and its analysis with the solvers. Appends exactly one
// entry (the output node names, or null) to the owning reader's list of
// graph output names. Any problem throws QELException; whatever was built is
// released.
//
// Threading: runs on the thread that initialises the driver.
class CircuitParser {
public:
    // owner is not owned: the system description reader owns this reader.
    explicit CircuitParser(GraphReaderContext& owner);
    virtual ~CircuitParser();
    CircuitParser(const CircuitParser&) = delete;
    CircuitParser& operator=(const CircuitParser&) = delete;

    std::shared_ptr<Graph> parse(const pugi::xml_node& graphNode, const std::string& name);
    // A new description begins: the circuits read from now on share a fresh
    // bound on their tube tables.
    void beginDescription();

private:
    void parseElements(const pugi::xml_node& graphNode, Circuit& circuit, const std::string& name);
    void parseOutputs(const pugi::xml_node& graphNode, Circuit& circuit);
    void parseAnalysis(const pugi::xml_node& graphNode, Circuit& circuit, const std::string& name);
    // A solver from a "Solver" node, with its properties set.
    static std::shared_ptr<Solver> parseSolver(const pugi::xml_node& solverNode, const char* missingNode,
                                               const char* missingType);

    GraphReaderContext& owner;
    // The tube tables of the description's circuits, bounded together.
    TubeTableCache::Budget tableBudget;
};

} // namespace qel
