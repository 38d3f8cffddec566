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

protected:
    std::string name;
};

} // namespace qel
