#pragma once

#include "platform/gui/GuiTypes.h"

namespace VSTGUI {

class CBitmap;
class CView;

// Mix-in of controls drawn from a vertical strip of equal frames.
class IMultiBitmapControl {
public:
    virtual ~IMultiBitmapControl() = default;

    virtual void setHeightOfOneImage(const CCoord& height) { heightOfOneImage = height; }
    virtual CCoord getHeightOfOneImage() const { return heightOfOneImage; }
    virtual void setNumSubPixmaps(int32 count) { subPixmaps = count; }
    virtual int32 getNumSubPixmaps() const { return subPixmaps; }

    // The frame a value at `normalized` (0..1) shows: (int32)((count - 1) * normalized + 0.5)
    // in single precision, kept inside the strip (0 with fewer than two frames).
    int32 frameIndexFor(float normalized) const;
    // Gives `view` the bitmap's width and one frame's height, keeping its
    // top-left corner, as view size and mouseable area; false without a bitmap.
    bool sizeToFitStrip(CView* view, CBitmap* bitmap) const;

protected:
    // Frames of `frameHeight`, as many as the bitmap's height holds (none
    // without a loaded bitmap or with no frame height).
    void takeFramesFrom(CBitmap* bitmap, CCoord frameHeight);

    CCoord heightOfOneImage = 0;
    int32 subPixmaps = 0;
};

} // namespace VSTGUI
