/*
 * Drives the frame's tooltips. onMouseMoved tracks the view under the mouse and starts the delay
 * timer when the mouse enters a view with tooltip text. notify stops the timer and calls show,
 * which measures the text, places the box near the mouse inside the frame and invalidates it. draw
 * paints the box until hide clears it. onViewRemoved drops the hover view when it or an ancestor
 * leaves.
 */
#include "platform/gui/CTooltipSupport.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/CViewContainer.h"

namespace VSTGUI {

namespace {

// Box padding and per-line height in frame units; the line height is fixed, not measured from the
// font.
constexpr CCoord kPadding = 4;
constexpr CCoord kLineHeight = 14;
constexpr CColor kTipBackground{255, 255, 225, 255};

// Splits on newlines; a trailing newline adds no empty line, and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

CTooltipSupport::CTooltipSupport(CViewContainer* frame, IPlatformRunLoop* runLoop, uint32 delayMs)
    : frame(frame), delay(delayMs == 0 ? 1 : delayMs),
      timer(SharedPointer<CVSTGUITimer>::adopt(new CVSTGUITimer(this, delay))) {
    timer->setRunLoop(runLoop);
}

CTooltipSupport::~CTooltipSupport() { timer->stop(); }

void CTooltipSupport::onMouseMoved(const CPoint& where) {
    lastPoint = where;
    CView* view = frame->getViewAt(where, true);
    // Moves within the same view keep the timer and any shown tip; only lastPoint updates, which
    // is where the tip will appear.
    if (view == hoverView)
        return;
    hide();
    hoverView = view;
    // Views without tooltip text get no timer, so resting on them shows nothing.
    if (view != nullptr && !view->getTooltipText().empty())
        timer->start();
}

void CTooltipSupport::hide() {
    timer->stop();
    // Only a shown tip needs its area redrawn to erase it.
    if (shown) {
        shown = false;
        frame->invalidRect(tipRect);
    }
}

void CTooltipSupport::onViewRemoved(const CView* view) {
    // Walks from the hover view up its parents, so removing any ancestor of the hover view also
    // clears it.
    for (const CView* v = hoverView; v != nullptr; v = v->getParentView())
        if (v == view) {
            hide();
            hoverView = nullptr;
            return;
        }
}

CMessageResult CTooltipSupport::notify(CBaseObject* sender, IdStringPtr message) {
    // Other senders and messages are answered as unknown.
    if (sender != timer.get() || !CVSTGUITimer::isTimerMessage(message))
        return kMessageUnknown;
    // Stopping first makes the tip appear once per hover rather than once every delay.
    timer->stop();
    show();
    return kMessageNotified;
}

void CTooltipSupport::show() {
    if (hoverView == nullptr)
        return;
    text = hoverView->getTooltipText();
    // The text is read again at show time, so a view whose text was cleared during the delay shows
    // nothing.
    if (text.empty())
        return;
    // A 1x1 scratch surface provides a context for measuring text width without drawing on the
    // frame.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    CCoord width = 0;
    const auto lines = linesOf(text);
    {
        // The inner scope destroys the measuring context before the cairo objects it was built on.
        CDrawContext measure(cr);
        measure.setFont(kNormalFontSmall);
        for (const auto& line : lines)
            width = std::max(width, measure.getStringWidth(line));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);

    const CRect bounds = frame->getViewSize();
    const CCoord w = std::ceil(width) + 2 * kPadding;
    const CCoord h = static_cast<CCoord>(lines.size()) * kLineHeight + 2 * kPadding;
    CCoord left = std::floor(lastPoint.x);
    CCoord top = std::floor(lastPoint.y) + 20;
    // Keeps the box inside the frame horizontally; when the box is wider than the frame, the left
    // edge wins.
    left = std::max(bounds.left, std::min(left, bounds.right - w));
    // The box sits 20 below the mouse. If that runs past the bottom, it moves to end 4 above the
    // mouse, clamped to the top.
    if (top + h > bounds.bottom)
        top = std::max(bounds.top, std::floor(lastPoint.y) - h - 4);
    tipRect = CRect(left, top, left + w, top + h);
    shown = true;
    frame->invalidRect(tipRect);
}

void CTooltipSupport::draw(CDrawContext* context) {
    if (!shown)
        return;
    context->setFillColor(kTipBackground);
    context->setFrameColor(kBlackCColor);
    context->setLineWidth(1);
    context->drawRect(tipRect, kDrawFilledAndStroked);
    context->setFont(kNormalFontSmall);
    context->setFontColor(kBlackCColor);
    CRect line(tipRect.left + kPadding, tipRect.top + kPadding, tipRect.right - kPadding,
               tipRect.top + kPadding + kLineHeight);
    // Each line gets its own row of kLineHeight, left aligned inside the padding.
    for (const auto& text : linesOf(this->text)) {
        context->drawString(text, line, kLeftText);
        line.offset(0, kLineHeight);
    }
}

} // namespace VSTGUI
