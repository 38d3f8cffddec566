#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/CapturedFile.h"
#include "tests/tools/FolderFiles.h"
#include "tests/tools/RawSoundFile.h"
#include "tests/tools/TempDir.h"
#include "tools/render/AudioFile.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/Spectrum.h"
#include "tools/render/TestSignal.h"
#include "tools/render/TestSignalCommand.h"

namespace {

using quorvex::tools::AudioBuffer;
using quorvex::tools::ProgressBar;
using quorvex::tools::Spectrum;
using quorvex::tools::TestSignal;
using quorvex::tools::AudioFile;
using quorvex::tools::TestSignalCommand;
using quorvex::tools::test::CapturedFile;
using quorvex::tools::test::namesIn;
using quorvex::tools::test::RawSoundFile;
using quorvex::tools::test::readText;
using quorvex::tools::test::TempDir;
using quorvex::tools::test::writeText;

TEST(TestSignalTest, StereoAtTheAskedRateLengthAndPeak) {
    const AudioBuffer signal = TestSignal::synthesise(48000.0, 1.5);
    EXPECT_EQ(signal.sampleRate(), 48000.0);
    ASSERT_EQ(signal.channelCount(), 2u);
    EXPECT_EQ(signal.frameCount(), 72000u);
    float peak = 0.0f;
    bool channelsDiffer = false;
    for (std::size_t i = 0; i < signal.frameCount(); ++i) {
        peak = std::max({peak, std::fabs(signal.channel(0)[i]), std::fabs(signal.channel(1)[i])});
        channelsDiffer = channelsDiffer || signal.channel(0)[i] != signal.channel(1)[i];
        ASSERT_TRUE(std::isfinite(signal.channel(0)[i]) && std::isfinite(signal.channel(1)[i]));
    }
    EXPECT_FLOAT_EQ(peak, TestSignal::peakLevel);
    EXPECT_TRUE(channelsDiffer);
}

TEST(TestSignalTest, SameArgumentsGiveTheSameSamples) {
    const AudioBuffer a = TestSignal::synthesise(44100.0, 1.0);
    const AudioBuffer b = TestSignal::synthesise(44100.0, 1.0);
    for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(a.samples(c), b.samples(c));
}

TEST(TestSignalTest, CarriesBassChordsAndTransients) {
    const AudioBuffer signal = TestSignal::synthesise(48000.0, 2.0);
    const Spectrum spectrum = Spectrum::analyse(signal, 8192);
    // The bass line's fundamentals (43.7 to 65.4 Hz) and the chords (200 to 400 Hz)
    // stand well above the top octave; the transients reach up high.
    double bass = -300.0, mids = -300.0, air = -300.0;
    for (std::size_t k = 0; k < spectrum.frequencies().size(); ++k) {
        const double f = spectrum.frequencies()[k], db = spectrum.levelsDb()[k];
        if (f >= 40.0 && f <= 70.0) bass = std::max(bass, db);
        if (f >= 200.0 && f <= 400.0) mids = std::max(mids, db);
        if (f >= 10000.0 && f <= 16000.0) air = std::max(air, db);
    }
    EXPECT_GT(bass, -35.0);
    EXPECT_GT(mids, -40.0);
    EXPECT_GT(air, -100.0);
    EXPECT_LT(air, bass - 20.0);

    // Transients: a 1 ms window right at a beat holds far more energy than the
    // 1 ms just before it.
    const auto energy = [&](std::size_t from) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + 48; ++i) sum += signal.channel(0)[i] * signal.channel(0)[i];
        return sum;
    };
    EXPECT_GT(energy(48000), 4.0 * energy(48000 - 48));
}

TEST(TestSignalTest, RejectsNonsenseArguments) {
    EXPECT_THROW(TestSignal::synthesise(0.0, 1.0), std::invalid_argument);
    EXPECT_THROW(TestSignal::synthesise(48000.0, -1.0), std::invalid_argument);
    EXPECT_THROW(TestSignal::synthesise(48000.0, std::nan("")), std::invalid_argument);
}

// quorvex-testsignal writes as quorvex-render does: the format from the
// extension, and what is at OUT replaced only when it is a regular file the
// user may write, never followed, never blocked on.
TEST(TestSignalCommandTest, WritesTheFormatTheNameAsksForAndRefusesWhatItMustNotReplace) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::string name;
        std::vector<std::string> options;
        std::function<void(const fs::path& out)> make;
        int format; // 0: refused
        const char* refusal;
        std::function<void(const fs::path& out)> unchanged;
        // Of a refusal: an extension or a folder named is the command line's to change, the rest the file system's or
        // the format's.
        int status = TestSignalCommand::exitFailure;
    } cases[] = {
        {"a new WAV file", "out.wav", {}, [](const fs::path&) {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, nullptr, nullptr},
        {"a name without an extension", "out", {}, [](const fs::path&) {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, nullptr,
         nullptr},
        {"a FLAC file over an old one", "out.FLAC", {}, [](const fs::path& out) { writeText(out.string(), "old"); },
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr, nullptr},
        {"an extension of no format written", "out.xyz", {}, [](const fs::path&) {}, 0,
         "the extension \".xyz\" names no format this tool writes (written: aif, aiff, au, caf, flac, ", nullptr,
         TestSignalCommand::exitUsage},
        {"a rate the format cannot hold", "out.ogg", {"--rate", "384000"}, [](const fs::path&) {}, 0,
         "Ogg Vorbis cannot hold a sample rate of 384000 Hz", nullptr},
        {"a symbolic link to a file", "out.wav", {},
         [](const fs::path& out) {
             writeText((out.parent_path() / "real.wav").string(), "old");
             fs::create_symlink("real.wav", out);
         },
         0, "is a symbolic link",
         [](const fs::path& out) { EXPECT_EQ(readText((out.parent_path() / "real.wav").string()), "old"); }},
        {"a symbolic link to nothing", "out.wav", {},
         [](const fs::path& out) { fs::create_symlink("elsewhere.wav", out); }, 0, "is a symbolic link",
         [](const fs::path& out) { EXPECT_FALSE(fs::exists(out.parent_path() / "elsewhere.wav")); }},
        {"a read-only file", "out.wav", {},
         [](const fs::path& out) {
             writeText(out.string(), "old");
             fs::permissions(out, fs::perms(0444));
         },
         0, "is read-only", [](const fs::path& out) { EXPECT_EQ(readText(out.string()), "old"); }},
        {"a named pipe", "out.wav", {}, [](const fs::path& out) { ASSERT_EQ(::mkfifo(out.c_str(), 0666), 0); }, 0,
         "is a device or other special file", [](const fs::path& out) { EXPECT_TRUE(fs::is_fifo(out)); }},
        {"a folder", "out.wav", {}, [](const fs::path& out) { fs::create_directory(out); }, 0, "is a folder",
         [](const fs::path& out) { EXPECT_TRUE(fs::is_directory(out)); }, TestSignalCommand::exitUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path out = dir.path() / c.name;
        c.make(out);
        const std::set<std::string> before = namesIn(dir.path());
        std::vector<std::string> arguments{"--seconds", "0.25"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(out.string());
        CapturedFile output, errors;
        const int status = TestSignalCommand::run(arguments, output.get(), errors.get());
        if (c.format != 0) {
            ASSERT_EQ(status, TestSignalCommand::exitOk) << errors.text();
            EXPECT_EQ(errors.text(), "");
            EXPECT_EQ(RawSoundFile::formatOf(out.string()), c.format);
            const AudioBuffer written = AudioFile::read(out.string());
            EXPECT_EQ(written.channelCount(), 2u);
            EXPECT_EQ(written.frameCount(), 12000u);
            EXPECT_EQ(written.sampleRate(), 48000.0);
            std::set<std::string> expected = before;
            expected.insert(c.name);
            EXPECT_EQ(namesIn(dir.path()), expected) << "a temporary file was left";
        } else {
            EXPECT_EQ(status, c.status);
            const std::string message = errors.text();
            EXPECT_EQ(message.rfind("quorvex-testsignal: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
            EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
            EXPECT_EQ(namesIn(dir.path()), before) << "a temporary file was left";
            if (c.unchanged) c.unchanged(out);
        }
    }
}

TEST(TestSignalCommandTest, ACommandLineItCannotUseIsAUsageError) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"--seconds"}, {"--seconds", "0", "out.wav"}, {"--rate", "44100.5", "out.wav"}, {"--bogus", "out.wav"},
             {"a.wav", "b.wav"}}) {
        CapturedFile output, errors;
        EXPECT_EQ(TestSignalCommand::run(arguments, output.get(), errors.get()), TestSignalCommand::exitUsage);
        const std::string message = errors.text();
        EXPECT_EQ(message.rfind("quorvex-testsignal: ", 0), 0u) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
    CapturedFile output, errors;
    EXPECT_EQ(TestSignalCommand::run({"--help"}, output.get(), errors.get()), TestSignalCommand::exitOk);
    EXPECT_EQ(output.text(), TestSignalCommand::usage());
}

// The options are taken as quorvex-render takes them: "--option=value" as
// well as "--option value", and "--" before an output named like an option.
TEST(TestSignalCommandTest, OptionsTakeTheirValueAfterAnEqualsSignAndEndAtADoubleDash) {
    const struct {
        std::vector<std::string> arguments;
        const char* written; // null: refused as a usage error
        std::size_t frames;
        const char* message; // after "quorvex-testsignal: ", when refused
    } cases[] = {
        {{"--seconds=0.25", "--rate=8000", "out.wav"}, "out.wav", 2000, nullptr},
        {{"--seconds=0.5", "--rate", "8000", "out.wav"}, "out.wav", 4000, nullptr},
        {{"--seconds", "0.25", "--", "--rate=8000"}, "--rate=8000", 12000, nullptr},
        {{"--rate=8000", "--seconds=0.1", "--", "-out.wav"}, "-out.wav", 800, nullptr},
        {{"--seconds=", "out.wav"}, nullptr, 0, "--seconds must be a number above 0 and at most 600 (see --help)"},
        {{"--rate=8000.5", "out.wav"}, nullptr, 0,
         "--rate must be a whole number of hertz from 8000 to 768000 (see --help)"},
        {{"--length=2", "out.wav"}, nullptr, 0, "unknown option --length (see --help)"},
        {{"out.wav", "--seconds"}, nullptr, 0, "--seconds needs a value (see --help)"},
        {{"--", "a.wav", "--seconds=1"}, nullptr, 0, "only one output file is taken (see --help)"},
        {{"--seconds=1", "--"}, nullptr, 0, "expected an output file (see --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " ... " + c.arguments.back());
        TempDir dir;
        const quorvex::tools::test::CurrentFolder inside(dir.path());
        CapturedFile output, errors;
        const int status = TestSignalCommand::run(c.arguments, output.get(), errors.get());
        if (c.written == nullptr) {
            EXPECT_EQ(status, TestSignalCommand::exitUsage);
            EXPECT_EQ(errors.text(), std::string("quorvex-testsignal: ") + c.message + "\n");
            EXPECT_TRUE(namesIn(dir.path()).empty());
            continue;
        }
        ASSERT_EQ(status, TestSignalCommand::exitOk) << errors.text();
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{c.written});
        EXPECT_EQ(AudioFile::read(dir.file(c.written)).frameCount(), c.frames);
    }
}

// A length that rounds to no frame would write an empty file and exit 0;
// one from half a frame up would round to a whole frame: both are refused.
TEST(TestSignalCommandTest, ALengthUnderOneFrameIsRefusedAndWritesNothing) {
    const struct {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--seconds", "0.00001"},
         "--seconds 0.00001 is less than one frame, which lasts 1/48000 s at 48000 Hz (see --help)"},
        {{"--seconds", "0.0001", "--rate", "8000"},
         "--seconds 0.0001 is less than one frame, which lasts 1/8000 s at 8000 Hz (see --help)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> arguments = c.options;
        arguments.push_back(dir.file("out.wav"));
        CapturedFile output, errors;
        EXPECT_EQ(TestSignalCommand::run(arguments, output.get(), errors.get()), TestSignalCommand::exitUsage);
        EXPECT_EQ(errors.text(), std::string("quorvex-testsignal: ") + c.message + "\n");
        EXPECT_TRUE(namesIn(dir.path()).empty());
    }
    // One frame's length is the shortest signal.
    TempDir dir;
    CapturedFile output, errors;
    ASSERT_EQ(TestSignalCommand::run({"--seconds", "0.000125", "--rate", "8000", dir.file("out.wav")}, output.get(),
                                     errors.get()),
              TestSignalCommand::exitOk)
        << errors.text();
    EXPECT_EQ(AudioFile::read(dir.file("out.wav")).frameCount(), 1u);
}

TEST(ProgressBarTest, DrawsOnlyWhenEnabledAndOnlyOnChange) {
    CapturedFile file;
    ProgressBar bar(file.get(), 200, true);
    bar.update(0);
    bar.update(1); // still 0 %
    bar.update(100);
    bar.update(300); // clamped to 100 %
    bar.finish();
    const std::string text = file.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);
    EXPECT_NE(text.find("  0%"), std::string::npos);
    EXPECT_NE(text.find(" 50%"), std::string::npos);
    EXPECT_NE(text.find("100%\n"), std::string::npos);

    CapturedFile quiet;
    ProgressBar off(quiet.get(), 200, false);
    off.update(100);
    off.finish();
    EXPECT_TRUE(quiet.text().empty());
}

} // namespace
