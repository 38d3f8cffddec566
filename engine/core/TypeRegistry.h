#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/QELException.h"

namespace qel {

// The built-in creators of one registry, by type name (exact, case-sensitive).
// Each creator returns a new, uninitialised object that the caller owns.
template <class Product>
using CreatorTable = std::unordered_map<std::string, std::function<Product*()>>;

// The creator of one built-in type, for a row of a CreatorTable.
template <class Product, class Type>
std::function<Product*()> creatorOf() {
    return []() -> Product* { return new Type(); };
}

// Creates objects by type name: the built-in table first, then each extension
// in the order added. Extension is a class with `bool canCreate(name)` and
// `Product* create(name)`; one that answers true must create the object.
//
// Threading: extensions are added before the registry is handed on; create
// runs on the thread that reads the description. The built-in table is
// read-only and may be read from any thread.
template <class Product, class Extension>
class TypeRegistry {
public:
    void addFactory(const std::shared_ptr<Extension>& factory) {
        if (factory) extensions.push_back(factory);
    }

    // A new, uninitialised object that the caller owns. Unknown names throw
    // QELException "Unknown element type: <name>".
    Product* create(const std::string& typeName) const {
        auto found = builtIn.find(typeName);
        if (found != builtIn.end()) return found->second();
        for (const auto& extension : extensions)
            if (extension->canCreate(typeName)) return extension->create(typeName);
        throw QELException("Unknown element type: " + typeName);
    }

protected:
    // The table outlives the registry: built-in tables are function statics.
    explicit TypeRegistry(const CreatorTable<Product>& builtInTable) : builtIn(builtInTable) {}

private:
    const CreatorTable<Product>& builtIn;
    std::vector<std::shared_ptr<Extension>> extensions;
};

} // namespace qel
