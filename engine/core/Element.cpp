/*
 * Supplies Element's defaults: every property change is refused with an
 * OperationNotSupportedException naming the element, while the binding check accepts any name and
 * kind.
 */
#include "engine/core/Element.h"

#include "engine/core/OperationNotSupportedException.h"

namespace qel {

Element::~Element() = default;

void Element::propertiesChanged(const PropertyMap&) {
    throw OperationNotSupportedException::of("", "propertiesChanged", " Element: " + name);
}

void Element::propertyChanged(const std::string&, const std::shared_ptr<std::vector<scalar>>&) { refuseChange(true); }

void Element::propertyChanged(const std::string&, scalar) { refuseChange(false); }

void Element::checkControlledProperty(const std::string&, bool) const {}

// Both propertyChanged defaults end here; the flag only picks which overload the exception message
// names.
void Element::refuseChange(bool vector) const {
    throw OperationNotSupportedException::of("", vector ? "propertyChanged(vector)" : "propertyChanged(scalar)",
                                             " Element: " + name);
}

const std::string& Element::getName() const { return name; }

} // namespace qel
