#include "tools/render/TestSignalCommand.h"

#include <optional>
#include <string>

#include "tools/render/AudioFile.h"
#include "tools/render/CommandLineParser.h"
#include "tools/render/FileNames.h"
#include "tools/render/NumberText.h"
#include "tools/render/OutputFile.h"
#include "tools/render/OutputFormat.h"
#include "tools/render/RenderError.h"
#include "tools/render/TestSignal.h"
#include "tools/render/UsageError.h"

namespace quorvex::tools {

namespace {

struct TestSignalOptions {
    double seconds = TestSignal::defaultSeconds;
    double rate = TestSignal::defaultSampleRate;
    std::string output;
    bool showHelp = false;
};

// The options as quorvex-render takes them: "--option=value" as well as
// "--option value", and "--" before an output whose name starts with "-".
TestSignalOptions parseTestSignalArguments(const std::vector<std::string>& arguments) {
    TestSignalOptions options;
    std::string secondsText;
    const auto take = [&](const std::string& name, const std::string& text) {
        const std::optional<double> value = NumberText::toDouble(text);
        if (name == "--seconds") {
            if (!value || *value <= 0.0 || *value > 600.0)
                throw UsageError("--seconds must be a number above 0 and at most 600");
            options.seconds = *value;
            secondsText = text;
        } else {
            if (!value || *value < 8000.0 || *value > 768000.0 || *value != static_cast<int>(*value))
                throw UsageError("--rate must be a whole number of hertz from 8000 to 768000");
            options.rate = *value;
        }
    };
    const CommandLineParser::Words words = CommandLineParser::read(arguments, {"--seconds", "--rate"}, take);
    options.showHelp = words.help;
    if (options.showHelp) return options;
    options.output = CommandLineParser::onlyOutput(words);
    // The shortest signal is one frame, as the message says: any length under
    // it is refused, both what would round to no frame (an empty file reported
    // as written) and what would round up to one (half a frame and more).
    if (options.seconds * options.rate < 1.0)
        throw UsageError("--seconds " + secondsText + " is less than one frame, which lasts 1/" +
                         std::to_string(static_cast<long>(options.rate)) + " s at " +
                         std::to_string(static_cast<long>(options.rate)) + " Hz");
    return options;
}

} // namespace

const char* TestSignalCommand::usage() {
    return "usage: quorvex-testsignal [--seconds S (default 4)] [--rate HZ (default 48000)] OUT\n"
           "Writes the musical test signal in stereo, in the format OUT's extension names (WAV without one).\n";
}

int TestSignalCommand::run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* errors) {
    try {
        const TestSignalOptions options = parseTestSignalArguments(arguments);
        if (options.showHelp) {
            std::fputs(usage(), out);
            return exitOk;
        }
        // Refused before the signal is made, which takes a while when long.
        FileNames::refuseAFolder(options.output, "output file", false);
        const int format = OutputFormat::forPath(options.output, 2, static_cast<int>(options.rate));
        OutputFile::check(options.output, "output file");
        AudioFile::write(options.output, TestSignal::synthesise(options.rate, options.seconds), format);
        return exitOk;
    } catch (...) {
        return UsageError::reportCaught("quorvex-testsignal", errors);
    }
}

} // namespace quorvex::tools
