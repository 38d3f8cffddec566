#include "engine/core/Element.h"

#include "engine/core/OperationNotSupportedException.h"

namespace qel {

Element::~Element() = default;

void Element::propertiesChanged(const PropertyMap&) {
    throw OperationNotSupportedException::of("", "propertiesChanged", " Element: " + name);
}

void Element::propertyChanged(const std::string&, const std::shared_ptr<std::vector<scalar>>&) {
    throw OperationNotSupportedException::of("", "propertyChanged(vector)", " Element: " + name);
}

void Element::propertyChanged(const std::string&, scalar) {
    throw OperationNotSupportedException::of("", "propertyChanged(scalar)", " Element: " + name);
}

const std::string& Element::getName() const { return name; }

} // namespace qel
