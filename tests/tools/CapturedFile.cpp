/*
 * Backs CapturedFile with std::tmpfile and throws when none can be made. text() rewinds and reads
 * every byte, so each call returns all output written so far.
 */
#include "tests/tools/CapturedFile.h"

#include <stdexcept>

namespace quorvex::tools::test {

CapturedFile::CapturedFile() : file(std::tmpfile()) {
    if (file == nullptr) throw std::runtime_error("cannot make a temporary file");
}

CapturedFile::~CapturedFile() { std::fclose(file); }

std::string CapturedFile::text() const {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

} // namespace quorvex::tools::test
