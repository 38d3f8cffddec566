/*
 * Adapts the toolkit's timer and file-descriptor registrations to the host's Linux run loop. Each
 * registration creates a handler object, registers it with the host and records it paired with its
 * toolkit object. Unregistering removes the pair, unregisters the handler with the host and
 * detaches it, so a late host call does nothing. It then releases the handler. Registering a timer
 * or descriptor handler that is already listed replaces its old registration.
 */
#include "platform/vst3/HostRunLoop.h"

#include <algorithm>

#include "platform/gui/IRunLoopTimer.h"
#include "platform/gui/SharedPointer.h"
#include "platform/vst3/ImplementsInterfaces.h"

namespace Steinberg {
namespace Vst {

// Fires one toolkit timer; detached once unregistered, in case the host
// calls it late.
class HostRunLoop::TimerHandler : public ImplementsInterfaces<Linux::ITimerHandler> {
public:
    explicit TimerHandler(VSTGUI::IRunLoopTimer* timer) : timer(timer) {}
    void detach() { timer = nullptr; }

    void onTimer() override {
        // The timer's target may re-register or stop the timer, which lets go of this handler.
        addRef();
        if (timer != nullptr) {
            // Holds the timer for the length of fire(), even if the timer's target drops its own
            // hold on it.
            VSTGUI::SharedPointer<VSTGUI::IRunLoopTimer> keep(timer);
            try {
                keep->fire();
            } catch (...) {
                // Nothing may unwind into the host's loop.
            }
        }
        release();
    }

private:
    VSTGUI::IRunLoopTimer* timer;
};

class HostRunLoop::EventHandler : public ImplementsInterfaces<Linux::IEventHandler> {
public:
    explicit EventHandler(VSTGUI::IFileDescriptorHandler* handler) : handler(handler) {}
    void detach() { handler = nullptr; }

    void onFDIsSet(Linux::FileDescriptor fd) override {
        // Same guard as in onTimer: the handler may unregister its descriptor from inside the
        // callback.
        addRef();
        if (handler != nullptr) {
            try {
                handler->onFileDescriptorReady(fd);
            } catch (...) {
                // Nothing may unwind into the host's loop.
            }
        }
        release();
    }

private:
    VSTGUI::IFileDescriptorHandler* handler;
};

HostRunLoop::HostRunLoop(Linux::IRunLoop* hostLoop) : hostLoop(hostLoop) {
    if (hostLoop != nullptr)
        hostLoop->addRef();
}

HostRunLoop::~HostRunLoop() {
    unregisterAll();
    if (hostLoop != nullptr)
        hostLoop->release();
}

bool HostRunLoop::registerTimer(VSTGUI::IRunLoopTimer* timer, VSTGUI::uint32 milliseconds) {
    // A zero interval is refused before any handler is created.
    if (hostLoop == nullptr || timer == nullptr || milliseconds == 0)
        return false;
    // Only one handler exists per timer. For example, registerTimer(t, 10) followed by
    // registerTimer(t, 20) leaves a single entry firing every 20 ms.
    unregisterTimer(timer);
    auto* handler = new TimerHandler(timer);
    if (hostLoop->registerTimer(handler, milliseconds) != kResultOk) {
        // The host refused the handler, so it is released and nothing is recorded.
        handler->release();
        return false;
    }
    timers.emplace_back(timer, handler);
    return true;
}

void HostRunLoop::unregisterTimer(VSTGUI::IRunLoopTimer* timer) {
    const auto it = std::find_if(timers.begin(), timers.end(), [timer](const auto& e) { return e.first == timer; });
    if (it == timers.end())
        return;
    TimerHandler* handler = it->second;
    timers.erase(it);
    // hostLoop is non-null here, because entries are added only after a host registration, which
    // requires it.
    hostLoop->unregisterTimer(handler);
    // After detach, a late host call to onTimer skips fire().
    handler->detach();
    handler->release();
}

bool HostRunLoop::registerFileDescriptor(int fd, VSTGUI::IFileDescriptorHandler* handler) {
    if (hostLoop == nullptr || handler == nullptr || fd < 0)
        return false;
    // Entries are keyed by handler: registering the same handler with a new fd moves it there.
    unregisterFileDescriptor(handler);
    auto* eventHandler = new EventHandler(handler);
    if (hostLoop->registerEventHandler(eventHandler, fd) != kResultOk) {
        eventHandler->release();
        return false;
    }
    handlers.emplace_back(handler, eventHandler);
    return true;
}

void HostRunLoop::unregisterFileDescriptor(VSTGUI::IFileDescriptorHandler* handler) {
    const auto it =
        std::find_if(handlers.begin(), handlers.end(), [handler](const auto& e) { return e.first == handler; });
    if (it == handlers.end())
        return;
    EventHandler* eventHandler = it->second;
    handlers.erase(it);
    hostLoop->unregisterEventHandler(eventHandler);
    eventHandler->detach();
    eventHandler->release();
}

void HostRunLoop::unregisterAll() {
    // Each pass removes the last entry through unregisterTimer, which erases it, so the loop ends
    // once the list is empty.
    while (!timers.empty())
        unregisterTimer(timers.back().first);
    while (!handlers.empty())
        unregisterFileDescriptor(handlers.back().first);
}

} // namespace Vst
} // namespace Steinberg
