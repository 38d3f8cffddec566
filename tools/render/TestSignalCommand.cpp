#include "tools/render/TestSignalCommand.h"

#include <optional>
#include <string>

#include "tools/render/AudioFile.h"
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

TestSignalOptions parseTestSignalArguments(const std::vector<std::string>& arguments) {
    TestSignalOptions options;
    std::string secondsText;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            options.showHelp = true;
            return options;
        }
        if (argument == "--seconds" || argument == "--rate") {
            if (i + 1 >= arguments.size()) throw UsageError(argument + " needs a value");
            const std::optional<double> value = NumberText::toDouble(arguments[++i]);
            if (argument == "--seconds") {
                if (!value || *value <= 0.0 || *value > 600.0)
                    throw UsageError("--seconds must be a number above 0 and at most 600");
                options.seconds = *value;
                secondsText = arguments[i];
            } else {
                if (!value || *value < 8000.0 || *value > 768000.0 || *value != static_cast<int>(*value))
                    throw UsageError("--rate must be a whole number of hertz from 8000 to 768000");
                options.rate = *value;
            }
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            throw UsageError("unknown option " + argument);
        } else if (options.output.empty()) {
            options.output = argument;
        } else {
            throw UsageError("only one output file is taken");
        }
    }
    if (options.output.empty()) throw UsageError("expected an output file");
    // A length that rounds to no frame would write an empty file and call it done.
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
        const int format = OutputFormat::forPath(options.output, 2, static_cast<int>(options.rate));
        OutputFile::check(options.output, "output file");
        AudioFile::write(options.output, TestSignal::synthesise(options.rate, options.seconds), format);
        return exitOk;
    } catch (...) {
        return UsageError::reportCaught("quorvex-testsignal", errors);
    }
}

} // namespace quorvex::tools
