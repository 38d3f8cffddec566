/*
 * Fills a property map from an XML node's attributes, clearing it first so that a reused map
 * carries nothing over.
 */
#include "engine/core/XmlAttributes.h"

#include <pugixml.hpp>

namespace qel {

void XmlAttributes::read(const pugi::xml_node& node, PropertyMap& properties) {
    properties.clear();
    if (!node) return;
    for (const pugi::xml_attribute& attribute : node.attributes()) properties[attribute.name()] = attribute.value();
}

} // namespace qel
