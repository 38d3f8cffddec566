/*
 * Reads and writes MXCSR only where SSE or x86-64 is targeted; elsewhere the mode reads as 0 and
 * writes do nothing.
 */
#include "plugin/processor/QelFlushToZeroGuard.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QEL_HAS_MXCSR 1
#else
#define QEL_HAS_MXCSR 0
#endif

uint32_t QelFlushToZeroGuard::currentMode() {
#if QEL_HAS_MXCSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

void QelFlushToZeroGuard::setMode([[maybe_unused]] uint32_t mode) {
#if QEL_HAS_MXCSR
    _mm_setcsr(mode);
#endif
}

QelFlushToZeroGuard::QelFlushToZeroGuard() : savedMode(currentMode()) {
    // The OR keeps the host's rounding mode and exception masks; only the two bits are set.
    setMode(savedMode | FlushToZeroBit | DenormalsAreZeroBit);
}

QelFlushToZeroGuard::~QelFlushToZeroGuard() { setMode(savedMode); }

