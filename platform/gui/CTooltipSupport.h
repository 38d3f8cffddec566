#pragma once

#include <string>

#include "platform/gui/CBaseObject.h"
#include "platform/gui/CRect.h"
#include "platform/gui/SharedPointer.h"

namespace VSTGUI {

class CDrawContext;
class CView;
class CViewContainer;
class CVSTGUITimer;
class IPlatformRunLoop;

// The frame's tooltips: when the mouse rests on a view with a tooltip text
// for the delay, the frame draws the text in a box near the mouse (one line
// per line break) until the mouse moves to another view, is pressed or leaves.
// It needs only the frame's view tree, not the frame, which owns it and
// calls it. Main thread only.
class CTooltipSupport : public CBaseObject {
public:
    // `frame`: the root of the view tree (its coordinates are the tip's);
    // `runLoop`: where the delay is timed.
    CTooltipSupport(CViewContainer* frame, IPlatformRunLoop* runLoop, uint32 delayMs);

    void onMouseMoved(const CPoint& where);
    void hide();
    // A view (and its subtree) leaves the frame.
    void onViewRemoved(const CView* view);
    void draw(CDrawContext* context);

    bool isShown() const { return shown; }
    const std::string& getShownText() const { return text; }
    const CRect& getTipRect() const { return tipRect; }
    uint32 getDelay() const { return delay; }

    CMessageResult notify(CBaseObject* sender, IdStringPtr message) override;

protected:
    ~CTooltipSupport() override;

private:
    void show();

    CViewContainer* frame;
    uint32 delay;
    SharedPointer<CVSTGUITimer> timer;
    CView* hoverView = nullptr;
    CPoint lastPoint;
    bool shown = false;
    std::string text;
    CRect tipRect;
};

} // namespace VSTGUI
