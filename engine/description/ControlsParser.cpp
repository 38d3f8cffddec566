/*
 * Builds the list of controls from the Control children of a Controls node. Name, DisplayName,
 * Value and a Properties child are required for each control. UIProperties are optional, and each
 * control's id is its position in the returned list.
 */
#include "engine/description/ControlsParser.h"

#include <pugixml.hpp>

#include "engine/core/Control.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/core/XmlAttributes.h"
#include "engine/description/PropertiesParser.h"

namespace qel {

ControlsParser::~ControlsParser() = default;

std::shared_ptr<std::vector<std::shared_ptr<Control>>> ControlsParser::parse(const pugi::xml_node& controlsNode) {
    auto controls = std::make_shared<std::vector<std::shared_ptr<Control>>>();
    const pugi::xpath_node_set controlNodes = controlsNode.select_nodes("./Control");
    // The list is reserved to the node count, so pushing every control allocates once.
    controls->reserve(controlNodes.size());
    for (const pugi::xpath_node& selected : controlNodes) {
        const pugi::xml_node node = selected.node();
        const pugi::xml_attribute nameAttribute = node.attribute("Name");
        if (!nameAttribute) throw QELException("Control without a name.");
        const std::string name = nameAttribute.value();
        const pugi::xml_attribute displayNameAttribute = node.attribute("DisplayName");
        if (!displayNameAttribute) throw QELException("Control without a display name. Control name: " + name);
        const pugi::xml_attribute valueAttribute = node.attribute("Value");
        if (!valueAttribute) throw QELException("Control without a Value. Control name: " + name);

        auto control = std::make_shared<Control>(name, displayNameAttribute.value(), -1,
                                                 Util::floatConverter(valueAttribute.value()));
        PropertyMap uiProperties;
        XmlAttributes::read(node.child("UIProperties"), uiProperties);
        // An absent UIProperties node reads as an empty map, and then setUIProperties is not
        // called at all.
        if (!uiProperties.empty()) control->setUIProperties(uiProperties);

        const pugi::xml_node propertiesNode = node.child("Properties");
        if (!propertiesNode) throw QELException("Control without properties. Control name: " + name);
        // The Properties node is read by PropertiesParser, not as plain attributes like
        // UIProperties.
        control->setProperties(PropertiesParser::parse(propertiesNode));

        controls->push_back(control);
        // The id is taken after the push, so the first control gets 0, the second 1, and so on.
        control->setId(static_cast<int32_t>(controls->size()) - 1);
    }
    return controls;
}

} // namespace qel
