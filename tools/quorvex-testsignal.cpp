// quorvex-testsignal [--seconds S] [--rate HZ] OUT.wav
// Writes the musical test signal (chords, bass line, drums) as a 32-bit float
// stereo WAV file, 4 seconds at 48 kHz unless told otherwise.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "tools/render/AudioFile.h"
#include "tools/render/NumberText.h"
#include "tools/render/TestSignal.h"

namespace {

constexpr const char* usage = "usage: quorvex-testsignal [--seconds S (default 4)] [--rate HZ (default 48000)] OUT.wav\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "quorvex-testsignal: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quorvex::tools;
    double seconds = TestSignal::defaultSeconds;
    double rate = TestSignal::defaultSampleRate;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument == "--seconds" || argument == "--rate") {
            if (i + 1 >= argc) return fail(argument + " needs a value");
            const std::optional<double> value = NumberText::toDouble(argv[++i]);
            if (argument == "--seconds") {
                if (!value || *value <= 0.0 || *value > 600.0) return fail("--seconds must be a number above 0 and at most 600");
                seconds = *value;
            } else {
                if (!value || *value < 8000.0 || *value > 768000.0 || *value != static_cast<int>(*value))
                    return fail("--rate must be a whole number of hertz from 8000 to 768000");
                rate = *value;
            }
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            return fail("unknown option " + argument);
        } else if (output.empty()) {
            output = argument;
        } else {
            return fail("only one output file is taken");
        }
    }
    if (output.empty()) return fail("expected an output file\n" + std::string(usage));

    try {
        AudioFile::writeFloatWav(output, TestSignal::synthesise(rate, seconds));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvex-testsignal: %s\n", error.what());
        return 1;
    }
    return 0;
}
