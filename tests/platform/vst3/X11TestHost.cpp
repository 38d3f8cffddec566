/*
 * Gives editor tests a private X server, a host frame with a run loop, and a window to embed into.
 * XvfbDisplay spawns Xvfb, reads the display number it reports through a pipe, and points DISPLAY
 * at it until destruction, when the old value is restored. TestPlugFrame holds a reference to each
 * registered descriptor handler and timer. Its pump polls the descriptors with a wait bounded by
 * the earliest timer, then fires due timers one at a time. ParentWindow connects through DISPLAY,
 * so it reaches the Xvfb server only when made after XvfbDisplay has set it.
 */
#include "X11TestHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <xcb/xtest.h>

extern char** environ;

namespace x11test {

using namespace Steinberg;

// A screen large enough for a whole editor window (the product's is 440 x 700).
XvfbDisplay::XvfbDisplay() {
    // fds[0] is read here. fds[1] is handed to Xvfb by number through -displayfd, and Xvfb writes
    // its display number to it.
    int fds[2];
    if (pipe(fds) != 0) {
        problem = "no pipe";
        return;
    }
    const std::string fd = std::to_string(fds[1]);
    // The 24-bit depth matches what pixels() requires; images of any other depth are not decoded.
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Xvfb's standard error goes to /dev/null, which keeps its messages out of the test output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp returns an error number rather than setting errno, hence strerror(error) below.
    const int error = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent's write end is closed and Xvfb has exited, read sees end of file and the
    // loop below stops instead of waiting.
    close(fds[1]);
    if (error != 0) {
        // Reset so the destructor neither signals nor waits for a process that never started.
        pid = -1;
        close(fds[0]);
        problem = "Xvfb is not installed (" + std::string(std::strerror(error)) + ")";
        return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // Reads one byte at a time up to the newline. Each wait may take up to 10 s, and a timeout,
    // end of file or error ends the loop with the digits read so far.
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // pid stays set here, so the destructor still terminates and reaps an Xvfb that reported
    // nothing.
    if (number.empty()) {
        problem = "Xvfb did not report a display";
        return;
    }
    // For example, a reported 99 becomes the name ":99".
    name = ":" + number;
    // The old value is copied into a string because setenv below may invalidate getenv's pointer.
    if (const char* old = std::getenv("DISPLAY")) {
        hadDisplay = true;
        previousDisplay = old;
    }
    setenv("DISPLAY", name.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status;
        // Reaping the child after SIGTERM leaves no zombie behind the test.
        waitpid(pid, &status, 0);
    }
    // name is set only after DISPLAY was changed, so a failed start leaves the environment
    // untouched.
    if (!name.empty()) {
        if (hadDisplay)
            setenv("DISPLAY", previousDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}

TestPlugFrame::~TestPlugFrame() {
    // Drops the reference taken at registration for each entry the plug-in left registered.
    for (auto& h : handlers)
        h.handler->release();
    for (auto& t : timers)
        t.handler->release();
}

tresult TestPlugFrame::resizeView(IPlugView*, ViewRect* newSize) {
    if (newSize == nullptr)
        return kInvalidArgument;
    // Requests are only recorded for tests to inspect; nothing is resized.
    resizes.push_back(*newSize);
    return kResultOk;
}

tresult TestPlugFrame::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    handler->addRef();
    // Duplicates are not checked: registering a handler twice keeps two entries and two
    // references. Each unregister call removes only the first match.
    handlers.push_back({handler, fd});
    return kResultOk;
}

tresult TestPlugFrame::unregisterEventHandler(Linux::IEventHandler* handler) {
    const auto it = std::find_if(handlers.begin(), handlers.end(), [handler](auto& h) { return h.handler == handler; });
    if (it == handlers.end())
        return kResultFalse;
    handlers.erase(it);
    handler->release();
    return kResultOk;
}

tresult TestPlugFrame::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    // A zero interval is refused, since that timer would be due again right after every call.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    handler->addRef();
    // The first call comes one interval after registration; for example, 16 ms registered at time
    // t is due at t + 16 ms.
    timers.push_back({handler, milliseconds, Clock::now() + std::chrono::milliseconds(milliseconds)});
    return kResultOk;
}

tresult TestPlugFrame::unregisterTimer(Linux::ITimerHandler* handler) {
    const auto it = std::find_if(timers.begin(), timers.end(), [handler](auto& t) { return t.handler == handler; });
    if (it == timers.end())
        return kResultFalse;
    timers.erase(it);
    handler->release();
    return kResultOk;
}

std::vector<Linux::TimerInterval> TestPlugFrame::timerIntervals() const {
    std::vector<Linux::TimerInterval> list;
    for (const auto& t : timers)
        list.push_back(t.interval);
    return list;
}

void TestPlugFrame::fireDueTimers() {
    // A handler may (un)register others while it runs: look again after each.
    for (bool fired = true; fired;) {
        fired = false;
        const auto now = Clock::now();
        for (auto& t : timers) {
            if (t.due > now)
                continue;
            // Rescheduled from now rather than from the old due time, so a late timer does not
            // fire repeatedly to catch up.
            t.due = now + std::chrono::milliseconds(t.interval);
            Linux::ITimerHandler* handler = t.handler;
            // The extra reference keeps the handler alive even if onTimer unregisters it, which
            // erases t and drops the frame's own reference.
            handler->addRef();
            const auto start = Clock::now();
            handler->onTimer();
            longestCall = std::max(longestCall, Clock::now() - start);
            ++timerCalls;
            handler->release();
            fired = true;
            // The vector may have changed during onTimer, so the scan restarts with a fresh now.
            // The outer loop ends when a full pass finds nothing due.
            break;
        }
    }
}

void TestPlugFrame::pump(int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        // Rebuilt each round because the previous round's calls may have added or removed
        // handlers.
        std::vector<pollfd> fds;
        for (const auto& h : handlers)
            fds.push_back({h.fd, POLLIN, 0});
        // For example, 40 ms left and a timer due in 5 ms gives a 5 ms poll.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        for (const auto& t : timers)
            wait = std::min<long long>(
                wait, std::chrono::duration_cast<std::chrono::milliseconds>(t.due - Clock::now()).count());
        // A past-due timer makes the wait negative, and poll would take that as an unbounded wait,
        // so it is clamped to 0.
        poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
        for (const auto& p : fds) {
            if ((p.revents & POLLIN) == 0)
                continue;
            // The handler is looked up again because an earlier call in this round may have
            // unregistered it.
            const auto it =
                std::find_if(handlers.begin(), handlers.end(), [&p](auto& h) { return h.fd == p.fd; });
            if (it == handlers.end())
                continue; // unregistered meanwhile
            Linux::IEventHandler* handler = it->handler;
            handler->addRef();
            const auto start = Clock::now();
            handler->onFDIsSet(p.fd);
            longestCall = std::max(longestCall, Clock::now() - start);
            handler->release();
        }
        // Timers are checked every round, including rounds where poll only timed out.
        fireDueTimers();
    }
}

bool TestPlugFrame::pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    // Time advances in 10 ms pump steps, so the default 10000 ms gives 1000 checks plus a final
    // one after the last step.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (done())
            return true;
        pump(10);
    }
    return done();
}

ParentWindow::ParentWindow(int width, int height) {
    connection = xcb_connect(nullptr, nullptr);
    // On error, window stays 0 and isOpen reports false; the destructor still disconnects.
    if (xcb_connection_has_error(connection))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    root = screen->root;
    window = xcb_generate_id(connection);
    // The white background lets the parent's own undrawn area read as white.
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    xcb_map_window(connection, window);
    // The plug-in refers to this window through its own connection, so the window must exist on
    // the server first.
    sync();
}

void ParentWindow::sync() const {
    // Waiting for a get-input-focus reply makes this a round trip; the reply itself is discarded.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

ParentWindow::~ParentWindow() {
    if (connection != nullptr) {
        if (window != 0)
            xcb_destroy_window(connection, window);
        xcb_disconnect(connection);
    }
}

std::vector<xcb_window_t> ParentWindow::children() const {
    std::vector<xcb_window_t> list;
    // A null reply, for example for a window that no longer exists, gives an empty list.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (tree == nullptr)
        return list;
    const xcb_window_t* c = xcb_query_tree_children(tree);
    list.assign(c, c + xcb_query_tree_children_length(tree));
    std::free(tree);
    return list;
}

bool ParentWindow::isViewable(xcb_window_t w) const {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, w), nullptr);
    if (attributes == nullptr)
        return false;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

std::vector<std::uint32_t> ParentWindow::pixels(xcb_window_t w, int width, int height) const {
    std::vector<std::uint32_t> out;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), ~0u),
        nullptr);
    if (image == nullptr)
        return out;
    const int length = xcb_get_image_data_length(image);
    // Only depth-24 replies of exactly 4 bytes per pixel are decoded; anything else leaves the
    // result empty.
    if (image->depth == 24 && length == width * height * 4) {
        const uint8_t* data = xcb_get_image_data(image);
        for (int i = 0; i < width * height; ++i)
            out.push_back(static_cast<std::uint32_t>(data[4 * i + 2]) << 16 |
                          static_cast<std::uint32_t>(data[4 * i + 1]) << 8 | data[4 * i]);
    }
    std::free(image);
    return out;
}

bool ParentWindow::hasXEmbedInfo(xcb_window_t w) const {
    const char name[] = "_XEMBED_INFO";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (atom == nullptr)
        return false;
    const xcb_atom_t info = atom->atom;
    std::free(atom);
    xcb_get_property_reply_t* property =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, w, info, info, 0, 2), nullptr);
    if (property == nullptr)
        return false;
    bool ok = false;
    // The reply must hold exactly two 32-bit values (8 bytes): {0, 1} passes, {0, 1, …} or {0, 0}
    // do not.
    if (property->format == 32 && xcb_get_property_value_length(property) == 8) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(property));
        ok = values[0] == 0 && values[1] == 1;
    }
    std::free(property);
    return ok;
}

bool ParentWindow::click(int x, int y) const {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection, &xcb_test_id);
    if (ext == nullptr || !ext->present)
        return false;
    // The pointer is moved relative to root. The parent sits at (0, 0), so root and parent
    // coordinates agree.
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // This only flushes and does not wait, so the server may not have handled the click when this
    // returns.
    xcb_flush(connection);
    return true;
}

xcb_window_t ParentWindow::inputFocus() const {
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (focus == nullptr)
        return XCB_NONE;
    const xcb_window_t w = focus->focus;
    std::free(focus);
    return w;
}

void ParentWindow::setInputFocus(xcb_window_t w) const {
    // If w later stops being viewable, the focus reverts to the pointer's root.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    xcb_flush(connection);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // a round trip
}

} // namespace x11test
