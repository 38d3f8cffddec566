#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/gui/IPlatformRunLoop.h"
#include "platform/vst3/IRunLoop.h"

namespace Steinberg {
namespace Vst {

// The view toolkit's run loop on top of the host's Linux::IRunLoop: each
// toolkit timer becomes an ITimerHandler and each file descriptor an
// IEventHandler registered with the host. unregisterAll (and the destructor)
// take everything back, so nothing stays registered once an editor is
// removed. Main thread only, like the host's run loop.
class HostRunLoop : public VSTGUI::IPlatformRunLoop {
public:
    // Keeps a reference to the host's loop until destroyed.
    explicit HostRunLoop(Linux::IRunLoop* hostLoop);
    ~HostRunLoop() override;
    HostRunLoop(const HostRunLoop&) = delete;
    HostRunLoop& operator=(const HostRunLoop&) = delete;

    bool registerTimer(VSTGUI::IRunLoopTimer* timer, VSTGUI::uint32 milliseconds) override;
    void unregisterTimer(VSTGUI::IRunLoopTimer* timer) override;
    bool registerFileDescriptor(int fd, VSTGUI::IFileDescriptorHandler* handler) override;
    void unregisterFileDescriptor(VSTGUI::IFileDescriptorHandler* handler) override;

    void unregisterAll();
    // Timers and descriptors currently registered with the host.
    std::size_t registeredCount() const { return timers.size() + handlers.size(); }

private:
    class TimerHandler;
    class EventHandler;

    Linux::IRunLoop* hostLoop;
    std::vector<std::pair<VSTGUI::IRunLoopTimer*, TimerHandler*>> timers;
    std::vector<std::pair<VSTGUI::IFileDescriptorHandler*, EventHandler*>> handlers;
};

} // namespace Vst
} // namespace Steinberg
