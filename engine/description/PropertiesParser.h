#pragma once

#include <memory>
#include <vector>

namespace pugi {
class xml_node;
}

namespace qel {

class Property;

// Reads the targets of one control: the Property children of its
// Properties element.
class PropertiesParser {
public:
    virtual ~PropertiesParser();

    // Targets in document order, with id -1 and nothing resolved.
    static std::shared_ptr<std::vector<std::shared_ptr<Property>>> parse(const pugi::xml_node& propertiesNode);
};

} // namespace qel
