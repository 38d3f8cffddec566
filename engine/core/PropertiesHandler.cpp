/*
 * Defines the virtual destructor, so a properties handler can be deleted through a base pointer.
 */
#include "engine/core/PropertiesHandler.h"

namespace qel {

PropertiesHandler::~PropertiesHandler() = default;

} // namespace qel
