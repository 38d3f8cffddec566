/*
 * Implements the control's cross-thread value hand-off. A spin lock made of one atomic flag guards
 * the value. The pending flag and the serial number are atomics, which the take methods first
 * check without the lock and then check again under it.
 */
#include "engine/core/UIControl.h"

#include <thread>

namespace qel::ui {

UIControl::UIControl(const std::string& name, float value, bool uiOnly, bool readOnly)
    : name(name), value(value), uiOnly(uiOnly), readOnly(readOnly) {}

UIControl::~UIControl() = default;

bool UIControl::tryLock() { return !lock.exchange(true, std::memory_order_acquire); }

void UIControl::acquireLock() {
    // Yields between attempts instead of spinning hot, so a writer on another thread gets time to
    // finish its short hold.
    while (!tryLock()) {
        std::this_thread::yield();
    }
}

void UIControl::releaseLock() { lock.store(false, std::memory_order_release); }

void UIControl::setPendingValue(float newValue) {
    acquireLock();
    value = newValue;
    serial.fetch_add(1);
    pending.store(true);
    releaseLock();
}

bool UIControl::hasPendingValue() const { return pending.load(); }

float UIControl::getPendingValue() {
    acquireLock();
    const float result = value;
    releaseLock();
    return result;
}

void UIControl::clearPendingValue() { pending.store(false); }

bool UIControl::takePendingValue(float& out) {
    // This lock-free check lets the common case of nothing pending return without touching the
    // lock. The flag is read again under the lock because another taker may have lowered it in
    // between.
    if (!pending.load()) return false;
    acquireLock();
    const bool taken = pending.load();
    if (taken) {
        out = value;
        pending.store(false);
    }
    releaseLock();
    return taken;
}

bool UIControl::takePendingValue(float& out, std::uint64_t& seen) {
    // Same pattern with the serial number; `latest` is read under the lock, so `seen` always
    // matches the value copied.
    if (serial.load() == seen) return false;
    acquireLock();
    const std::uint64_t latest = serial.load();
    const bool taken = latest != seen;
    if (taken) {
        out = value;
        seen = latest;
    }
    releaseLock();
    return taken;
}

} // namespace qel::ui
