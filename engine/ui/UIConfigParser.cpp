/*
 * Turns an XML UI description into panels of controls using pugixml. parse loads the stream and
 * hands the document to parsePanels. parsePanels selects every Panel under /System/Panels and
 * reads its Name, Background and optional Default attributes. It then builds each Control under
 * the panel's UIControls child through readControl and numbers it by position. Every panel is
 * appended to the one list the parser holds from construction, so a second parse with the same
 * parser adds its panels after the first's.
 */
#include "engine/ui/UIConfigParser.h"

#include <iterator>

#include <pugixml.hpp>

#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/core/XmlAttributes.h"

namespace qel::ui {

namespace {

// Builds one control from a Control element. Name is required, a missing Value gives 0, and a
// missing UIOnly or ReadOnly gives false.
std::shared_ptr<UIControl> readControl(const pugi::xml_node& node) {
    const pugi::xml_attribute name = node.attribute("Name");
    if (!name) throw QELException("Control without a name.");

    const pugi::xml_attribute valueAttribute = node.attribute("Value");
    const float value = valueAttribute ? Util::stringToFloat(valueAttribute.value()) : 0.0f;
    // pugixml's boolean reading: true when the text begins with 1, t, T, y or Y.
    const bool uiOnly = node.attribute("UIOnly").as_bool(false);
    const bool readOnly = node.attribute("ReadOnly").as_bool(false);

    auto control = std::make_shared<UIControl>(name.value(), value, uiOnly, readOnly);

    // The typed fields are only touched when Properties yields at least one attribute. Otherwise
    // x, y, width and height stay 0, the image count and height stay -1, and the map stays empty.
    PropertyMap properties;
    XmlAttributes::read(node.child("Properties"), properties);
    if (!properties.empty()) {
        const auto find = [&properties](const char* key) -> const std::string* {
            const auto it = properties.find(key);
            return it == properties.end() ? nullptr : &it->second;
        };
        if (const auto* text = find("Image")) control->image = Util::stringConverter(*text);
        if (const auto* text = find("UIControlType")) control->controlType = Util::stringConverter(*text);
        if (const auto* text = find("X")) control->x = Util::stringToInt(*text);
        if (const auto* text = find("Y")) control->y = Util::stringToInt(*text);
        if (const auto* text = find("Width")) control->width = Util::stringToInt(*text);
        if (const auto* text = find("Height")) control->height = Util::stringToInt(*text);
        if (const auto* text = find("NumberOfImages")) control->numberOfImages = Util::stringToInt(*text);
        if (const auto* text = find("HeightOfOneImage")) control->heightOfOneImage = Util::stringToDouble(*text);
        // The whole map is kept, typed keys included, so keys with no field of their own remain
        // available.
        control->properties = properties;
    }
    return control;
}

} // namespace

// The list exists from construction, so parse always returns this same pointer, also to a caller
// that kept an earlier result.
UIConfigParser::UIConfigParser() : panels(std::make_shared<UIPanelList>()) {}

UIConfigParser::~UIConfigParser() = default;

std::shared_ptr<UIPanelList> UIConfigParser::parse(std::istream& input) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load(input);
    if (!result) {
        throw QELException(std::string("Cannot load xml document. Error: ") + result.description());
    }
    parsePanels(document);
    return panels;
}

void UIConfigParser::parsePanels(const pugi::xml_document& document) {
    const pugi::xpath_node_set panelNodes = document.select_nodes("/System/Panels/Panel");
    // Thrown before anything is appended, so the list is unchanged when the path selects nothing.
    if (panelNodes.empty()) throw QELException("No panels to parse.");

    panels->reserve(panels->size() + panelNodes.size());
    for (const pugi::xpath_node& selected : panelNodes) {
        const pugi::xml_node panelNode = selected.node();
        auto panel = std::make_shared<UIPanel>();

        const pugi::xml_attribute name = panelNode.attribute("Name");
        if (!name) throw QELException("Panel name is not specified");
        panel->name = name.value();

        const pugi::xml_attribute background = panelNode.attribute("Background");
        if (!background) throw QELException("Panel Background image is not specified");
        panel->background = background.value();

        // Without the attribute, isDefault keeps UIPanel's default of true.
        if (const pugi::xml_attribute isDefault = panelNode.attribute("Default")) {
            panel->isDefault = Util::boolConverter(isDefault.value());
        }

        const pugi::xml_node controlsNode = panelNode.child("UIControls");
        if (!controlsNode) {
            // Exact text as users know it: no blank between the name and "has".
            throw QELException("Panel " + panel->name + "has no UI Controls.");
        }

        panel->controls = std::make_shared<UIControlList>();
        const auto controlNodes = controlsNode.children("Control");
        // Counting the Control children first lets the list be reserved at its final size.
        panel->controls->reserve(static_cast<std::size_t>(std::distance(controlNodes.begin(), controlNodes.end())));
        for (const pugi::xml_node& controlNode : controlNodes) {
            auto control = readControl(controlNode);
            // The id is the control's index in the list: the first control gets 0, the third 2.
            control->id = static_cast<int>(panel->controls->size());
            panel->controls->push_back(std::move(control));
        }

        panels->push_back(std::move(panel));
    }
}

} // namespace qel::ui
