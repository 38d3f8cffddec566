#include "platform/gui/CFontDesc.h"

#include <cstring>

namespace VSTGUI {

bool CFontDesc::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CFontDesc") == 0) || CBaseObject::isTypeOf(type);
}

// Each keeps the reference it was made with, so it outlives every view using it.
const CFontRef kSystemFont = new CFontDesc("sans-serif", 12);
const CFontRef kNormalFontBig = new CFontDesc("sans-serif", 14);
const CFontRef kNormalFont = new CFontDesc("sans-serif", 12);
const CFontRef kNormalFontSmall = new CFontDesc("sans-serif", 11);

} // namespace VSTGUI
