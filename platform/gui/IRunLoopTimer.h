#pragma once

#include "platform/gui/CBaseObject.h"

namespace VSTGUI {

// A timer as a run loop sees it: something reference-counted to fire on
// each tick. Keeps the loops below the timer class that registers with them.
class IRunLoopTimer : public CBaseObject {
public:
    // Called by the run loop on the main thread.
    virtual void fire() = 0;

protected:
    ~IRunLoopTimer() override = default;
};

} // namespace VSTGUI
