#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

// A named object whose properties can change while the system runs: the root
// of filters and circuit components.
class Element {
public:
    virtual ~Element();

    // Defaults throw OperationNotSupportedException naming the element.
    virtual void propertiesChanged(const PropertyMap& properties);
    virtual void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values);
    virtual void propertyChanged(const std::string& name, scalar value);

    virtual const std::string& getName() const;

    // Asked when a control is bound to the property (vector: the control
    // hands on vectors), while the description is built. Throws what
    // propertyChanged would throw for that name and kind whatever the value,
    // so that a binding that could never work is refused at once rather than
    // in every block. The default accepts: an element that does not say which
    // names it takes leaves the judgement to each value.
    virtual void checkControlledProperty(const std::string& name, bool vector) const;

protected:
    // What the default propertyChanged of that kind throws.
    [[noreturn]] void refuseChange(bool vector) const;

    std::string name;
};

} // namespace qel
