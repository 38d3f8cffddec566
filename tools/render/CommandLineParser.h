#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/RenderOptions.h"

namespace quorvex::tools {

// Reads quorvex-render's arguments:
//   [--plugin BUNDLE] [--set NAME=VALUE]... [--block-size N] [--plot FILE.png] IN OUT
// Options also take the "--option=value" form; "--" ends the options.
class CommandLineParser {
public:
    static constexpr int maxBlockSize = 65536;

    // The arguments without the program name. Throws UsageError with a
    // one-line message for anything it cannot accept.
    static RenderOptions parse(const std::vector<std::string>& arguments);

    static std::string usage();

    // One "--set" argument, NAME=VALUE with VALUE a number from 0 to 1;
    // UsageError otherwise.
    static RenderOptions::Setting parseSetting(const std::string& text);

    // An option word as both tools read it: "--name=value" carries its
    // value, "--name" or "-n" takes the next argument.
    struct Option {
        std::string name;
        std::optional<std::string> inlineValue;
    };
    static Option splitOption(const std::string& argument);
    // The option's value: its inline one, or the argument after index `i`,
    // which `i` then moves to; UsageError "NAME needs a value" when there is none.
    static std::string valueOf(const Option& option, const std::vector<std::string>& arguments, std::size_t& i);
};

} // namespace quorvex::tools
