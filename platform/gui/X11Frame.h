#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <cairo.h>

#include "platform/gui/CButtonState.h"
#include "platform/gui/IPlatformFrame.h"
#include "platform/gui/IPlatformRunLoop.h"

struct xcb_connection_t;

namespace VSTGUI {

class IPlatformFrameCallback;

// A frame's window inside a host's X11 window: a child window of the host's
// parent (XEmbed info set, mapped) on a connection of its own, drawn with
// Cairo through a backing image, taking its events from the run loop it was
// given (the connection's file descriptor). No thread of its own; everything
// it registered is unregistered and the window destroyed with it. Knows the
// frame only as an IPlatformFrameCallback. Main thread only.
class X11Frame : public IPlatformFrame, public IFileDescriptorHandler {
public:
    // Null when the display cannot be reached, the parent is not a window or
    // the run loop refuses the connection.
    static std::unique_ptr<X11Frame> create(IPlatformFrameCallback* frame, void* parent, IPlatformRunLoop* runLoop);
    ~X11Frame() override;
    X11Frame(const X11Frame&) = delete;
    X11Frame& operator=(const X11Frame&) = delete;

    void invalidRect(const CRect& rect) override;
    bool setSize(const CRect& size) override;
    void flush() override;
    // Unregisters the connection from the run loop; the window goes with the object.
    void close() override;
    void onFileDescriptorReady(int fd) override;
    void takeKeyboardFocus() override;
    // The first ancestor of the host's window that the window manager
    // manages (WM_STATE), else the top-level one below the root.
    unsigned long getDialogParentWindow() const override;

    uint32_t getWindow() const { return window; }

private:
    X11Frame(IPlatformFrameCallback* frame, IPlatformRunLoop* runLoop);
    bool build(uint32_t parent);
    void handleEvent(const void* event);
    // Handles the events xcb has already read from the connection (while it
    // waited for a reply during drawing): the descriptor does not report
    // those again, so left alone they would wait for the next unrelated
    // event (a button release stuck until the mouse moves).
    void handleQueuedEvents();
    void readKeyboardMapping();
    VstKeyCode keyOf(uint8_t keycode, uint16_t state) const;
    CButtonState stateOf(uint16_t state) const;

    IPlatformFrameCallback* frame;
    IPlatformRunLoop* runLoop;
    xcb_connection_t* connection = nullptr;
    uint32_t window = 0;
    uint32_t parentWindow = 0;
    uint32_t lastEventTime = 0; // of the last button press, for the focus request
    cairo_surface_t* windowSurface = nullptr;
    cairo_surface_t* backing = nullptr;
    CRect invalidArea;
    bool fdRegistered = false;
    bool inEvents = false;
    bool closed = false;
    // Keyboard: keysyms per keycode from the server.
    uint8_t minKeycode = 0;
    int keysymsPerKeycode = 0;
    std::vector<uint32_t> keysyms;
    // Double-click detection.
    uint32_t lastPressTime = 0;
    int lastPressButton = 0;
    CPoint lastPressPoint;
};

} // namespace VSTGUI
