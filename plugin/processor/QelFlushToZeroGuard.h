#pragma once

#include <cstdint>

// Switches the SSE unit to flush-to-zero and denormals-are-zero for the
// lifetime of the object and puts back the exact control word it found when
// it goes out of scope, whichever way the scope is left (return or
// exception). The host owns the thread's floating-point mode; we only borrow
// it for the duration of one call.
//
// Threading: affects only the calling thread; construct and destroy on the
// same thread. Never allocates, so it is safe on the audio thread.
class QelFlushToZeroGuard {
public:
    // MXCSR bits: flush-to-zero (15) and denormals-are-zero (6).
    static constexpr uint32_t FlushToZeroBit = 0x8000u;
    static constexpr uint32_t DenormalsAreZeroBit = 0x0040u;

    QelFlushToZeroGuard();
    ~QelFlushToZeroGuard();

    QelFlushToZeroGuard(const QelFlushToZeroGuard&) = delete;
    QelFlushToZeroGuard& operator=(const QelFlushToZeroGuard&) = delete;

    // The control word that the destructor restores.
    uint32_t getSavedMode() const { return savedMode; }

    // The calling thread's current control word (0 where there is none).
    static uint32_t currentMode();
    // Replaces the calling thread's control word (no-op where there is none).
    static void setMode(uint32_t mode);

private:
    uint32_t savedMode;
};

