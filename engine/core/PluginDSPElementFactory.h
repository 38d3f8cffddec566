#pragma once

#include <string>

namespace qel {

class Filter;

// An extension of the element registry: lets a program that embeds the
// engine add element types of its own. The registry asks canCreate and, on
// true, create; an extension that answers true must create the element.
class PluginDSPElementFactory {
public:
    // A new, uninitialised element that the caller owns.
    virtual Filter* create(const std::string& typeName) = 0;
    virtual ~PluginDSPElementFactory();
    virtual bool canCreate(const std::string& typeName) = 0;
};

} // namespace qel
