#pragma once

#include <stdexcept>
#include <string>

namespace quorvex::tools {

// A failure the command reports as one line on stderr before exiting non-zero:
// a file that cannot be read or written, a bundle that does not load, a
// parameter the plug-in does not publish.
class RenderError : public std::runtime_error {
public:
    explicit RenderError(const std::string& message);
};

// A path or name as the messages show it: in double quotes.
std::string inQuotes(const std::string& text);

} // namespace quorvex::tools
