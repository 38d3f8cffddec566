/*
 * Builds a two-state image button that takes its size from its bitmap and opens the stored address
 * whenever its value changes.
 */
#include "plugin/controller/DonateButton.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/OpenUrl.h"
#include "platform/gui/SharedPointer.h"

using namespace VSTGUI;

DonateButton::DonateButton(int32 x, int32 y, const std::string& url)
    : COnOffButton(CRect(0, 0, 0, 0), nullptr, -1, nullptr), url(url) {
    setWantsFocus(true);
    auto image = SharedPointer<CBitmap>::adopt(new CBitmap(CResourceDescription("donate.png")));
    CRect rect(x, y, x, y);
    // The bitmap holds both states stacked, so the button is half the image's height; without the
    // image the rectangle stays empty.
    if (image->isLoaded())
        rect = CRect(x, y, x + image->getWidth(), y + image->getHeight() / 2);
    setViewSize(rect, true);
    setMouseableArea(rect);
    setBackground(image->isLoaded() ? image.get() : nullptr);
    setListener(this);
}

DonateButton::~DonateButton() = default;

void DonateButton::valueChanged(CControl*) { openUrl(url); }
