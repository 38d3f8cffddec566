#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/core/Types.h"

namespace qel::ui {

// One control of an editor panel, as the UI description declares it.
//
// Everything but value/pending/serial/lock is fixed once the description has
// been read. For a UI-only control (the meters) the editors hand values from
// the controller to their timers through the pending-value operations; those
// are the only members that may be touched from more than one thread.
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

    // Any thread. Stores the value under the spin lock and raises the flag.
    void setPendingValue(float newValue);
    // Any thread. The flag alone (atomic load), no lock taken.
    bool hasPendingValue() const;
    // Any thread. Reads the value under the spin lock.
    float getPendingValue();
    // Any thread. Lowers the flag (atomic store).
    void clearPendingValue();
    // Any thread. Under the spin lock: when the flag is raised, copies the
    // value into `out`, lowers the flag and answers true; otherwise false.
    // Taking both in one hold means a value set meanwhile is never lost.
    bool takePendingValue(float& out);
    // Any thread; for one of several takers, each with its own `seen`
    // (0 before its first take). Under the spin lock: when a value has been
    // stored since this taker's last take, copies the latest into `out`,
    // sets `seen` to its serial number and answers true; otherwise false.
    // The pending flag is not touched.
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
    float value = 0.0f;             // Value as read; later the last pending value
    bool uiOnly = false;
    bool readOnly = false;
    std::atomic<bool> pending{false};
    // Serial number of the last value stored, 0 before the first.
    std::atomic<std::uint64_t> serial{0};
    // Spin lock over value, pending and serial. Held only for one float and one flag,
    // so neither side ever waits for more than a few instructions of the other.
    std::atomic<bool> lock{false};

private:
    bool tryLock();
    void acquireLock();
    void releaseLock();
};

} // namespace qel::ui
