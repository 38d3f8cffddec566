/*
 * A run loop driven by hand: its clock moves only in advance(), which fires due timers in order of
 * due time. File descriptor handlers are only recorded and are never called from this code.
 */
#include "platform/gui/ManualRunLoop.h"

#include <algorithm>

#include "platform/gui/IRunLoopTimer.h"
#include "platform/gui/SharedPointer.h"

namespace VSTGUI {

ManualRunLoop& ManualRunLoop::instance() {
    static ManualRunLoop loop;
    return loop;
}

// Registering again replaces the entry, first due one interval from now; a zero interval is
// refused because advance() would fire it endlessly.
bool ManualRunLoop::registerTimer(IRunLoopTimer* timer, uint32 milliseconds) {
    if (timer == nullptr || milliseconds == 0)
        return false;
    unregisterTimer(timer);
    timers.push_back({timer, milliseconds, clock + milliseconds});
    return true;
}

void ManualRunLoop::unregisterTimer(IRunLoopTimer* timer) {
    std::erase_if(timers, [timer](const Entry& e) { return e.timer == timer; });
}

bool ManualRunLoop::registerFileDescriptor(int, IFileDescriptorHandler* handler) {
    if (handler == nullptr)
        return false;
    handlers.push_back(handler);
    return true;
}

void ManualRunLoop::unregisterFileDescriptor(IFileDescriptorHandler* handler) { std::erase(handlers, handler); }

bool ManualRunLoop::isTimerRegistered(const IRunLoopTimer* timer) const { return intervalOf(timer) != 0; }

uint32 ManualRunLoop::intervalOf(const IRunLoopTimer* timer) const {
    for (const Entry& e : timers)
        if (e.timer == timer)
            return e.interval;
    return 0;
}

// From clock 0, a 30 ms timer and advance(100) fire at 30, 60 and 90, leaving the clock at 100 and
// the next due time at 120. The earliest entry is looked up afresh each time because firing may
// change the list.
void ManualRunLoop::advance(uint32 milliseconds) {
    const uint64_t end = clock + milliseconds;
    for (;;) {
        // The earliest due timer; timers may (un)register others while firing.
        auto next = std::min_element(timers.begin(), timers.end(),
                                     [](const Entry& a, const Entry& b) { return a.due < b.due; });
        if (next == timers.end() || next->due > end)
            break;
        clock = next->due;
        // The due time moves before fire() because firing may erase this entry.
        next->due += next->interval;
        SharedPointer<IRunLoopTimer> timer(next->timer);
        timer->fire();
    }
    clock = end;
}

} // namespace VSTGUI
