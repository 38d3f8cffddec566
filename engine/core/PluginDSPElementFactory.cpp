/*
 * Defines the virtual destructor, so an element factory can be deleted through a base pointer.
 */
#include "engine/core/PluginDSPElementFactory.h"

namespace qel {

PluginDSPElementFactory::~PluginDSPElementFactory() = default;

} // namespace qel
