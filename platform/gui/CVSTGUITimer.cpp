/*
 * Implements a timer that registers itself with a run loop and, when fired while running, sends
 * kMsgTimer to its target through notify. With no run loop set, it uses the ManualRunLoop
 * instance. The running flag follows registration, so repeated starts or stops do nothing more,
 * and the destructor unregisters the timer.
 */
#include "platform/gui/CVSTGUITimer.h"

#include <cstring>

#include "platform/gui/ManualRunLoop.h"

namespace VSTGUI {

const IdStringPtr CVSTGUITimer::kMsgTimer = "timer fired";

// Compares string contents rather than pointers, so any copy of the message text also matches.
bool CVSTGUITimer::isTimerMessage(IdStringPtr message) {
    return message != nullptr && std::strcmp(message, kMsgTimer) == 0;
}

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, uint32 fireTime, bool doStart) : target(target), fireTime(fireTime) {
    if (doStart)
        start();
}

CVSTGUITimer::~CVSTGUITimer() { stop(); }

IPlatformRunLoop* CVSTGUITimer::getRunLoop() const {
    return runLoop != nullptr ? runLoop : &ManualRunLoop::instance();
}

bool CVSTGUITimer::start() {
    if (running)
        return true;
    // A failed registration leaves the timer stopped.
    running = getRunLoop()->registerTimer(this, fireTime);
    return running;
}

bool CVSTGUITimer::stop() {
    if (!running)
        return false;
    getRunLoop()->unregisterTimer(this);
    running = false;
    return true;
}

bool CVSTGUITimer::setFireTime(uint32 newFireTime) {
    // A zero fire time is rejected and the old one is kept.
    if (newFireTime == 0)
        return false;
    fireTime = newFireTime;
    // A running timer is registered again with the new interval; if that fails it counts as
    // stopped.
    if (running)
        running = getRunLoop()->registerTimer(this, fireTime);
    return true;
}

void CVSTGUITimer::setRunLoop(IPlatformRunLoop* loop) {
    const bool wasRunning = running;
    // Unregisters from the old loop before switching, then restarts on the new loop only if it was
    // running.
    stop();
    runLoop = loop;
    if (wasRunning)
        start();
}

void CVSTGUITimer::fire() {
    // A fire after stop, or with no target, does nothing.
    if (running && target != nullptr)
        target->notify(this, kMsgTimer);
}

bool CVSTGUITimer::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CVSTGUITimer") == 0) || CBaseObject::isTypeOf(type);
}

} // namespace VSTGUI
