#pragma once

#include <cstdio>
#include <string>

namespace quorvex::tools::test {

// An anonymous temporary file that stands in for stdout or stderr and gives
// back what was written to it; closed when the object goes away.
class CapturedFile {
public:
    CapturedFile();
    ~CapturedFile();
    CapturedFile(const CapturedFile&) = delete;
    CapturedFile& operator=(const CapturedFile&) = delete;

    std::FILE* get() const { return file; }
    // Everything written so far.
    std::string text() const;

private:
    std::FILE* file;
};

} // namespace quorvex::tools::test
