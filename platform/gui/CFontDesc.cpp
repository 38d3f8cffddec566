#include "platform/gui/CFontDesc.h"

#include <cstring>

namespace VSTGUI {

bool CFontDesc::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CFontDesc") == 0) || CBaseObject::isTypeOf(type);
}

namespace {

// Static objects, not heap ones: each keeps the reference it was made with,
// so it outlives every view using it, and goes with the module when a host
// unloads it (a font made with new would be lost at every unload).
CFontDesc systemFont("sans-serif", 12);
CFontDesc normalFontBig("sans-serif", 14);
CFontDesc normalFont("sans-serif", 12);
CFontDesc normalFontSmall("sans-serif", 11);

} // namespace

const CFontRef kSystemFont = &systemFont;
const CFontRef kNormalFontBig = &normalFontBig;
const CFontRef kNormalFont = &normalFont;
const CFontRef kNormalFontSmall = &normalFontSmall;

} // namespace VSTGUI
