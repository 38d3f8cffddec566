/*
 * Defines the virtual destructor, so a component factory can be deleted through a base pointer.
 */
#include "engine/core/PluginComponentFactory.h"

namespace qel {

PluginComponentFactory::~PluginComponentFactory() = default;

} // namespace qel
