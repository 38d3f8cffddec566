#pragma once

#include <string>

namespace VSTGUI {

// `path` with "." and `extension` appended when its last component (what
// follows the last of `separators`) has no dot; otherwise unchanged.
std::string withExtensionIfNone(const std::string& path, const std::string& extension, const char* separators = "/");

// True when something exists at `path`, and also when its state cannot be
// read: such a file is not replaced unasked.
bool pathMayExist(const std::string& path);

} // namespace VSTGUI
