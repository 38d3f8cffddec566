/*
 * Renders a frame into an ARGB32 Cairo image held in memory instead of a window. Invalidations are
 * clipped to the frame's size and merged into one pending rectangle. flush hands that rectangle
 * and the image to the frame's platformPaint, and render forces a full repaint after the frame's
 * idle step. Synthetic mouse, wheel and key calls go straight to the callback's platform handlers,
 * and getPixel reads the image back with the alpha premultiplication undone.
 */
#include "platform/gui/OffscreenFrame.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/IPlatformFrameCallback.h"

namespace VSTGUI {

namespace {

CRect sizeOf(const IPlatformFrameCallback* frame) {
    CRect size;
    frame->getSize(size);
    return size;
}

// Rounds the size up to whole pixels, at least 1 each way: a 0.5 by 0 frame gives a 1 by 1 image.
cairo_surface_t* makeImage(const CRect& size) {
    const int width = std::max(1, static_cast<int>(std::ceil(size.getWidth())));
    const int height = std::max(1, static_cast<int>(std::ceil(size.getHeight())));
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

} // namespace

// The whole frame starts invalid, so the first flush paints everything.
OffscreenFrame::OffscreenFrame(IPlatformFrameCallback* frame) : frame(frame), image(makeImage(sizeOf(frame))) {
    invalidArea = sizeOf(frame);
}

OffscreenFrame::~OffscreenFrame() { cairo_surface_destroy(image); }

OffscreenFrame* OffscreenFrame::of(const IPlatformFrameCallback* frame) {
    // Casts the frame's platform frame; null when the frame has none or when it is of another
    // kind.
    return frame != nullptr ? dynamic_cast<OffscreenFrame*>(frame->getPlatformFrame()) : nullptr;
}

void OffscreenFrame::invalidRect(const CRect& rect) {
    CRect part = rect;
    part.bound(sizeOf(frame));
    invalidArea.unite(part);
}

// The old image is discarded, so the new one starts blank and the whole new size is invalid.
bool OffscreenFrame::setSize(const CRect& size) {
    cairo_surface_destroy(image);
    image = makeImage(size);
    invalidArea = size;
    return true;
}

void OffscreenFrame::flush() {
    if (invalidArea.isEmpty())
        return;
    const CRect area = invalidArea;
    // Cleared before painting, so anything invalidated during the paint waits for the next flush.
    invalidArea = CRect();
    frame->platformPaint(image, area);
}

cairo_surface_t* OffscreenFrame::render() {
    // idle runs first, so the frame's pending work happens before the whole area is painted.
    frame->idle();
    invalidArea = sizeOf(frame);
    flush();
    return image;
}

CColor OffscreenFrame::getPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(image) || y >= cairo_image_surface_get_height(image))
        return CColor(0, 0, 0, 0);
    // Cairo must be flushed before its pixel data is read. ARGB32 stores each pixel as a native
    // 32-bit word with alpha in the top byte and premultiplied colour below it. The lambda undoes
    // the premultiplication with rounding: alpha 128 and stored 64 give (64×255+64)/128 = 128.
    cairo_surface_flush(image);
    const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    uint32 argb;
    std::copy_n(row + 4 * x, 4, reinterpret_cast<unsigned char*>(&argb));
    const uint8 alpha = static_cast<uint8>(argb >> 24);
    auto straight = [alpha](uint32 premultiplied) {
        return alpha == 0 ? uint8(0) : static_cast<uint8>((premultiplied * 255 + alpha / 2) / alpha);
    };
    return CColor(straight((argb >> 16) & 0xff), straight((argb >> 8) & 0xff), straight(argb & 0xff), alpha);
}

CMouseEventResult OffscreenFrame::mouseDown(CPoint where, CButtonState buttons) {
    return frame->platformOnMouseDown(where, buttons);
}

CMouseEventResult OffscreenFrame::mouseMoved(CPoint where, CButtonState buttons) {
    return frame->platformOnMouseMoved(where, buttons);
}

CMouseEventResult OffscreenFrame::mouseUp(CPoint where, CButtonState buttons) {
    return frame->platformOnMouseUp(where, buttons);
}

void OffscreenFrame::click(CPoint where, CButtonState buttons) {
    mouseDown(where, buttons);
    mouseUp(where, buttons);
}

// Only one move event is sent between press and release, however far apart the points are.
void OffscreenFrame::drag(CPoint from, CPoint to, CButtonState buttons) {
    mouseDown(from, buttons);
    mouseMoved(to, buttons);
    mouseUp(to, buttons);
}

void OffscreenFrame::mouseExited() { frame->platformOnMouseExited(); }

bool OffscreenFrame::wheel(CPoint where, float distance, CButtonState buttons) {
    return frame->platformOnMouseWheel(where, distance, buttons);
}

int32 OffscreenFrame::keyDown(VstKeyCode key) { return frame->platformOnKeyDown(key); }

int32 OffscreenFrame::keyDown(uint8 virtualKey, uint8 modifiers) {
    VstKeyCode key;
    key.virt = virtualKey;
    key.modifier = modifiers;
    return keyDown(key);
}

} // namespace VSTGUI
