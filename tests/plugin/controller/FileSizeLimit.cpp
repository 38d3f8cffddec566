/*
 * Lowers the soft file-size limit while the object lives, ignoring SIGXFSZ, and restores the saved
 * limit and handler on destruction.
 */
#include "FileSizeLimit.h"

#include <signal.h>

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
    struct rlimit limited = saved;
    // Only the soft limit changes; the hard limit stays as saved.
    limited.rlim_cur = bytes;
    previousHandler = signal(SIGXFSZ, SIG_IGN);
    active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (active) setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
}
