/*
 * Builds the alert's views inside the window-sized container: a centred red box, a grey panel
 * inset 3 pixels inside it, one label per message line, and an OK kick button whose listener is
 * the alert itself.
 */
#include "plugin/controller/QELAlert.h"

#include <algorithm>
#include <vector>

#include "platform/gui/CFrame.h"
#include "platform/gui/CTextButton.h"
#include "platform/gui/CTextLabel.h"

using namespace VSTGUI;

namespace {

constexpr CColor kBoxRed{255, 0, 0, 255};
constexpr CColor kBoxGrey{192, 192, 192, 255};
constexpr double kExtraLineHeight = 16;

} // namespace

QELAlert::QELAlert(const CRect& size, const std::string& message) : CViewContainer(size), message(message) {
    setBackgroundColor(kTransparentCColor);
    setViewSize(size, true);
    setMouseableArea(size);

    const double width = size.getWidth();
    const double height = size.getHeight();
    // Too small a rectangle keeps only the transparent container.
    if (!(width >= 200 && height >= 85))
        return;
    // The box is as wide as the rectangle, capped at 300 pixels.
    const int32 w = std::min(static_cast<int32>(width), 300);

    // A message of several lines ("\n" between them) makes the box taller by
    // one line height per extra line; one line gives the plain box.
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = message.find('\n', start);
        lines.push_back(message.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The split always yields at least one line, so size() - 1 never wraps; three lines give extra
    // = 32.
    const double extra = kExtraLineHeight * static_cast<double>(lines.size() - 1);

    const double left = width / 2 - (w / 2);
    // The 85-pixel box (43 above the middle, 42 below) grows by extra, half each way; a 400-high
    // window with one line spans 157 to 242.
    auto* box = new CViewContainer(CRect(left, height / 2 - 43 - extra / 2, left + w, height / 2 + 42 + extra / 2));
    box->setBackgroundColor(kBoxRed);
    addView(box);

    auto* inner = new CViewContainer(CRect(3, 3, w - 3, 82 + extra));
    inner->setBackgroundColor(kBoxGrey);
    box->addView(inner);

    // The 35-pixel text band plus extra is shared evenly: two lines give 51 / 2 = 25.5 pixels
    // each.
    const double lineHeight = (35 + extra) / static_cast<double>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double top = 5 + lineHeight * static_cast<double>(i);
        auto* label = new CTextLabel(CRect(5, top, w - 5, top + lineHeight), lines[i].c_str());
        label->setFontColor(kBlackCColor);
        label->setBackColor(kBoxGrey);
        label->setFrameColor(kTransparentCColor);
        box->addView(label);
    }

    const double middle = w / 2.0;
    box->addView(new CTextButton(CRect(middle - 20, 45 + extra, middle + 20, 75 + extra), this, -1, "OK",
                                 CTextButton::kKickStyle));
}

QELAlert::~QELAlert() = default;

void QELAlert::valueChanged(CControl* control) {
    // Only the button's release, with its value back under 0.5, closes the alert.
    if (control == nullptr || control->getTag() != -1 || !(control->getValue() < 0.5f))
        return;
    if (CFrame* frame = control->getFrame())
        frame->removeView(this, true);
}
