/*
 * Seeds the registry with the built-in component creators at construction.
 */
#include "engine/core/ComponentFactory.h"

#include "engine/circuit/BuiltInComponentTypes.h"

namespace qel {

ComponentFactory::ComponentFactory() : TypeRegistry(builtInComponentCreators()) {}

} // namespace qel
