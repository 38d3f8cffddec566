/*
 * Default answers of the base object: it understands no message and matches only the name
 * CBaseObject.
 */
#include "platform/gui/CBaseObject.h"

#include <cstring>

namespace VSTGUI {

CMessageResult CBaseObject::notify(CBaseObject*, IdStringPtr) { return kMessageUnknown; }

bool CBaseObject::isTypeOf(IdStringPtr type) const { return type != nullptr && std::strcmp(type, "CBaseObject") == 0; }

} // namespace VSTGUI
