// What quorvex-render does at its output paths: what it replaces and what it
// refuses, the format a name asks for, the whole signal with the plug-in's
// latency, and the warnings for input that holds less than it claims.

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/CapturedFile.h"
#include "tests/tools/FakeBundles.h"
#include "tests/tools/RawSoundFile.h"
#include "tests/tools/TempDir.h"
#include "tools/render/AudioFile.h"
#include "tools/render/OutputFile.h"
#include "tools/render/RenderCommand.h"
#include "tools/render/Renderer.h"

namespace {

namespace fs = std::filesystem;
using quorvex::tools::AudioBuffer;
using quorvex::tools::AudioFile;
using quorvex::tools::OutputFile;
using quorvex::tools::RenderCommand;
using quorvex::tools::Renderer;
using quorvex::tools::test::CapturedFile;
using quorvex::tools::test::fakeBundle;
using quorvex::tools::test::RawSoundFile;
using quorvex::tools::test::TempDir;

// The latency the FakeDelay bundle is built with.
constexpr std::size_t fakeLatency = 11;

struct Outcome {
    int status = -1;
    std::string errors;
};

Outcome render(const std::vector<std::string>& arguments) {
    CapturedFile out, errors;
    Outcome run;
    run.status = RenderCommand::run(arguments, "/nonexistent/bin/quorvex-render", out.get(), errors.get());
    run.errors = errors.text();
    return run;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

AudioBuffer ramp(std::size_t channels, std::size_t frames, double rate) {
    AudioBuffer buffer(channels, frames, rate);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t n = 0; n < frames; ++n)
            buffer.channel(c)[n] = static_cast<float>((n * 37 + c * 11) % 200) / 256.0f - 0.39f;
    return buffer;
}

// --- Output targets --------------------------------------------------------------------------------

// Each row puts something at OUT (in a folder of its own) and says whether
// the render may replace it. A refused target is left exactly as it was,
// nothing is rendered, and no temporary file stays behind.
TEST(RenderOutputTest, OutputTargetsAreReplacedOnlyWhenTheyAreWritableRegularFiles) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<bool(const fs::path& out)> make; // false: cannot be made here, skipped
        const char* refusal; // null: rendered into OUT
        std::function<void(const fs::path& out)> unchanged;
    } cases[] = {
        {"nothing", [](const fs::path&) { return true; }, nullptr, nullptr},
        {"a regular file",
         [](const fs::path& out) {
             writeText(out.string(), "old");
             fs::permissions(out, fs::perms(0640));
             return true;
         },
         nullptr, nullptr},
        {"a read-only file",
         [](const fs::path& out) {
             writeText(out.string(), "old");
             fs::permissions(out, fs::perms(0444));
             return true;
         },
         "is read-only",
         [](const fs::path& out) {
             EXPECT_EQ(readText(out.string()), "old");
             EXPECT_EQ(fs::status(out).permissions(), fs::perms(0444));
         }},
        {"a device node",
         [](const fs::path& out) { return ::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "is a device or other special file",
         [](const fs::path& out) { EXPECT_TRUE(fs::is_character_file(fs::symlink_status(out))); }},
        {"a named pipe", [](const fs::path& out) { return ::mkfifo(out.c_str(), 0666) == 0; },
         "is a device or other special file",
         [](const fs::path& out) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out))); }},
        {"a symbolic link to a file",
         [](const fs::path& out) {
             writeText((out.parent_path() / "real.wav").string(), "old");
             fs::create_symlink("real.wav", out);
             return true;
         },
         "is a symbolic link",
         [](const fs::path& out) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out)));
             EXPECT_EQ(readText((out.parent_path() / "real.wav").string()), "old");
         }},
        {"a symbolic link to nothing",
         [](const fs::path& out) {
             fs::create_symlink("elsewhere.wav", out);
             return true;
         },
         "is a symbolic link",
         [](const fs::path& out) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out)));
             EXPECT_FALSE(fs::exists(out.parent_path() / "elsewhere.wav"));
         }},
        {"a folder",
         [](const fs::path& out) {
             fs::create_directory(out);
             writeText((out / "keep.txt").string(), "kept");
             return true;
         },
         "is a folder", [](const fs::path& out) { EXPECT_EQ(readText((out / "keep.txt").string()), "kept"); }},
        {"nothing, beside the user's own OUT.partial file",
         [](const fs::path& out) {
             writeText(out.string() + ".partial", "mine");
             return true;
         },
         nullptr, nullptr},
        {"nothing, beside a folder named OUT.partial",
         [](const fs::path& out) {
             fs::create_directory(out.string() + ".partial");
             return true;
         },
         nullptr, nullptr},
    };

    TempDir inputs;
    const AudioBuffer input = ramp(2, 300, 44100.0);
    AudioFile::writeFloatWav(inputs.file("in.wav"), input);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path out = dir.path() / "out.wav";
        if (!c.make(out)) {
            EXPECT_FALSE(root) << "root can make " << c.what;
            continue;
        }
        const std::set<std::string> before = namesIn(dir.path());
        const std::string partial = readText(out.string() + ".partial");

        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), inputs.file("in.wav"), out.string()});
        if (c.refusal == nullptr) {
            ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(AudioFile::read(out.string()).samples(1), input.samples(1));
            std::set<std::string> expected = before;
            expected.insert("out.wav");
            EXPECT_EQ(namesIn(dir.path()), expected) << "a temporary file was left";
            EXPECT_EQ(readText(out.string() + ".partial"), partial);
        } else {
            EXPECT_EQ(run.status, RenderCommand::exitFailure);
            EXPECT_EQ(run.errors.rfind("quorvex-render: output file \"" + out.string() + "\" " + c.refusal, 0), 0u)
                << run.errors;
            EXPECT_NE(run.errors.find(c.refusal), std::string::npos) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            EXPECT_EQ(namesIn(dir.path()), before) << "a temporary file was left";
            c.unchanged(out);
        }
    }
}

// A replaced file keeps the permissions the user gave it.
TEST(RenderOutputTest, AReplacedFileKeepsItsPermissions) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(1, 100, 48000.0));
    writeText(dir.file("out.wav"), "old");
    fs::permissions(dir.file("out.wav"), fs::perms(0604));
    const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
    EXPECT_EQ(fs::status(dir.file("out.wav")).permissions(), fs::perms(0604));
    EXPECT_EQ(AudioFile::read(dir.file("out.wav")).frameCount(), 100u);
}

// The temporary file's name must fit beside an output whose name is as long
// as the file system allows.
TEST(RenderOutputTest, AnOutputNameOfTheLongestLengthIsWritten) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 50, 48000.0));
    const std::string name = std::string(251, 'n') + ".wav";
    const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file(name)});
    ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", name}));
}

// When the render fails after the output was opened, the file at OUT and the
// user's OUT.partial stay as they were and nothing else is left.
TEST(RenderOutputTest, AFailedRenderLeavesTheFolderAsItWas) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 500, 48000.0));
    writeText(dir.file("out.wav"), "old");
    writeText(dir.file("out.wav.partial"), "mine");
    const std::set<std::string> before = namesIn(dir.path());
    // The fake fails every block while its Bypass is on.
    const Outcome run = render({"--plugin", fakeBundle("FakeGain"), "--set", "Bypass=1", dir.file("in.wav"), dir.file("out.wav")});
    EXPECT_EQ(run.status, RenderCommand::exitFailure);
    EXPECT_NE(run.errors.find("failed to process the block"), std::string::npos) << run.errors;
    EXPECT_EQ(namesIn(dir.path()), before);
    EXPECT_EQ(readText(dir.file("out.wav")), "old");
    EXPECT_EQ(readText(dir.file("out.wav.partial")), "mine");
}

// Names that would overwrite the input or make the two outputs one file are
// refused before anything is read or written.
TEST(RenderOutputTest, OutputsThatAreTheInputOrEachOtherAreRefused) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    const std::string original = readText(dir.file("in.wav"));
    fs::create_directory(dir.path() / "sub");
    const std::string viaSub = (dir.path() / "sub" / ".." / "in.wav").string();
    const struct {
        std::vector<std::string> arguments;
        const char* messagePart;
    } cases[] = {
        {{dir.file("in.wav"), dir.file("in.wav")}, "is the input file"},
        {{dir.file("in.wav"), viaSub}, "is the input file"},
        {{"--plot", dir.file("out.wav"), dir.file("in.wav"), dir.file("out.wav")}, "is the output file"},
        {{"--plot", dir.file("in.wav"), dir.file("in.wav"), dir.file("out.wav")}, "is the input file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--plugin", fakeBundle("FakeGain")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome run = render(arguments);
        EXPECT_EQ(run.status, RenderCommand::exitUsage) << run.errors;
        EXPECT_NE(run.errors.find(c.messagePart), std::string::npos) << run.errors;
        EXPECT_EQ(readText(dir.file("in.wav")), original);
        EXPECT_FALSE(fs::exists(dir.file("out.wav")));
    }
}

// --plot is checked with the output before the render: a plot that cannot be
// written costs no render and leaves no output.
TEST(RenderOutputTest, APlotThatCannotBeWrittenIsReportedBeforeRendering) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    fs::create_directory(dir.path() / "taken.png");
    const struct {
        std::string plot;
        const char* messagePart;
    } cases[] = {
        {dir.file("no/such/folder/plot.png"), "cannot write plot"},
        {dir.file("taken.png"), "is a folder"},
    };
    for (const auto& c : cases) {
        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), "--plot", c.plot, dir.file("in.wav"), dir.file("out.wav")});
        EXPECT_EQ(run.status, RenderCommand::exitFailure);
        EXPECT_NE(run.errors.find(c.messagePart), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.plot), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(dir.file("out.wav"))) << run.errors;
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", "taken.png"}));
}

// A render stopped by a signal (Ctrl-C, a kill) leaves no temporary file, and
// the process still ends by that signal.
TEST(RenderOutputTest, ASignalRemovesTheTemporaryFilesAndStillEndsTheProcess) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        writeText(dir.file("out.wav"), "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFile::removeTemporariesOnSignals();
            OutputFile audio(dir.file("out.wav"), "output file");
            OutputFile plot(dir.file("plot.png"), "plot");
            if (::write(audio.descriptor(), "half", 4) != 4) ::_exit(3);
            ::raise(signalNumber);
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.wav"}) << "signal " << signalNumber;
        EXPECT_EQ(readText(dir.file("out.wav")), "old");
    }
}

// --- The whole signal ------------------------------------------------------------------------------

// A plug-in that delays by its reported latency: the render keeps the delay
// and runs on for as long, so every input sample comes out, at every block
// size and for inputs shorter than the latency or a block.
TEST(RenderOutputTest, TheOutputHoldsEveryInputSampleAfterTheLatency) {
    for (std::size_t frames : {0u, 1u, 10u, 11u, 12u, 1000u}) {
        const AudioBuffer input = ramp(2, frames, 48000.0);
        for (int blockSize : {1, 7, 10, 11, 64, 512, 4096}) {
            SCOPED_TRACE(std::to_string(frames) + " frames in blocks of " + std::to_string(blockSize));
            const AudioBuffer output = Renderer::renderBundle(fakeBundle("FakeDelay"), input, {}, blockSize);
            ASSERT_EQ(output.channelCount(), 2u);
            for (std::size_t c = 0; c < 2; ++c) {
                std::vector<float> expected(fakeLatency, 0.0f);
                expected.insert(expected.end(), input.samples(c).begin(), input.samples(c).end());
                EXPECT_EQ(output.samples(c), expected) << "channel " << c;
            }
        }
    }
}

// A latency no plug-in means (here over 23 hours at 48 kHz) would fill the
// disk with silence: the render is refused before its first block.
TEST(RenderOutputTest, AnAbsurdLatencyIsRefused) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    const Outcome run = render({"--plugin", fakeBundle("HugeLatency"), dir.file("in.wav"), dir.file("out.wav")});
    EXPECT_EQ(run.status, RenderCommand::exitFailure);
    EXPECT_EQ(run.errors, "quorvex-render: the plug-in reports a latency of 4000000000 samples, more than 60 seconds; "
                          "such a render is refused\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"in.wav"});
}

// The program writes the same: the input's length plus the latency; a mono
// input feeds both channels.
TEST(RenderOutputTest, TheRenderedFileHoldsTheInputDelayedByTheLatency) {
    TempDir dir;
    const AudioBuffer input = ramp(1, 10, 8000.0);
    AudioFile::writeFloatWav(dir.file("in.wav"), input);
    const Outcome run = render({"--plugin", fakeBundle("FakeDelay"), "--block-size", "3", dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
    const AudioBuffer output = AudioFile::read(dir.file("out.wav"));
    std::vector<float> expected(fakeLatency, 0.0f);
    expected.insert(expected.end(), input.samples(0).begin(), input.samples(0).end());
    EXPECT_EQ(output.samples(0), expected);
    EXPECT_EQ(output.samples(1), expected);
}

// --- Format from the name --------------------------------------------------------------------------

TEST(RenderOutputTest, TheOutputFormatFollowsTheExtension) {
    TempDir dir;
    const AudioBuffer input = ramp(2, 2000, 44100.0);
    AudioFile::writeFloatWav(dir.file("in.wav"), input);
    const struct {
        const char* name;
        int format;
        float tolerance; // the encoding's resolution, 0 for exact; negative: lossy, not compared
    } cases[] = {
        {"out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"OUT.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"no-extension", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f},
        {"out.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f},
        {"out.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 0.0f},
        {"out.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.0f},
        {"out.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 0.0f},
        {"out.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 0.0f},
        {"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608.0f},
        {"out.Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608.0f},
        {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1.0f},
        {"out.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1.0f},
        {"out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file(c.name)});
        ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
        EXPECT_EQ(RawSoundFile::formatOf(dir.file(c.name)), c.format);
        SF_INFO info{};
        SNDFILE* file = sf_open(dir.file(c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
        sf_readf_float(file, frames.data(), info.frames);
        sf_close(file);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 44100);
        // A lossy encoder may pad the end to its frame length.
        if (c.tolerance < 0.0f) continue;
        ASSERT_EQ(info.frames, 2000);
        for (std::size_t n = 0; n < 2000; ++n)
            for (std::size_t ch = 0; ch < 2; ++ch)
                ASSERT_NEAR(frames[n * 2 + ch], input.channel(ch)[n], c.tolerance) << n << "/" << ch;
    }
}

// An integer encoding takes a sample beyond full scale as full scale, not as
// a wrapped value of the other sign.
TEST(RenderOutputTest, IntegerFormatsClipLoudSamples) {
    TempDir dir;
    AudioBuffer input(1, 4, 48000.0);
    input.samples(0) = {1.5f, -2.0f, 0.5f, 1.0f};
    AudioFile::writeFloatWav(dir.file("in.wav"), input);
    const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file("out.flac")});
    ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
    const AudioBuffer output = AudioFile::read(dir.file("out.flac"));
    ASSERT_EQ(output.frameCount(), 4u);
    EXPECT_NEAR(output.channel(0)[0], 1.0f, 1e-6f);
    EXPECT_NEAR(output.channel(0)[1], -1.0f, 1e-6f);
    EXPECT_NEAR(output.channel(0)[2], 0.5f, 1e-6f);
}

TEST(RenderOutputTest, AnExtensionLibsndfileCannotWriteIsRefusedBeforeRendering) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    for (const char* name : {"out.xyz", "out.wav.txt", "out.png"}) {
        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file(name)});
        EXPECT_EQ(run.status, RenderCommand::exitFailure) << name;
        EXPECT_NE(run.errors.find("cannot tell the format of output file \"" + dir.file(name) + "\""), std::string::npos)
            << run.errors;
        EXPECT_NE(run.errors.find("flac"), std::string::npos) << "the message lists what is written: " << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"in.wav"});
}

// --- Input that holds less than it says ------------------------------------------------------------

TEST(RenderOutputTest, ACutShortOrEmptyInputIsRenderedWithAWarning) {
    TempDir dir;
    // 1000 stereo float frames whose file is cut inside the data chunk: the
    // header announces 8000 bytes of audio; 4000 - 80 bytes of data remain.
    AudioFile::writeFloatWav(dir.file("cut.wav"), ramp(2, 1000, 48000.0));
    const std::uintmax_t headerBytes = fs::file_size(dir.file("cut.wav")) - 8000;
    fs::resize_file(dir.file("cut.wav"), headerBytes + 4000);
    RawSoundFile::writeFloat(dir.file("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, {});
    std::vector<short> pcm(600);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<short>(i * 50);
    RawSoundFile::writeShort(dir.file("cut.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 48000, pcm);
    fs::resize_file(dir.file("cut.aiff"), fs::file_size(dir.file("cut.aiff")) - 200);

    const struct {
        const char* name;
        std::string warning;
        std::size_t framesOut;
    } cases[] = {
        {"cut.wav", "is cut short (its audio data chunk announces 8000 bytes, the file holds 4000)", 500},
        {"cut.aiff", "is cut short (its audio data chunk announces 1208 bytes, the file holds 1008)", 500},
        {"empty.wav", "holds no audio frames", 0},
    };
    for (const auto& c : cases) {
        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file(c.name), dir.file("out.wav")});
        EXPECT_EQ(run.status, RenderCommand::exitOk) << run.errors;
        EXPECT_EQ(run.errors.rfind("quorvex-render: warning: input file \"" + dir.file(c.name) + "\" " + c.warning, 0), 0u)
            << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(AudioFile::read(dir.file("out.wav")).frameCount(), c.framesOut) << c.name;
    }
}

} // namespace
