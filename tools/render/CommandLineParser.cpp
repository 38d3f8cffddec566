/*
 * Turns quorvex-render's argument list into RenderOptions. read walks the arguments once: a word
 * not starting with '-' (or a lone '-', or anything after "--") is a file, -h or --help sets a
 * flag, and each listed option gets its value inline after '=' or from the next argument before it
 * is handed to the take callback. parse supplies a callback that checks and stores each option,
 * then wants exactly two file words unless help was asked for. Every failure throws UsageError
 * with a one-line message.
 */
#include "tools/render/CommandLineParser.h"

#include <algorithm>
#include <optional>

#include "engine/core/Util.h"
#include "tools/render/NumberText.h"
#include "tools/render/UsageError.h"

namespace quorvex::tools {

namespace {

// Text that is not a whole number and a number outside 1..maxBlockSize give the same message,
// quoting the text as typed.
int parseBlockSize(const std::string& text) {
    const std::optional<int> value = NumberText::toInt(text);
    if (!value || *value < 1 || *value > CommandLineParser::maxBlockSize)
        throw UsageError("block size must be a whole number from 1 to " +
                         qel::toString(CommandLineParser::maxBlockSize) + ", got \"" + text + "\"");
    return *value;
}

} // namespace

RenderOptions::Setting CommandLineParser::parseSetting(const std::string& text) {
    // Only the first '=' splits, so the name cannot hold one: "Drive=0.5" gives name Drive and
    // value 0.5, and "=0.5" is refused for having no name.
    const auto equals = text.find('=');
    if (equals == std::string::npos) throw UsageError("--set expects NAME=VALUE, got \"" + text + "\"");
    RenderOptions::Setting setting;
    setting.name = text.substr(0, equals);
    const std::string valueText = text.substr(equals + 1);
    if (setting.name.empty()) throw UsageError("--set \"" + text + "\" has no parameter name");
    const std::optional<double> value = NumberText::toDouble(valueText);
    if (!value) throw UsageError("value of " + setting.name + " is not a number: \"" + valueText + "\"");
    // Parameter values are normalised, so "Drive=1.5" is refused here rather than being passed to
    // the plug-in.
    if (*value < 0.0 || *value > 1.0)
        throw UsageError("value of " + setting.name + " must be between 0 and 1 (normalised), got " + valueText);
    setting.value = *value;
    return setting;
}

CommandLineParser::Option CommandLineParser::splitOption(const std::string& argument) {
    const auto equals = argument.find('=');
    // Only a "--" option is split: "--block-size=256" gives name --block-size and value 256, while
    // "-x=1" stays whole and then fails the name lookup.
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos) return {argument, std::nullopt};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

std::string CommandLineParser::valueOf(const Option& option, const std::vector<std::string>& arguments, std::size_t& i) {
    if (option.inlineValue) return *option.inlineValue;
    // With no inline value, the next argument is taken and the caller's index moves past it, so
    // read does not see it as a file; an option given last with nothing after it throws.
    if (i + 1 >= arguments.size()) throw UsageError(option.name + " needs a value");
    return arguments[++i];
}

void CommandLineParser::addSetting(std::vector<RenderOptions::Setting>& settings, const std::string& text) {
    const RenderOptions::Setting setting = parseSetting(text);
    auto same = std::find_if(settings.begin(), settings.end(),
                             [&](const RenderOptions::Setting& s) { return s.name == setting.name; });
    // A repeated name replaces the earlier value where it stands: "--set A=0.1 --set A=0.3" leaves
    // one A at 0.3.
    if (same != settings.end())
        same->value = setting.value;
    else
        settings.push_back(setting);
}

CommandLineParser::Words CommandLineParser::read(const std::vector<std::string>& arguments,
                                                 const std::vector<std::string>& optionNames, const TakeOption& take) {
    Words words;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" count as file words too.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            words.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            words.help = true;
            continue;
        }
        const Option option = splitOption(argument);
        // The name is checked before valueOf runs, so an unknown option never takes the next
        // argument.
        if (std::find(optionNames.begin(), optionNames.end(), option.name) == optionNames.end())
            throw UsageError("unknown option " + option.name);
        take(option.name, valueOf(option, arguments, i));
    }
    return words;
}

// Requires exactly one file word and returns it.
std::string CommandLineParser::onlyOutput(const Words& words) {
    if (words.files.empty()) throw UsageError("expected an output file");
    if (words.files.size() > 1) throw UsageError("only one output file is taken");
    return words.files[0];
}

RenderOptions CommandLineParser::parse(const std::vector<std::string>& arguments) {
    RenderOptions options;
    // Only names from the list given to read reach this callback, so the last branch is --plot.
    const auto take = [&](const std::string& name, const std::string& value) {
        if (name == "--plugin") {
            if (value.empty()) throw UsageError("--plugin needs a bundle path");
            options.pluginPath = value;
        } else if (name == "--set") {
            addSetting(options.settings, value);
        } else if (name == "--block-size") {
            options.blockSize = parseBlockSize(value);
        } else {
            // "--plot=" arrives here as an empty inline value and is refused, as "--plugin=" is
            // above.
            if (value.empty()) throw UsageError("--plot needs a file name");
            options.plotPath = value;
        }
    };
    const Words words = read(arguments, {"--plugin", "--set", "--block-size", "--plot"}, take);
    options.showHelp = words.help;
    // Help skips the file count, so "--help" on its own succeeds; a bad option anywhere still
    // throws, because read goes through every argument first.
    if (options.showHelp) return options;
    const std::vector<std::string>& files = words.files;
    if (files.size() < 2) throw UsageError("expected an input and an output file");
    if (files.size() > 2) throw UsageError("unexpected argument \"" + files[2] + "\" (only IN and OUT files are taken)");
    options.inputPath = files[0];
    options.outputPath = files[1];
    return options;
}

std::string CommandLineParser::usage() {
    return "usage: quorvex-render [--plugin BUNDLE] [--set NAME=VALUE]... [--block-size N] [--plot FILE.png] IN OUT\n"
           "\n"
           "Renders IN through the Quorvex VST3 plug-in into OUT (stereo, at IN's rate, in the format OUT's\n"
           "extension names: .wav, .aiff, .flac, .ogg, ...; 32-bit float where the format has it, else 24-bit).\n"
           "OUT holds the whole input, delayed by the plug-in's latency and as much longer.\n"
           "OUT and the plot replace only regular files the user may write; folders, devices, symbolic links\n"
           "(never followed) and read-only files are refused.\n"
           "  --plugin BUNDLE   the .vst3 bundle to load (default: QuorvexFree.vst3 beside the bin folder)\n"
           "  --set NAME=VALUE  set the parameter titled NAME to the normalised VALUE (0..1) from the first sample\n"
           "  --block-size N    samples per process call (default 512)\n"
           "  --plot FILE.png   draw the input and output spectra\n"
           "IN may be any format libsndfile reads; a mono IN feeds both channels.\n";
}

} // namespace quorvex::tools
