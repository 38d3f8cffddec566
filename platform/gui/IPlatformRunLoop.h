#pragma once

#include "platform/gui/GuiTypes.h"

namespace VSTGUI {

class IRunLoopTimer;

// Told when a file descriptor registered with a run loop is ready.
class IFileDescriptorHandler {
public:
    virtual void onFileDescriptorReady(int fd) = 0;

protected:
    ~IFileDescriptorHandler() = default;
};

// The main-thread loop that timers and windows run on: the host's run loop
// inside a plug-in, a ManualRunLoop offscreen. Everything it calls back runs
// on the main thread; nothing here starts a thread.
class IPlatformRunLoop {
public:
    virtual ~IPlatformRunLoop() = default;

    // Fires timer->fire() every `milliseconds` until unregistered. A timer
    // registered again takes the new interval. False when refused.
    virtual bool registerTimer(IRunLoopTimer* timer, uint32 milliseconds) = 0;
    virtual void unregisterTimer(IRunLoopTimer* timer) = 0;
    // Calls handler->onFileDescriptorReady(fd) whenever fd can be read.
    virtual bool registerFileDescriptor(int fd, IFileDescriptorHandler* handler) = 0;
    virtual void unregisterFileDescriptor(IFileDescriptorHandler* handler) = 0;
};

} // namespace VSTGUI
