#include "tests/tools/TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace quorvex::tools::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-tools-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    root = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace quorvex::tools::test
