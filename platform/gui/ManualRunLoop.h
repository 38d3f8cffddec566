#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gui/IPlatformRunLoop.h"

namespace VSTGUI {

// A run loop whose clock moves only when asked: the default loop of timers
// and of offscreen frames, so tests decide when timers fire. File
// descriptors are kept but never polled. Main thread only.
class ManualRunLoop : public IPlatformRunLoop {
public:
    // The process's loop for timers that were given no other.
    static ManualRunLoop& instance();

    bool registerTimer(IRunLoopTimer* timer, uint32 milliseconds) override;
    void unregisterTimer(IRunLoopTimer* timer) override;
    bool registerFileDescriptor(int fd, IFileDescriptorHandler* handler) override;
    void unregisterFileDescriptor(IFileDescriptorHandler* handler) override;

    // Moves the clock on by `milliseconds`, firing every timer that falls
    // due on the way, in time order (a timer due several times fires as often).
    void advance(uint32 milliseconds);
    std::uint64_t now() const { return clock; }
    bool isTimerRegistered(const IRunLoopTimer* timer) const;
    // The interval a timer is registered with, 0 when it is not.
    uint32 intervalOf(const IRunLoopTimer* timer) const;
    std::size_t timerCount() const { return timers.size(); }
    std::size_t fileDescriptorCount() const { return handlers.size(); }

private:
    struct Entry {
        IRunLoopTimer* timer;
        uint32 interval;
        std::uint64_t due;
    };
    std::vector<Entry> timers;
    std::vector<IFileDescriptorHandler*> handlers;
    std::uint64_t clock = 0;
};

} // namespace VSTGUI
