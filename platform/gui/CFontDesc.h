/*
 * Describes a font as a family name, a pixel size and style bits, and declares the toolkit's
 * shared font objects. CDrawContext copies these three fields when a font is set and turns the
 * bold and italic bits into Cairo slant and weight.
 */
#pragma once

#include <string>

#include "platform/gui/CBaseObject.h"

namespace VSTGUI {

// Style values are bit flags, combined with |, e.g. kBoldFace | kItalicFace is 2 | 4 = 6.
enum CTxtFace : int32 {
    kNormalFace = 0,
    kBoldFace = 1 << 1,
    kItalicFace = 1 << 2,
};

// A font: family name, size in pixels and style (CTxtFace bits).
class CFontDesc : public CBaseObject {
public:
    // A null name falls back to "sans-serif", so name is never built from a null pointer.
    explicit CFontDesc(const char* name = "sans-serif", CCoord size = 12, int32 style = kNormalFace)
        : name(name != nullptr ? name : "sans-serif"), size(size), style(style) {}

    const std::string& getName() const { return name; }
    CCoord getSize() const { return size; }
    int32 getStyle() const { return style; }
    void setSize(CCoord newSize) { size = newSize; }
    void setStyle(int32 newStyle) { style = newStyle; }

    bool isTypeOf(IdStringPtr type) const override;

private:
    std::string name;
    CCoord size;
    int32 style;
};

using CFontRef = CFontDesc*;

// The toolkit's shared fonts (never released).
extern const CFontRef kSystemFont;
extern const CFontRef kNormalFontBig;
extern const CFontRef kNormalFont;
extern const CFontRef kNormalFontSmall;

} // namespace VSTGUI
