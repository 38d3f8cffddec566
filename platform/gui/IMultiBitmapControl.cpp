/*
 * Maps a normalized value to a frame of a vertical strip, counts the frames a bitmap holds and
 * sizes a view to one frame.
 */
#include "platform/gui/IMultiBitmapControl.h"

#include <cmath>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CView.h"

namespace VSTGUI {

int32 IMultiBitmapControl::frameIndexFor(float normalized) const {
    if (subPixmaps < 2 || std::isnan(normalized))
        return 0;
    // With 5 frames, 0.6 gives 4 × 0.6 + 0.5 = 2.9, so frame 2; -0.3 gives -0.7, which truncates
    // to 0.
    const int32 index = static_cast<int32>(static_cast<float>(subPixmaps - 1) * normalized + 0.5f);
    return index < 0 ? 0 : (index > subPixmaps - 1 ? subPixmaps - 1 : index);
}

void IMultiBitmapControl::takeFramesFrom(CBitmap* bitmap, CCoord frameHeight) {
    heightOfOneImage = frameHeight;
    // Truncates: a 130-pixel bitmap with 40-pixel frames gives 3 frames.
    subPixmaps = bitmap != nullptr && frameHeight > 0 ? static_cast<int32>(bitmap->getHeight() / frameHeight) : 0;
}

bool IMultiBitmapControl::sizeToFitStrip(CView* view, CBitmap* bitmap) const {
    if (view == nullptr || bitmap == nullptr)
        return false;
    CRect rect = view->getViewSize();
    rect.setWidth(bitmap->getWidth());
    rect.setHeight(heightOfOneImage);
    view->setViewSize(rect, true);
    view->setMouseableArea(rect);
    return true;
}

} // namespace VSTGUI
