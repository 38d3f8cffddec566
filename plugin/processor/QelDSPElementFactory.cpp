/*
 * Maps exact type names to creator functions that setCreators replaces wholesale; create runs the
 * matching creator and hands the new element to the caller.
 */
#include "plugin/processor/QelDSPElementFactory.h"

#include "engine/core/QELException.h"

QelDSPElementFactory::QelDSPElementFactory() = default;

QelDSPElementFactory::~QelDSPElementFactory() = default;

qel::Filter* QelDSPElementFactory::create(const std::string& typeName) {
    const auto it = creators.find(typeName);
    if (it == creators.end()) throw qel::QELException("Unknown element type: " + typeName);
    // An empty creator throws std::bad_function_call.
    return it->second();
}

// Counts entries, so a name mapped to an empty creator reads as creatable, yet create throws for
// it.
bool QelDSPElementFactory::canCreate(const std::string& typeName) { return creators.count(typeName) != 0; }

void QelDSPElementFactory::setCreators(const CreatorMap& newCreators) { creators = newCreators; }

