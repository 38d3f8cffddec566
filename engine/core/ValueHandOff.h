#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace qel {

// Carries a value from writer threads to a reader that never waits for it:
// the audio thread, or an editor's timer. The latest value wins: every store
// replaces the one before, and the changed flag tells the reader that there is
// something it has not taken yet. Several readers may each take every latest
// value instead: every store also numbers the value, and each reader keeps the
// number of the last value it took (the serial take); the changed flag is then
// left alone.
//
// The lock guards the value together with whatever its owner keeps beside it
// (a control's converted target values, the driver's running block): writers
// hold it for one store through Write, waiting (with sched_yield) while it is
// held; the reader only ever tries it (tryLock, TryHold, tryTake) and, finding
// it held, leaves the value for its next turn. post stores without the lock,
// for a writer that must not wait either; it marks the value as posted so that
// the lock's next holder can finish what the store skipped (takePosted).
//
// load, getSerial, isChanged and isLocked read one atomic each and take no
// lock. Every flag, the serial number and the value are sequentially
// consistent atomics, so whoever takes the lock sees everything its last holder
// wrote.
template <typename T>
class ValueHandOff {
    static_assert(std::is_trivially_copyable_v<T>, "ValueHandOff carries plain values");

public:
    explicit ValueHandOff(T initial = T{}) : value(initial) {}
    ValueHandOff(const ValueHandOff&) = delete;
    ValueHandOff& operator=(const ValueHandOff&) = delete;

    // The writer's hold of the lock for one scope: the constructor waits for
    // the lock, every way out of the scope releases it.
    class Write {
    public:
        explicit Write(ValueHandOff& slot) : slot(slot) {
            while (slot.lock.exchange(true)) sched_yield();
        }
        ~Write() { slot.unlock(); }
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;

        // Stores and numbers the value; a value posted before it is superseded.
        void store(T newValue) {
            slot.posted.store(false);
            slot.value.store(newValue);
            slot.serial.fetch_add(1);
        }

    private:
        ValueHandOff& slot;
    };

    // The reader's hold for one scope, taken only when the lock is free at
    // construction; released on every way out when it was taken.
    class TryHold {
    public:
        explicit TryHold(ValueHandOff& slot) : slot(slot), held(!slot.tryLock()) {}
        ~TryHold() {
            if (held) slot.unlock();
        }
        TryHold(const TryHold&) = delete;
        TryHold& operator=(const TryHold&) = delete;

        bool isHeld() const { return held; }

    private:
        ValueHandOff& slot;
        const bool held;
    };

    T load() const { return value.load(); }
    // The number of the last value stored or posted; 0 before the first.
    std::uint64_t getSerial() const { return serial.load(); }

    // Writer: stores the value and raises the changed flag, under the lock.
    void set(T newValue) {
        Write write(*this);
        write.store(newValue);
        markChanged();
    }

    // Any thread, never waits: stores and numbers the value, marks it posted
    // and raises the changed flag. The number and the marks go up after the
    // value, so whoever sees them sees at least this value.
    void post(T newValue) {
        value.store(newValue);
        serial.fetch_add(1);
        posted.store(true);
        changed.store(true);
    }
    // The lock's holder: whether a value was posted since the last store or
    // take, lowering the mark.
    bool takePosted() { return posted.exchange(false); }

    // Reader, never waits: when the changed flag is up and the lock free,
    // copies the value into out, lowers the flag and answers true; otherwise
    // answers false and changes nothing. A value stored meanwhile raises the
    // flag again and is taken next time.
    bool tryTake(T& out) {
        if (!isChanged()) return false;
        TryHold hold(*this);
        if (!hold.isHeld()) return false;
        clearChanged();
        out = load();
        return true;
    }

    // One of several readers, each with its own `seen` (0 before its first
    // take), never waits: when a value was stored since this reader's last
    // take and the lock is free, copies the latest into out, sets seen to its
    // number and answers true; otherwise answers false and changes nothing.
    // The changed flag is not touched.
    bool tryTake(T& out, std::uint64_t& seen) {
        if (getSerial() == seen) return false;
        TryHold hold(*this);
        if (!hold.isHeld()) return false;
        // The number before the value: a post between the two reads hands
        // its value over twice, but never lets it be skipped.
        seen = getSerial();
        out = load();
        return true;
    }

    // Sets the lock flag and returns its previous state: false, the caller
    // now holds the lock; true, somebody else holds it, and it is left set.
    bool tryLock() { return lock.exchange(true); }
    void unlock() { lock.store(false); }
    bool isLocked() const { return lock.load(); }

    bool isChanged() const { return changed.load(); }
    void markChanged() { changed.store(true); }
    void clearChanged() { changed.store(false); }

private:
    std::atomic<T> value;
    std::atomic<std::uint64_t> serial{0};
    std::atomic<bool> changed{false};
    std::atomic<bool> posted{false};
    std::atomic<bool> lock{false};
};

} // namespace qel
