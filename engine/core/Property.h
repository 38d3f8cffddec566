#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

class Element;
class Graph;

// How a control target takes its value.
namespace property_kind {
constexpr int32_t SCALAR = 0;
constexpr int32_t VECTOR = 1;
} // namespace property_kind

// One target of a control: a property of an element, or of a graph itself
// when the element name is empty, with the value the control's value last
// converted to for it.
//
// Threading: the controls reader and the driver fill the record while the
// description is read; afterwards its values are written only under the
// owning control's lock (setValue, converter setters) and read by the driver
// under the same lock.
class Property {
public:
    Property() = default;
    Property(int32_t id, std::string name, int32_t kind, std::string graphName, std::string elementName);

    int32_t getId() const { return id; }
    void setId(int32_t newId) { id = newId; }
    const std::string& getName() const { return name; }
    int32_t getKind() const { return kind; }
    void setKind(int32_t newKind) { kind = newKind; }

    scalar getValue() const { return value; }
    void setValue(scalar newValue) { value = newValue; }
    // Null until the first vector conversion.
    const std::shared_ptr<std::vector<scalar>>& getVectorValue() const { return vectorValue; }
    void setVectorValue(std::shared_ptr<std::vector<scalar>> newValue) { vectorValue = std::move(newValue); }

    const std::string& getGraphName() const { return graphName; }
    // Empty: the target is the graph itself.
    const std::string& getElementName() const { return elementName; }

    // Resolved by the driver. The element is not owned: its graph's context owns it.
    Element* getElement() const { return element; }
    void setElement(Element* target) { element = target; }
    const std::shared_ptr<Graph>& getGraph() const { return graph; }
    void setGraph(std::shared_ptr<Graph> target) { graph = std::move(target); }

private:
    int32_t id = -1;
    std::string name;
    int32_t kind = property_kind::SCALAR;
    scalar value = 0.0f;
    std::shared_ptr<std::vector<scalar>> vectorValue;
    std::string graphName;
    std::string elementName;
    Element* element = nullptr;
    std::shared_ptr<Graph> graph;
};

} // namespace qel
