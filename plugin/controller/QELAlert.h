#pragma once

#include <string>

#include "platform/gui/CControlListener.h"
#include "platform/gui/CViewContainer.h"

// A one-line message in a red-framed grey box with an "OK" button, laid over
// the editor window; it takes itself out of the window frame when the button
// is released. Its rectangle is the whole window; a rectangle narrower than
// 200 or lower than 85 pixels gives an empty transparent alert. A message
// of several lines ("\n" between them) shows one label per line in a box
// 16 pixels taller per extra line.
//
// The frame keeps the alert alive until the button's release has been
// dispatched, so removing itself from inside its own callback is safe.
class QELAlert : public VSTGUI::CViewContainer, public VSTGUI::CControlListener {
public:
    QELAlert(const VSTGUI::CRect& size, const std::string& message);

    const std::string& getMessage() const { return message; }
    // The "OK" button's release (tag -1, value below 0.5) removes the alert from the control's frame.
    void valueChanged(VSTGUI::CControl* control) override;

protected:
    ~QELAlert() override;

private:
    std::string message;
};
