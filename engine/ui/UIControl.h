#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Types.h"
#include "engine/core/ValueHandOff.h"

namespace qel::ui {

// One control of an editor panel, as the UI description declares it.
//
// Everything but value is fixed once the description has been read. For a
// UI-only control (the meters) the editors hand values from the controller to
// their timers through the pending-value operations; value, a ValueHandOff
// whose changed flag is the pending flag, is the only member that may be
// touched from more than one thread. Storing a value holds its lock, waiting
// only while another writer holds it; taking one never waits: a taker that
// finds the lock held leaves the value for its next turn.
//
// Several editors may show one control: each keeps the serial number of the
// last value it took, so one editor's timer taking a value leaves it pending
// for the others.
class UIControl {
public:
    UIControl(const std::string& name, float value, bool uiOnly, bool readOnly);
    virtual ~UIControl();

    UIControl(const UIControl&) = delete;
    UIControl& operator=(const UIControl&) = delete;

    // Any thread. Stores and numbers the value and raises the pending flag,
    // under the lock.
    void setPendingValue(float newValue);
    // Any thread. The flag alone (atomic load), no lock taken.
    bool hasPendingValue() const;
    // Any thread. The last value stored (atomic load), no lock taken.
    float getPendingValue() const;
    // Any thread. Lowers the flag (atomic store).
    void clearPendingValue();
    // Any thread, never waits. When the flag is raised and the lock free,
    // copies the value into `out`, lowers the flag and answers true;
    // otherwise false. Taking both in one hold means a value set meanwhile
    // is never lost.
    bool takePendingValue(float& out);
    // Any thread, never waits; for one of several takers, each with its own
    // `seen` (0 before its first take). When a value has been stored since
    // this taker's last take and the lock is free, copies the latest into
    // `out`, sets `seen` to its serial number and answers true; otherwise
    // false. The pending flag is not touched.
    bool takePendingValue(float& out, std::uint64_t& seen);

    std::string controlType;        // UIControlType: the kind of view the editor makes
    std::string image;              // Image: bitmap resource name
    int x = 0;                      // geometry in pixels; 0 when the description leaves it out
    int y = 0;
    int width = 0;
    int height = 0;
    int numberOfImages = -1;        // NumberOfImages, -1 when absent
    double heightOfOneImage = -1.0; // HeightOfOneImage, -1 when absent
    PropertyMap properties;         // every attribute of Properties, typed ones included
    int id = -1;                    // index within the panel's control list
    std::string name;
    // Value as read; for a UI-only control later the last pending value. Its
    // changed flag is the pending flag, its serial number counts the pending
    // values stored (0 before the first).
    ValueHandOff<float> value;
    bool uiOnly = false;
    bool readOnly = false;
};

} // namespace qel::ui
