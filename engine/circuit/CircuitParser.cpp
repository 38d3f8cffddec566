/*
 * Rejects every circuit graph: parse throws a QELException that names the graph, so a description
 * holding one fails to load.
 */
#include "engine/circuit/CircuitParser.h"

#include <pugixml.hpp>

#include "engine/core/QELException.h"

namespace qel {

CircuitParser::CircuitParser(NewParser& parser) : owner(parser) {}

CircuitParser::~CircuitParser() = default;

std::shared_ptr<Graph> CircuitParser::parse(const pugi::xml_node&, const std::string& name) {
    (void)owner;
    throw QELException("Circuit graphs (Type \"MNA\") are not supported: circuit simulation is not available. Graph: " +
                       name);
}

} // namespace qel
