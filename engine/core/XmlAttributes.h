#pragma once

#include "engine/core/Types.h"

namespace pugi {
class xml_node;
} // namespace pugi

namespace qel {

// The attributes of an XML node as a property map, for every reader of the
// engine's documents (system, graphs, circuits, controls, UI).
//
// Threading: none of its own; runs on the reading thread.
class XmlAttributes {
public:
    XmlAttributes() = delete;

    // Empties the map, then copies every attribute of node (none when the
    // node is absent); a repeated name keeps its last value.
    static void read(const pugi::xml_node& node, PropertyMap& properties);
};

} // namespace qel
