#pragma once

#include <string>

namespace qel {

class Component;

// An extension of the component registry, shaped like the element one.
class PluginComponentFactory {
public:
    // A new, uninitialised component that the caller owns.
    virtual Component* create(const std::string& typeName) = 0;
    virtual ~PluginComponentFactory();
    virtual bool canCreate(const std::string& typeName) = 0;
};

} // namespace qel
