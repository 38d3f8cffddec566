#pragma once

#include "platform/vst3/EditorView.h"

class QelVst3Controller;

// The framework's editor view, bound to its controller (which it keeps alive
// until it is destroyed). While attached to a host window the controller
// lists it and hands it every parameter value the host sends
// (setControlValue), the meter values included.
//
// This view builds no window: it accepts no platform type, so a host never
// attaches it and setControlValue has nothing to show.
//
// Threading: main thread, like the controller.
class QelVst3Editor : public Steinberg::Vst::EditorView {
public:
    explicit QelVst3Editor(QelVst3Controller* controller);

    // A value the controller received for the parameter `id`. Values that
    // arrive while no window is open are not kept.
    virtual void setControlValue(Steinberg::int32 id, double value);

protected:
    ~QelVst3Editor() override;
};
