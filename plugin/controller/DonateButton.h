#pragma once

#include <string>

#include "platform/gui/COnOffButton.h"

// An image button ("donate.png": its upper half drawn off, its lower half on)
// that opens a web address in the user's browser on every click. It is its
// own listener and carries tag -1. Without the image it has zero size and
// cannot be clicked; an address that is not http or https opens nothing.
class DonateButton : public VSTGUI::COnOffButton, public VSTGUI::CControlListener {
public:
    DonateButton(VSTGUI::int32 x, VSTGUI::int32 y, const std::string& url);

    const std::string& getUrl() const { return url; }
    void valueChanged(VSTGUI::CControl* control) override;

protected:
    ~DonateButton() override;

private:
    std::string url;
};
