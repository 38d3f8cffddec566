#pragma once

#include <cstddef>
#include <functional>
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
    // Adds one "--set" argument to `settings`: a name set twice keeps its
    // first place and takes the last value.
    static void addSetting(std::vector<RenderOptions::Setting>& settings, const std::string& text);

    // A command line as every tool reads it: "--" ends the options; a word
    // after it, or one that does not start with "-" (a lone "-" too), is a
    // file; "-h" and "--help" ask for the usage text; each option of
    // `optionNames` goes to `take` with its value; any other is an unknown
    // option (UsageError).
    struct Words {
        std::vector<std::string> files; // in command-line order
        bool help = false;
    };
    using TakeOption = std::function<void(const std::string& name, const std::string& value)>;
    static Words read(const std::vector<std::string>& arguments, const std::vector<std::string>& optionNames,
                      const TakeOption& take);
    // The one file of a tool that writes one (OUT); UsageError for none or more.
    static std::string onlyOutput(const Words& words);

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
