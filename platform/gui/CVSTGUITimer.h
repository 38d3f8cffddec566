#pragma once

#include "platform/gui/IRunLoopTimer.h"

namespace VSTGUI {

class IPlatformRunLoop;

// A repeating timer that sends kMsgTimer to its target's notify() on the
// main thread, through a run loop (the process's ManualRunLoop unless
// another is set). The target is not owned and must outlive the timer's run.
class CVSTGUITimer : public IRunLoopTimer {
public:
    // The message of a tick; compare by text (isTimerMessage), not by address.
    static const IdStringPtr kMsgTimer;
    static bool isTimerMessage(IdStringPtr message);

    explicit CVSTGUITimer(CBaseObject* target, uint32 fireTime = 100, bool doStart = false);

    bool start();
    bool stop();
    bool isRunning() const { return running; }
    // Takes effect at once on a running timer.
    bool setFireTime(uint32 newFireTime);
    uint32 getFireTime() const { return fireTime; }
    // A running timer moves to the new loop. Null returns to the default.
    void setRunLoop(IPlatformRunLoop* loop);
    IPlatformRunLoop* getRunLoop() const;

    void fire() override;

    bool isTypeOf(IdStringPtr type) const override;

protected:
    ~CVSTGUITimer() override;

private:
    CBaseObject* target;
    uint32 fireTime;
    IPlatformRunLoop* runLoop = nullptr;
    bool running = false;
};

} // namespace VSTGUI
