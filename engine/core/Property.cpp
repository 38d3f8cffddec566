/*
 * Constructs a control target record from moved-in strings; value, vector value, element and graph
 * keep their defaults until conversions and the driver fill them.
 */
#include "engine/core/Property.h"

#include "engine/core/Graph.h"

namespace qel {

Property::Property(int32_t propertyId, std::string propertyName, int32_t propertyKind, std::string targetGraph,
                   std::string targetElement)
    : id(propertyId), name(std::move(propertyName)), kind(propertyKind), graphName(std::move(targetGraph)),
      elementName(std::move(targetElement)) {}

} // namespace qel
