#pragma once

#include "platform/gui/GuiTypes.h"

namespace VSTGUI {

// Mix-in of controls drawn from a vertical strip of equal frames.
class IMultiBitmapControl {
public:
    virtual ~IMultiBitmapControl() = default;

    virtual void setHeightOfOneImage(const CCoord& height) { heightOfOneImage = height; }
    virtual CCoord getHeightOfOneImage() const { return heightOfOneImage; }
    virtual void setNumSubPixmaps(int32 count) { subPixmaps = count; }
    virtual int32 getNumSubPixmaps() const { return subPixmaps; }

protected:
    CCoord heightOfOneImage = 0;
    int32 subPixmaps = 0;
};

} // namespace VSTGUI
