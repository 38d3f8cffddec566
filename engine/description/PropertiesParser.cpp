/*
 * Turns each Property child of a control's Properties element, in document order, into a Property
 * with id -1. Name and Graph are required, and a missing one throws QELException. Type may be
 * absent or "Scalar" (both give a scalar) or "Vector"; any other text throws. Element is optional.
 */
#include "engine/description/PropertiesParser.h"

#include <pugixml.hpp>

#include "engine/core/Property.h"
#include "engine/core/QELException.h"

namespace qel {

PropertiesParser::~PropertiesParser() = default;

std::shared_ptr<std::vector<std::shared_ptr<Property>>> PropertiesParser::parse(const pugi::xml_node& propertiesNode) {
    auto properties = std::make_shared<std::vector<std::shared_ptr<Property>>>();
    // Only direct children named Property are selected; other children and deeper descendants are
    // ignored.
    const pugi::xpath_node_set propertyNodes = propertiesNode.select_nodes("./Property");
    properties->reserve(propertyNodes.size());
    for (const pugi::xpath_node& selected : propertyNodes) {
        const pugi::xml_node node = selected.node();
        const pugi::xml_attribute nameAttribute = node.attribute("Name");
        if (!nameAttribute) throw QELException("Property without a name.");
        const std::string name = nameAttribute.value();
        const pugi::xml_attribute graphAttribute = node.attribute("Graph");
        if (!graphAttribute) throw QELException("Property without a graph. Property name: " + name);
        const pugi::xml_attribute typeAttribute = node.attribute("Type");
        int32_t kind = property_kind::SCALAR;
        if (typeAttribute) {
            const std::string type = typeAttribute.value();
            if (type == "Vector")
                kind = property_kind::VECTOR;
            else if (type != "Scalar")
                throw QELException("Unknown property type " + type);
        }
        // An absent Element attribute gives pugixml's empty value rather than an error.
        properties->push_back(
            std::make_shared<Property>(-1, name, kind, graphAttribute.value(), node.attribute("Element").value()));
    }
    return properties;
}

} // namespace qel
