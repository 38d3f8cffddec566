/*
 * Seeds the element registry with the built-in element creators at construction.
 */
#include "engine/elements/DSPElementFactory.h"

#include "engine/elements/BuiltInElementTypes.h"

namespace qel {

DSPElementFactory::DSPElementFactory() : TypeRegistry(builtInElementCreators()) {}

} // namespace qel
