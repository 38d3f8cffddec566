#include "plugin/controller/QELAlert.h"

#include <algorithm>

#include "platform/gui/CFrame.h"
#include "platform/gui/CTextButton.h"
#include "platform/gui/CTextLabel.h"

using namespace VSTGUI;

namespace {

constexpr CColor kBoxRed{255, 0, 0, 255};
constexpr CColor kBoxGrey{192, 192, 192, 255};

} // namespace

QELAlert::QELAlert(const CRect& size, const std::string& message) : CViewContainer(size), message(message) {
    setBackgroundColor(kTransparentCColor);
    setViewSize(size, true);
    setMouseableArea(size);

    const double width = size.getWidth();
    const double height = size.getHeight();
    if (!(width >= 200 && height >= 85))
        return;
    const int32 w = std::min(static_cast<int32>(width), 300);

    const double left = width / 2 - (w / 2);
    auto* box = new CViewContainer(CRect(left, height / 2 - 43, left + w, height / 2 + 42));
    box->setBackgroundColor(kBoxRed);
    addView(box);

    auto* inner = new CViewContainer(CRect(3, 3, w - 3, 82));
    inner->setBackgroundColor(kBoxGrey);
    box->addView(inner);

    auto* label = new CTextLabel(CRect(5, 5, w - 5, 40), message.c_str());
    label->setFontColor(kBlackCColor);
    label->setBackColor(kBoxGrey);
    label->setFrameColor(kTransparentCColor);
    box->addView(label);

    const double middle = w / 2.0;
    box->addView(new CTextButton(CRect(middle - 20, 45, middle + 20, 75), this, -1, "OK", CTextButton::kKickStyle));
}

QELAlert::~QELAlert() = default;

void QELAlert::valueChanged(CControl* control) {
    if (control == nullptr || control->getTag() != -1 || !(control->getValue() < 0.5f))
        return;
    if (CFrame* frame = control->getFrame())
        frame->removeView(this, true);
}
