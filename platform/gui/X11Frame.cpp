/*
 * Embeds a frame in a host's X11 window. create opens a separate xcb connection, makes a child
 * window of the host's window on the host window's visual, builds a Cairo xcb surface plus an
 * ARGB32 backing image, and registers the connection's descriptor with the given run loop. Events
 * read when the descriptor is ready become calls on the frame callback. Invalidations collect in
 * one rectangle, which flush paints into the backing image and copies to the window. The inEvents
 * flag holds painting back until a whole batch of events is handled, and close stops event
 * handling and painting while the window lives on until destruction.
 */
#include "platform/gui/X11Frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <cairo-xcb.h>
#include <xcb/xcb.h>

#include "platform/gui/IPlatformFrameCallback.h"
#include "platform/gui/SharedPointer.h"

namespace VSTGUI {

namespace {

// A second press of the same button counts as a double click when it comes at most this many
// milliseconds after the first and within this many pixels on each axis.
constexpr uint32_t kDoubleClickMs = 400;
constexpr double kDoubleClickDistance = 4;

// Owns one xcb reply, which xcb allocates with malloc, and frees it on scope exit; a null reply
// means the request got no answer.
template <class T>
struct Reply {
    T* p;
    explicit Reply(T* p) : p(p) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Searches every screen, depth and visual the server announces for the given id; null when none
// matches.
xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t id) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem != 0; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem != 0; xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id)
                    return visuals.data;
    return nullptr;
}

// Looks up the atom by name and creates it if the server lacks it (only_if_exists is 0);
// XCB_ATOM_NONE when no reply comes.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Rounds a coordinate up to whole pixels and never below 1, because X windows and image surfaces
// need a positive size: 99.2 gives 100, and 0 gives 1.
int sizeOf(CCoord v) { return std::max(1, static_cast<int>(std::ceil(v))); }

} // namespace

// The parent arrives as a pointer-sized value holding the X window id, narrowed to 32 bits. On a
// failed build the unique_ptr destroys the partly built object, so the destructor releases
// whatever was made.
std::unique_ptr<X11Frame> X11Frame::create(IPlatformFrameCallback* frame, void* parent, IPlatformRunLoop* runLoop) {
    if (frame == nullptr || parent == nullptr || runLoop == nullptr)
        return nullptr;
    std::unique_ptr<X11Frame> x11(new X11Frame(frame, runLoop));
    if (!x11->build(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent))))
        return nullptr;
    return x11;
}

X11Frame::X11Frame(IPlatformFrameCallback* frame, IPlatformRunLoop* runLoop) : frame(frame), runLoop(runLoop) {}

// Tears down in reverse order: the object leaves the run loop before the connection closes, the
// Cairo surfaces are released, then the window is destroyed and the connection closed.
X11Frame::~X11Frame() {
    if (fdRegistered)
        runLoop->unregisterFileDescriptor(this);
    if (windowSurface != nullptr) {
        // Cairo keeps per-connection state until its device is finished; a
        // later connection at the same address must not meet it.
        cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(windowSurface));
        // The device was referenced above, so destroying the surface cannot free it before it is
        // finished.
        cairo_surface_destroy(windowSurface);
        if (device != nullptr) {
            cairo_device_finish(device);
            cairo_device_destroy(device);
        }
    }
    if (backing != nullptr)
        cairo_surface_destroy(backing);
    if (connection != nullptr) {
        // A connection in error cannot carry requests, so the window is destroyed only on a
        // healthy one; window is 0 when creation failed.
        if (window != 0 && !xcb_connection_has_error(connection)) {
            xcb_destroy_window(connection, window);
            xcb_flush(connection);
        }
        xcb_disconnect(connection);
    }
}

bool X11Frame::build(uint32_t parent) {
    parentWindow = parent;
    // xcb_connect with null arguments uses the display named in the environment. It returns a
    // connection object even on failure, and xcb_connection_has_error reports that failure.
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return false;
    // Both replies must exist for the id to be a window on this display. The attributes give the
    // parent's visual, which the child inherits through XCB_COPY_FROM_PARENT and which Cairo must
    // be told about.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parent), nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, parent), nullptr));
    if (!geometry || !attributes)
        return false; // not a window on this display
    xcb_visualtype_t* visual = findVisual(xcb_get_setup(connection), attributes->visual);
    if (visual == nullptr)
        return false;

    CRect size;
    frame->getSize(size);
    // The window starts at the frame's size and listens for exposure, buttons, motion, keys,
    // leaving and structure changes.
    window = xcb_generate_id(connection);
    const uint32_t values[] = {
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
        XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // A checked request, so a bad parent fails here rather than as a later asynchronous error.
    // window is reset to 0 so the destructor does not destroy an id that was never created.
    xcb_void_cookie_t created = xcb_create_window_checked(
        connection, XCB_COPY_FROM_PARENT, window, parent, 0, 0, static_cast<uint16_t>(sizeOf(size.getWidth())),
        static_cast<uint16_t>(sizeOf(size.getHeight())), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_EVENT_MASK, values);
    if (xcb_generic_error_t* error = xcb_request_check(connection, created)) {
        std::free(error);
        window = 0;
        return false;
    }
    // XEmbed: protocol version 0, mapped.
    const xcb_atom_t xembedInfo = internAtom(connection, "_XEMBED_INFO");
    if (xembedInfo != XCB_ATOM_NONE) {
        const uint32_t info[] = {0, 1};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, xembedInfo, xembedInfo, 32, 2, info);
    }
    // The key table is read before any key event can arrive, so keyOf can translate the very first
    // press.
    readKeyboardMapping();

    // Drawing goes into the backing image and is copied to the window surface in flush; both are
    // sized like the window.
    windowSurface = cairo_xcb_surface_create(connection, window, visual, sizeOf(size.getWidth()),
                                             sizeOf(size.getHeight()));
    backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sizeOf(size.getWidth()), sizeOf(size.getHeight()));
    if (cairo_surface_status(windowSurface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(backing) != CAIRO_STATUS_SUCCESS)
        return false;

    // The descriptor is registered last, after the window is mapped and flushed, so no events are
    // handled before the surfaces exist. The whole frame is then marked invalid for the first
    // paint.
    xcb_map_window(connection, window);
    xcb_flush(connection);
    fdRegistered = runLoop->registerFileDescriptor(xcb_get_file_descriptor(connection), this);
    if (!fdRegistered)
        return false;
    invalidArea = size;
    return true;
}

// Stores the server's keycode-to-keysym table as a flat array, with keysymsPerKeycode entries per
// keycode starting at minKeycode. When no reply comes, the previous table stays in place.
void X11Frame::readKeyboardMapping() {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    minKeycode = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    if (!reply)
        return;
    keysymsPerKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.p);
    keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.p));
}

// Only stops listening and marks the object closed. flush, event handling and focus requests then
// return early, and the window remains until destruction.
void X11Frame::close() {
    if (fdRegistered)
        runLoop->unregisterFileDescriptor(this);
    fdRegistered = false;
    closed = true;
}

// Uses the time of the last button press as the focus request's timestamp when there is one, and
// XCB_CURRENT_TIME otherwise.
void X11Frame::takeKeyboardFocus() {
    if (closed || xcb_connection_has_error(connection))
        return;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window,
                        lastEventTime != 0 ? lastEventTime : static_cast<uint32_t>(XCB_CURRENT_TIME));
    xcb_flush(connection);
}

// Walks up from the host's window for at most 64 levels. At each level a zero-length WM_STATE read
// shows whether the property exists, by returning a type other than none. Without it, the walk
// stops at a window whose parent is the root or none. A failed tree query or a chain that is too
// deep gives 0.
unsigned long X11Frame::getDialogParentWindow() const {
    if (connection == nullptr || parentWindow == 0 || xcb_connection_has_error(connection))
        return 0;
    const xcb_atom_t wmState = internAtom(connection, "WM_STATE");
    xcb_window_t w = parentWindow;
    for (int depth = 0; depth < 64; ++depth) {
        if (wmState != XCB_ATOM_NONE) {
            Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
            if (state && state->type != XCB_ATOM_NONE)
                return w;
        }
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, w), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
            return w;
        w = tree->parent;
    }
    return 0;
}

// Clips the rectangle to the frame's current bounds and merges it into the pending area, which
// flush paints later.
void X11Frame::invalidRect(const CRect& rect) {
    CRect part = rect;
    CRect bounds;
    frame->getSize(bounds);
    part.bound(bounds);
    invalidArea.unite(part);
}

// Resizes the X window and tells Cairo the window surface's new size. The backing is replaced by a
// fresh image of that size, so the whole new size is marked invalid and repainted from scratch.
bool X11Frame::setSize(const CRect& size) {
    const int width = sizeOf(size.getWidth());
    const int height = sizeOf(size.getHeight());
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    cairo_xcb_surface_set_size(windowSurface, width, height);
    cairo_surface_destroy(backing);
    backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    invalidArea = size;
    xcb_flush(connection);
    return true;
}

// Skipped while a batch of events is being handled, so several invalidations lead to one paint at
// the end of the batch.
void X11Frame::flush() {
    if (closed || invalidArea.isEmpty() || inEvents || xcb_connection_has_error(connection))
        return;
    // Rounds the area outward to whole pixels so partly covered pixels are redrawn: 10.4..20.6
    // becomes 10..21.
    const CRect area(std::floor(invalidArea.left), std::floor(invalidArea.top), std::ceil(invalidArea.right),
                     std::ceil(invalidArea.bottom));
    // Cleared before painting, so anything invalidated during the paint is kept for a later flush.
    invalidArea = CRect();
    frame->platformPaint(backing, area);
    cairo_t* cr = cairo_create(windowSurface);
    cairo_rectangle(cr, area.left, area.top, area.getWidth(), area.getHeight());
    cairo_clip(cr);
    // SOURCE replaces the window's pixels with the backing's, transparent ones included, instead
    // of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, backing, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(windowSurface);
    xcb_flush(connection);
    // Drawing may have made xcb read events off the socket while it waited for replies, so they
    // are handled now. That call ends in another flush, which returns at once if nothing was
    // invalidated.
    handleQueuedEvents();
}

void X11Frame::handleQueuedEvents() {
    if (closed || inEvents || xcb_connection_has_error(connection))
        return;
    xcb_generic_event_t* event = xcb_poll_for_queued_event(connection);
    if (event == nullptr)
        return;
    // The guard keeps the frame callback alive through the batch even if a handler closes it; the
    // loop stops as soon as the frame is no longer open.
    SharedPointer<IPlatformFrameCallback> guard(frame);
    inEvents = true;
    while (event != nullptr) {
        handleEvent(event);
        std::free(event);
        if (!frame->isOpen())
            break;
        event = xcb_poll_for_queued_event(connection);
    }
    inEvents = false;
    if (frame->isOpen())
        flush();
}

// Maps X modifier and button masks to CButtonState bits, with MOD_MASK_1 as kAlt and MOD_MASK_4 as
// kApple.
CButtonState X11Frame::stateOf(uint16_t state) const {
    int32 bits = 0;
    if ((state & XCB_MOD_MASK_SHIFT) != 0)
        bits |= kShift;
    if ((state & XCB_MOD_MASK_CONTROL) != 0)
        bits |= kControl;
    if ((state & XCB_MOD_MASK_1) != 0)
        bits |= kAlt;
    if ((state & XCB_MOD_MASK_4) != 0)
        bits |= kApple;
    if ((state & XCB_BUTTON_MASK_1) != 0)
        bits |= kLButton;
    if ((state & XCB_BUTTON_MASK_2) != 0)
        bits |= kMButton;
    if ((state & XCB_BUTTON_MASK_3) != 0)
        bits |= kRButton;
    return bits;
}

// Modifiers are filled in first, so a keycode outside the table still yields its modifiers. The
// keysym is read at (keycode − minKeycode) × keysymsPerKeycode: keycode 38 with minKeycode 8 and 7
// per keycode reads entry 210. With Shift held, the second column is used when it is set.
VstKeyCode X11Frame::keyOf(uint8_t keycode, uint16_t state) const {
    VstKeyCode key;
    if ((state & XCB_MOD_MASK_SHIFT) != 0)
        key.modifier |= MODIFIER_SHIFT;
    if ((state & XCB_MOD_MASK_CONTROL) != 0)
        key.modifier |= MODIFIER_CONTROL;
    if ((state & XCB_MOD_MASK_1) != 0)
        key.modifier |= MODIFIER_ALTERNATE;
    if ((state & XCB_MOD_MASK_4) != 0)
        key.modifier |= MODIFIER_COMMAND;
    if (keysymsPerKeycode == 0 || keycode < minKeycode)
        return key;
    const size_t base = static_cast<size_t>(keycode - minKeycode) * static_cast<size_t>(keysymsPerKeycode);
    if (base >= keysyms.size())
        return key;
    uint32_t sym = keysyms[base];
    if ((state & XCB_MOD_MASK_SHIFT) != 0 && keysymsPerKeycode > 1 && keysyms[base + 1] != 0)
        sym = keysyms[base + 1];
    // The listed symbols become virtual keys. Any other symbol above 0x20 and below 0x100 becomes
    // the key's character, and anything else leaves only the modifiers.
    switch (sym) {
    case 0xff08: key.virt = VKEY_BACK; break;
    case 0xff09: key.virt = VKEY_TAB; break;
    case 0xff0d: key.virt = VKEY_RETURN; break;
    case 0xff1b: key.virt = VKEY_ESCAPE; break;
    case 0xff50: key.virt = VKEY_HOME; break;
    case 0xff51: key.virt = VKEY_LEFT; break;
    case 0xff52: key.virt = VKEY_UP; break;
    case 0xff53: key.virt = VKEY_RIGHT; break;
    case 0xff54: key.virt = VKEY_DOWN; break;
    case 0xff55: key.virt = VKEY_PAGEUP; break;
    case 0xff56: key.virt = VKEY_PAGEDOWN; break;
    case 0xff57: key.virt = VKEY_END; break;
    case 0xff63: key.virt = VKEY_INSERT; break;
    case 0xff8d: key.virt = VKEY_ENTER; break;
    case 0xffff: key.virt = VKEY_DELETE; break;
    case 0x0020: key.virt = VKEY_SPACE; break;
    default:
        if (sym > 0x20 && sym < 0x100)
            key.character = static_cast<int32>(sym);
        break;
    }
    return key;
}

void X11Frame::onFileDescriptorReady(int) {
    if (closed || xcb_connection_has_error(connection))
        return;
    // The frame may be closed by a handler; keep it until the batch is done.
    SharedPointer<IPlatformFrameCallback> guard(frame);
    inEvents = true;
    // xcb_poll_for_event reads whatever is available without blocking; each event is freed after
    // it is handled.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        handleEvent(event);
        std::free(event);
        if (!frame->isOpen())
            break;
    }
    // With the batch done, one flush paints everything the batch invalidated, unless a handler
    // closed the frame.
    inEvents = false;
    if (frame->isOpen())
        flush();
}

void X11Frame::handleEvent(const void* raw) {
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    // The top bit of response_type marks events sent by other clients; masking it lets those be
    // handled like the server's own.
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
        const auto* e = static_cast<const xcb_expose_event_t*>(raw);
        // Exposed regions are only invalidated here; the flush after the batch paints them.
        invalidRect(CRect(e->x, e->y, e->x + e->width, e->y + e->height));
        break;
    }
    case XCB_BUTTON_PRESS: {
        const auto* e = static_cast<const xcb_button_press_event_t*>(raw);
        CPoint where(e->event_x, e->event_y);
        // The state of an X press describes the moment before the press, so only the modifiers are
        // taken from it and the pressed button is added explicitly.
        const CButtonState modifiers = stateOf(e->state).getModifierState();
        // Buttons 4 to 7 are the wheel: 4 and 6 give +1, 5 and 7 give -1, and no mouse-down is
        // sent for them.
        if (e->detail >= 4 && e->detail <= 7) {
            const float distance = (e->detail == 4 || e->detail == 6) ? 1.f : -1.f;
            frame->platformOnMouseWheel(where, distance, modifiers);
            break;
        }
        int32 bits = modifiers;
        bits |= e->detail == 1 ? kLButton : e->detail == 2 ? kMButton : e->detail == 3 ? kRButton : 0;
        // A press is a double click when it is the same button within kDoubleClickMs and
        // kDoubleClickDistance of the recorded press. lastPressButton is then cleared so a third
        // press starts over. For example, presses at 1000 ms and 1300 ms that are 2 px apart make
        // a double click, and a press at 1500 ms is a first press again.
        if (e->detail == lastPressButton && e->time - lastPressTime <= kDoubleClickMs &&
            std::abs(where.x - lastPressPoint.x) <= kDoubleClickDistance &&
            std::abs(where.y - lastPressPoint.y) <= kDoubleClickDistance) {
            bits |= kDoubleClick;
            lastPressButton = 0;
        } else {
            lastPressButton = e->detail;
            lastPressTime = e->time;
            lastPressPoint = where;
        }
        lastEventTime = e->time;
        frame->platformOnMouseDown(where, bits);
        break;
    }
    case XCB_BUTTON_RELEASE: {
        const auto* e = static_cast<const xcb_button_release_event_t*>(raw);
        // Wheel releases are dropped because the press already reported the wheel step.
        if (e->detail >= 4 && e->detail <= 7)
            break;
        CPoint where(e->event_x, e->event_y);
        int32 bits = stateOf(e->state).getModifierState();
        bits |= e->detail == 1 ? kLButton : e->detail == 2 ? kMButton : e->detail == 3 ? kRButton : 0;
        frame->platformOnMouseUp(where, bits);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        const auto* e = static_cast<const xcb_motion_notify_event_t*>(raw);
        CPoint where(e->event_x, e->event_y);
        // Motion passes the full state, so buttons held during a drag are reported.
        frame->platformOnMouseMoved(where, stateOf(e->state));
        break;
    }
    case XCB_LEAVE_NOTIFY:
        frame->platformOnMouseExited();
        break;
    case XCB_KEY_PRESS: {
        const auto* e = static_cast<const xcb_key_press_event_t*>(raw);
        VstKeyCode key = keyOf(e->detail, e->state);
        frame->platformOnKeyDown(key);
        break;
    }
    case XCB_KEY_RELEASE: {
        const auto* e = static_cast<const xcb_key_release_event_t*>(raw);
        VstKeyCode key = keyOf(e->detail, e->state);
        frame->platformOnKeyUp(key);
        break;
    }
    // The server's keyboard mapping changed, so the key table is read again.
    case XCB_MAPPING_NOTIFY:
        readKeyboardMapping();
        break;
    default:
        break;
    }
}

} // namespace VSTGUI
