#pragma once

#include <sys/resource.h>

// While it lives, no file may grow beyond `bytes`: writes past the limit
// fail (EFBIG) whoever runs the test, root included, as on a full disk.
// SIGXFSZ is ignored meanwhile so the failing write returns instead of
// ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return active; }

private:
    struct rlimit saved {};
    void (*previousHandler)(int) = nullptr;
    bool active = false;
};
