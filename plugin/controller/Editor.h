#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "plugin/controller/QelVst3Editor.h"

// The product's editor window: the framework window with the channels
// linked on screen, the version tooltip and the preset strip.
//
// Linking: moving the mode switch to one of its linked positions (mono and
// linked stereo, read as the processor reads them: ControlValueTransforms::
// isLinked) sets `linked`, copies
// every left control's value to its right partner and sends each changed
// partner to the host; from then on every edit of a paired control moves
// its partner too, until the switch goes back to the middle (dual). Only
// this editor's own mode edits set or clear the flag, so an editor opened
// on a linked plug-in does not mirror until the switch is moved. The timer
// runs every 2 ms while linked and every 20 ms otherwise once the switch has
// been used (50 ms before).
//
// Every value the editor sets on a partner reaches the host as a whole
// gesture (beginEdit, performEdit, endEdit) and never comes back into
// valueChanged, so mirroring does not chain.
//
// A preset is applied as one whole: its "Mode" first (which sets or clears
// `linked` and the timer, and copies nothing, since the preset's own values
// follow), then every other value as the preset gives it, with no mirroring
// between them. The host receives the mode's edit first, so each value
// reaches the processor in the mode the preset was saved in.
class Editor : public QelVst3Editor {
public:
    static constexpr int32 linkedTimerPeriod = 2;
    static constexpr int32 unlinkedTimerPeriod = 20;

    explicit Editor(QelEditorController* controller);

    void valueChanged(VSTGUI::CControl* control) override;
    VSTGUI::CView* createPresetsManager() override;
    void applyValues(const std::vector<float>& values) override;
    std::shared_ptr<Tooltip> createVersionTooltip() override;

    bool isLinked() const { return linked.load(); }

protected:
    ~Editor() override;

private:
    void linkChannels(VSTGUI::CControl* control);
    // The view of the UI control named `name`; null when the control has
    // none. Throws QELException for a name no UI control has.
    VSTGUI::CControl* linkedView(const std::string& name) const;
    void copyValue(VSTGUI::CControl* from, VSTGUI::CControl* to);

    std::atomic<bool> linked{false};
    // applyValues is running (main thread).
    bool applyingWhole = false;
};
