#pragma once

#include <memory>
#include <vector>

namespace pugi {
class xml_node;
}

namespace qel {

class Control;

// Reads the Controls element of a system description into controls with
// their targets. Graph and element names are resolved later by the driver.
class ControlsParser {
public:
    virtual ~ControlsParser();

    // Controls in document order, numbered 0, 1, ... by position.
    static std::shared_ptr<std::vector<std::shared_ptr<Control>>> parse(const pugi::xml_node& controlsNode);
};

} // namespace qel
