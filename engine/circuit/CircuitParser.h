#pragma once

#include <memory>
#include <string>

namespace pugi {
class xml_node;
}

namespace qel {

class Graph;
class NewParser;

// Builds the circuit graph of one Graph element of Type "MNA" for the system
// description reader that owns it. Circuit simulation is not available in
// this build: every circuit graph is rejected with a QELException, so a
// description that holds one fails to load with a clear message.
class CircuitParser {
public:
    // owner is not owned: the system description reader owns this reader.
    explicit CircuitParser(NewParser& owner);
    virtual ~CircuitParser();
    CircuitParser(const CircuitParser&) = delete;
    CircuitParser& operator=(const CircuitParser&) = delete;

    std::shared_ptr<Graph> parse(const pugi::xml_node& graphNode, const std::string& name);

private:
    NewParser& owner;
};

} // namespace qel
