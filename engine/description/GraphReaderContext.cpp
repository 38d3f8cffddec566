/*
 * Counts the Inputs/Input nodes under a graph node; each node is one graph input.
 */
#include "engine/description/GraphReaderContext.h"

#include <pugixml.hpp>

namespace qel {

int32_t GraphReaderContext::countInputs(const pugi::xml_node& node) {
    return static_cast<int32_t>(node.select_nodes("./Inputs/Input").size());
}

} // namespace qel
