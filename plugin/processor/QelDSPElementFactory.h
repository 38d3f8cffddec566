#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "engine/core/PluginDSPElementFactory.h"

namespace qel {
class Filter;
}

// The element registry extension through which a plug-in adds element types
// of its own to the engine's registry, which asks it after its built-in types.
//
// Threading: filled once with setCreators, then only read while the engine
// reads a system description (initialize, main thread).
class QelDSPElementFactory : public qel::PluginDSPElementFactory {
public:
    // Returns a new, uninitialised element that the caller owns.
    using Creator = std::function<qel::Filter*()>;
    using CreatorMap = std::unordered_map<std::string, Creator>;

    QelDSPElementFactory();

    // Unknown name: QELException "Unknown element type: <name>".
    qel::Filter* create(const std::string& typeName) override;
    ~QelDSPElementFactory() override;
    // Exact, case-sensitive name.
    bool canCreate(const std::string& typeName) override;
    // Replaces every entry with a copy of the given map.
    virtual void setCreators(const CreatorMap& newCreators);

private:
    CreatorMap creators;
};

