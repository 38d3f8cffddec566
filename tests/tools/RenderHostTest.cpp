/*
 * Drives the render host end to end against test-only plug-in bundles. Renderer and PluginInstance
 * are checked for sample-exact output, parameter handling and the exact order of VST3 calls.
 * RenderCommand is checked for exit statuses, one-line messages and the files it leaves. The
 * fixture loads FakeGain once per suite and reads the call log that fake module keeps, clearing it
 * before each test so a test sees only its own calls. Input files come from RawSoundFile or
 * AudioFile in temporary folders, and output and errors are captured in CapturedFile objects.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/CapturedFile.h"
#include "tests/tools/FakeBundles.h"
#include "tests/tools/FolderFiles.h"
#include "tests/tools/RawSoundFile.h"
#include "tests/tools/TempDir.h"
#include "tools/render/AudioFile.h"
#include "tools/render/PluginInstance.h"
#include "tools/render/RenderCommand.h"
#include "tools/render/RenderError.h"
#include "tools/render/Renderer.h"
#include "tools/render/Vst3Module.h"

namespace {

using quorvex::tools::AudioBuffer;
using quorvex::tools::AudioFile;
using quorvex::tools::PluginInstance;
using quorvex::tools::RenderCommand;
using quorvex::tools::RenderError;
using quorvex::tools::Renderer;
using quorvex::tools::Vst3Module;
using quorvex::tools::test::CapturedFile;
using quorvex::tools::test::fakeBundle;
using quorvex::tools::test::namesIn;
using quorvex::tools::test::RawSoundFile;
using quorvex::tools::test::TempDir;

// Keeps the fake module loaded for the whole suite, so its call log survives
// the host's dlclose, and reads that log.
class RenderHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Opens the binary inside the FakeGain bundle with RTLD_LOCAL, so its log functions are
        // reached only through dlsym on this handle.
        handle = dlopen(Vst3Module::binaryPathOf(fakeBundle("FakeGain")).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        // Both exported functions are cast to their known C signatures and asserted non-null,
        // since SetUp calls clearLog before every test.
        readLog = reinterpret_cast<const char* (*)()>(dlsym(handle, "FakePluginCallLog"));
        clearLog = reinterpret_cast<void (*)()>(dlsym(handle, "FakePluginClearLog"));
        ASSERT_NE(readLog, nullptr);
        ASSERT_NE(clearLog, nullptr);
    }
    static void TearDownTestSuite() {
        if (handle != nullptr) dlclose(handle);
        handle = nullptr;
    }
    // Clearing here keeps one test's calls out of the next test's expected sequence.
    void SetUp() override { clearLog(); }

    // Splits the log into lines and, unless withProcess is set, drops those starting with
    // "process.", which record what the processor received during blocks. Lifecycle checks
    // therefore do not depend on the settings.
    static std::vector<std::string> logLines(bool withProcess = false) {
        std::vector<std::string> lines;
        std::istringstream text(readLog());
        for (std::string line; std::getline(text, line);)
            if (withProcess || line.rfind("process.", 0) != 0) lines.push_back(line);
        return lines;
    }
    static std::vector<std::string> processLines() {
        std::vector<std::string> lines;
        for (const std::string& line : logLines(true))
            if (line.rfind("process.", 0) == 0) lines.push_back(line);
        return lines;
    }

    // Fills each channel from a linear congruential generator with a fixed seed, so equal sizes
    // always give equal samples. The state carries on across channels, so the channels differ from
    // each other.
    static AudioBuffer noise(std::size_t channels, std::size_t frames, double rate = 48000.0) {
        AudioBuffer buffer(channels, frames, rate);
        uint32_t state = 12345u;
        for (std::size_t c = 0; c < channels; ++c)
            for (float& sample : buffer.samples(c)) {
                state = state * 1664525u + 1013904223u;
                // The state read as a signed 32-bit value and divided by 2^31 lands in [-1, 1).
                sample = static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
            }
        return buffer;
    }

    // Inline static members, so the suite-wide handle and function pointers need no definition
    // outside the class.
    static inline void* handle = nullptr;
    static inline const char* (*readLog)() = nullptr;
    static inline void (*clearLog)() = nullptr;
};

TEST_F(RenderHostTest, DefaultSettingsPassTheInputThroughUnchangedForAnyBlockSize) {
    const AudioBuffer input = noise(2, 1000, 44100.0);
    // Each size is checked against 1000 frames: 7 leaves a partial last block (1000 = 142 × 7 +
    // 6), and so does 512 (512 + 488). 1000 is exactly one block, and 4096 is larger than the
    // whole input.
    for (int blockSize : {1, 7, 512, 1000, 4096}) {
        const AudioBuffer output = Renderer::renderBundle(fakeBundle("FakeGain"), input, {}, blockSize);
        EXPECT_EQ(output.sampleRate(), 44100.0);
        ASSERT_EQ(output.channelCount(), 2u);
        ASSERT_EQ(output.frameCount(), input.frameCount());
        EXPECT_EQ(output.samples(0), input.samples(0)) << "block size " << blockSize;
        EXPECT_EQ(output.samples(1), input.samples(1)) << "block size " << blockSize;
    }
    EXPECT_TRUE(processLines().empty()) << "no setting, no parameter change";
}

// A one-channel input comes out as two channels, each equal to that channel.
TEST_F(RenderHostTest, MonoInputFeedsBothChannels) {
    const AudioBuffer input = noise(1, 300);
    const AudioBuffer output = Renderer::renderBundle(fakeBundle("FakeGain"), input, {}, 64);
    ASSERT_EQ(output.channelCount(), 2u);
    EXPECT_EQ(output.samples(0), input.samples(0));
    EXPECT_EQ(output.samples(1), input.samples(0));
}

TEST_F(RenderHostTest, SettingsReachTheProcessorAtOffsetZeroOfTheFirstBlockOnly) {
    const AudioBuffer input = noise(2, 1000);
    // A gain of 0.5 must scale every sample exactly, which holds only if the value applies from
    // the very first sample.
    const AudioBuffer output = Renderer::renderBundle(fakeBundle("FakeGain"), input, {{"Gain", 0.5}}, 64);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input.frameCount(); ++i)
            ASSERT_EQ(output.channel(c)[i], input.channel(c)[i] * 0.5f) << c << ":" << i;
    // Exactly one change entry: the value is sent once, at offset 0 of block 0, and not repeated
    // in later blocks.
    EXPECT_EQ(processLines(), std::vector<std::string>{"process.change block=0 id=0 offset=0 value=0.5"});
    // The controller hears the value as well, before processing starts.
    const std::vector<std::string> lines = logLines();
    const auto told = std::find(lines.begin(), lines.end(), "controller.setParamNormalized id=0 value=0.5");
    const auto active = std::find(lines.begin(), lines.end(), "processor.setActive 1");
    // Compares iterators: the controller line must come earlier in the log than the processor's
    // activation.
    EXPECT_TRUE(told != lines.end() && told < active);
}

TEST_F(RenderHostTest, HostCallsFollowTheVst3LifecycleAndReleaseEverything) {
    Renderer::renderBundle(fakeBundle("FakeGain"), noise(2, 100, 48000.0), {}, 32);
    const std::vector<std::string> expected = {
        "ModuleEntry",
        "factory.createInstance processor",
        "processor.created",
        "processor.initialize",
        "factory.createInstance controller",
        "controller.created",
        "controller.initialize",
        "controller.setComponentHandler set",
        "processor.connect",
        "controller.connect",
        "processor.getState",
        "controller.setComponentState gain=1",
        "controller.setParamNormalized id=0 value=1",
        "processor.setBusArrangements 1 1",
        "processor.setupProcessing mode=2 size=0 max=32 rate=48000",
        "processor.activateBus 0 0 0 1",
        "processor.activateBus 0 1 0 1",
        "processor.setActive 1",
        "processor.setProcessing 1",
        "processor.setProcessing 0",
        "processor.setActive 0",
        "processor.disconnect",
        "controller.disconnect",
        "controller.setComponentHandler null",
        "controller.terminate",
        "controller.destroyed",
        "processor.terminate",
        "processor.destroyed",
        "factory.destroyed",
        "ModuleExit",
    };
    // Teardown mirrors setup in reverse, and every created object has its destroyed line.
    // Per-block lines are excluded, so the comparison does not depend on how many blocks 100
    // frames make at size 32 (four).
    EXPECT_EQ(logLines(), expected);
}

TEST_F(RenderHostTest, BundleMayBeNamedWithTrailingSlashOrByItsBinary) {
    const AudioBuffer input = noise(2, 50);
    // Both the bundle path with a trailing slash and the .so inside the bundle must load the same
    // module and pass the input through.
    for (const std::string& path : {fakeBundle("FakeGain") + "/", Vst3Module::binaryPathOf(fakeBundle("FakeGain"))}) {
        const AudioBuffer output = Renderer::renderBundle(path, input);
        EXPECT_EQ(output.samples(0), input.samples(0)) << path;
    }
    // The trailing slash is dropped, and the bundle name without ".vst3" becomes the binary's name
    // under Contents/x86_64-linux.
    EXPECT_EQ(Vst3Module::binaryPathOf("/a/Q.vst3/"), "/a/Q.vst3/Contents/x86_64-linux/Q.so");
}

TEST_F(RenderHostTest, OneInstanceRendersAgainAfterAFailedRender) {
    Vst3Module module(fakeBundle("FakeGain"));
    PluginInstance plugin(module);
    const AudioBuffer input = noise(2, 200);
    // Three channels are refused, since only mono and stereo input is taken.
    EXPECT_THROW(Renderer::render(plugin, noise(3, 200), {}, 64), RenderError);
    EXPECT_THROW(Renderer::render(plugin, input, {{"Nope", 0.0}}, 64), RenderError);
    // The fake fails its blocks while bypassed: the render stops at the first block.
    try {
        Renderer::render(plugin, input, {{"Bypass", 1.0}}, 64);
        ADD_FAILURE() << "a failing process was not reported";
    } catch (const RenderError& error) {
        // The message names sample 0, the start of the first block.
        EXPECT_NE(std::string(error.what()).find("failed to process the block at sample 0"), std::string::npos)
            << error.what();
    }
    // Bypass is set back to 0 here, since values set by earlier renders stay with the processor.
    const AudioBuffer first = Renderer::render(plugin, input, {{"Gain", 0.5}, {"Bypass", 0.0}}, 64);
    // The gain set by the first render stays with the processor, as in a host.
    const AudioBuffer second = Renderer::render(plugin, input, {}, 32);
    EXPECT_EQ(first.samples(1), second.samples(1));
    // Frame 7 lies in the first 32-frame block, so the kept gain applies from the start of the
    // second render.
    EXPECT_EQ(second.channel(1)[7], input.channel(1)[7] * 0.5f);
    const std::vector<std::string> lines = logLines();
    // Three activations and three deactivations: the bypassed render that failed while processing
    // and the two good renders. The first two renders fail before the plug-in is activated.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "processor.setActive 1"), 3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "processor.setActive 0"), 3);
}

// FirstStartFails refuses setProcessing the first time. The failed render must leave the instance
// so that a second render can start and pass the input through unchanged.
TEST_F(RenderHostTest, APluginThatFailsToStartIsDeactivatedAndCanStartAgain) {
    Vst3Module module(fakeBundle("FirstStartFails"));
    PluginInstance plugin(module);
    const AudioBuffer input = noise(2, 100);
    try {
        Renderer::render(plugin, input, {}, 32);
        ADD_FAILURE() << "a refused setProcessing was not reported";
    } catch (const RenderError& error) {
        EXPECT_NE(std::string(error.what()).find("failed to start processing"), std::string::npos) << error.what();
    }
    // The same PluginInstance is reused, so this checks that the failure left it in a state that
    // can be activated again.
    const AudioBuffer output = Renderer::render(plugin, input, {}, 32);
    EXPECT_EQ(output.samples(0), input.samples(0));
}

TEST_F(RenderHostTest, PublishedParametersAreReadFromTheController) {
    Vst3Module module(fakeBundle("FakeGain"));
    PluginInstance plugin(module);
    // Three parameters are published; Bypass has stepCount 1, that is two states.
    ASSERT_EQ(plugin.parameters().size(), 3u);
    EXPECT_EQ(plugin.parameters()[0].title, "Gain");
    EXPECT_EQ(plugin.parameters()[0].defaultValue, 1.0);
    EXPECT_EQ(plugin.parameters()[1].title, "Level");
    EXPECT_EQ(plugin.parameters()[2].title, "Bypass");
    EXPECT_EQ(plugin.parameters()[2].stepCount, 1);
    ASSERT_NE(plugin.findParameter("Bypass"), nullptr);
    EXPECT_EQ(plugin.findParameter("Bypass")->id, 2u);
    // Lookup by title is case-sensitive, so "bypass" finds nothing.
    EXPECT_EQ(plugin.findParameter("bypass"), nullptr) << "titles match exactly";
}

TEST_F(RenderHostTest, OutputParameterChangesReachTheController) {
    Vst3Module module(fakeBundle("FakeGain"));
    PluginInstance plugin(module);
    AudioBuffer input(2, 64, 48000.0);
    // All 64 frames are silent except 0.75 at frame 10 of channel 1, so the only block's peak is
    // exactly 0.75.
    input.channel(1)[10] = 0.75f;
    Renderer::render(plugin, input, {}, 64);
    // The processor reports its block peak as "Level"; the host passes it on.
    EXPECT_EQ(plugin.getControllerValue(1), 0.75);
}

// Every row must throw a one-line RenderError. The known list in the unknown-parameter message
// leaves out Level, which is read-only.
TEST_F(RenderHostTest, FailuresAreOneLineErrorsAndLeaveNothingLoaded) {
    TempDir dir;
    // A bundle folder with Contents but no binary in it.
    std::filesystem::create_directories(dir.path() / "Empty.vst3" / "Contents");
    const struct {
        std::string bundle;
        std::vector<quorvex::tools::RenderOptions::Setting> settings;
        std::size_t channels;
        const char* messagePart;
    } cases[] = {
        {dir.file("Missing.vst3"), {}, 2, "does not exist"},
        {dir.file("Empty.vst3"), {}, 2, "has no module binary"},
        {fakeBundle("NoFactory"), {}, 2, "does not export GetPluginFactory"},
        {fakeBundle("EntryFails"), {}, 2, "ModuleEntry of plug-in module"},
        {fakeBundle("FakeGain"), {{"Volume", 0.5}}, 2, "unknown parameter \"Volume\" (known: Gain, Bypass)"},
        {fakeBundle("FakeGain"), {{"Level", 0.5}}, 2, "parameter \"Level\" is read-only"},
        {fakeBundle("FakeGain"), {{"Gain", 1.5}}, 2, "must be between 0 and 1"},
        {fakeBundle("FakeGain"), {}, 3, "only mono and stereo input"},
    };
    for (const auto& c : cases) {
        // Cleared per row, so the release checks below see only this row's calls.
        clearLog();
        try {
            Renderer::renderBundle(c.bundle, noise(c.channels, 100), c.settings);
            ADD_FAILURE() << "rendered with " << c.bundle;
        } catch (const RenderError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        // Whatever failed, the fake module was released and exited again.
        const std::vector<std::string> lines = logLines();
        // The log read here belongs to the FakeGain binary, so only its rows are checked, and only
        // when they logged anything.
        if (!lines.empty() && c.bundle == fakeBundle("FakeGain")) {
            EXPECT_EQ(lines.back(), "ModuleExit") << c.messagePart;
            // Exactly one destroyed line each: no component is leaked, and none is released twice.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "processor.destroyed"), 1) << c.messagePart;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "controller.destroyed"), 1) << c.messagePart;
        }
    }
}

// The default bundle is QuorvexFree.vst3 in the parent of the executable's folder:
// /work/build/release/bin/quorvex-render gives /work/build/release/QuorvexFree.vst3.
TEST(RenderCommandTest, DefaultBundleSitsBesideTheBinFolder) {
    EXPECT_EQ(RenderCommand::defaultBundlePath("/work/build/release/bin/quorvex-render"),
              "/work/build/release/QuorvexFree.vst3");
}

TEST(RenderCommandTest, RendersAFileWithSettingsAndPlot) {
    TempDir dir;
    // A 16-bit mono input at an unusual rate: the output is float stereo at the same rate.
    std::vector<short> samples(3000);
    // i × 7919 mod 20000, minus 10000, gives a fixed pattern of 16-bit values in [-10000, 9999].
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i * 7919) % 20000 - 10000);
    RawSoundFile::writeShort(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, samples);

    CapturedFile out, errors;
    // --plugin is given, so the program path, which does not exist, is never used to find a
    // default bundle.
    const int status = RenderCommand::run({"--plugin", fakeBundle("FakeGain"), "--set", "Gain=0.25", "--block-size", "100",
                                           "--plot", dir.file("plot.png"), dir.file("in.wav"), dir.file("out.wav")},
                                          "/nonexistent/bin/quorvex-render", out.get(), errors.get());
    EXPECT_EQ(status, RenderCommand::exitOk) << errors.text();
    EXPECT_EQ(errors.text(), "");

    // Read with libsndfile directly: the output is a float WAV even though the input was 16-bit
    // PCM.
    EXPECT_EQ(RawSoundFile::formatOf(dir.file("out.wav")), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const AudioBuffer rendered = AudioFile::read(dir.file("out.wav"));
    EXPECT_EQ(rendered.sampleRate(), 22050.0);
    ASSERT_EQ(rendered.channelCount(), 2u);
    // 3000 frames in makes 3000 frames out, processed in 30 blocks of 100.
    ASSERT_EQ(rendered.frameCount(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A 16-bit value reads back as value/32768, then Gain 0.25 scales it; for example, -10000
        // gives -0.30517578125 × 0.25 = -0.0762939453125. Both channels carry the mono input.
        const float expected = static_cast<float>(samples[i]) / 32768.0f * 0.25f;
        ASSERT_EQ(rendered.channel(0)[i], expected) << i;
        ASSERT_EQ(rendered.channel(1)[i], expected) << i;
    }
    // Only the plot's size is checked, above 1000 bytes, as a sign that an image was written.
    EXPECT_GT(std::filesystem::file_size(dir.file("plot.png")), 1000u);
}

// Samples that are not numbers in a float file render as silence, and the
// program says how many it replaced rather than report plain success.
TEST(RenderCommandTest, NonFiniteInputSamplesAreReplacedWithAWarning) {
    TempDir dir;
    AudioBuffer input(2, 64, 44100.0);
    // A ramp of 0.01 × i on both channels, so each finite sample is known.
    for (std::size_t i = 0; i < 64; ++i) input.channel(0)[i] = input.channel(1)[i] = 0.01f * static_cast<float>(i);
    input.channel(0)[3] = std::numeric_limits<float>::quiet_NaN();
    input.channel(0)[4] = std::numeric_limits<float>::infinity();
    input.channel(1)[40] = -std::numeric_limits<float>::infinity();
    // Two non-finite samples per channel (NaN and +inf, then -inf and NaN) make the count of 4 in
    // the warning.
    input.channel(1)[63] = std::numeric_limits<float>::quiet_NaN();
    AudioFile::writeFloatWav(dir.file("in.wav"), input);

    CapturedFile out, errors;
    const int status = RenderCommand::run({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file("out.wav")},
                                          "/nonexistent/bin/quorvex-render", out.get(), errors.get());
    // The warning goes to the error output while the status stays exitOk.
    EXPECT_EQ(status, RenderCommand::exitOk) << errors.text();
    EXPECT_EQ(errors.text(), "quorvex-render: warning: 4 input samples were not finite and were replaced by 0\n");
    const AudioBuffer rendered = AudioFile::read(dir.file("out.wav"));
    ASSERT_EQ(rendered.frameCount(), 64u);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 64; ++i) {
            // Each non-finite input sample must come out as 0; the rest pass through unchanged at
            // the default gain.
            const float expected = std::isfinite(input.channel(c)[i]) ? input.channel(c)[i] : 0.0f;
            ASSERT_EQ(rendered.channel(c)[i], expected) << c << "/" << i;
        }
}

// Each row checks the exit status and a message that starts with "quorvex-render: ", contains the
// part and has exactly one newline. Command-line problems give exitUsage, including an unknown or
// read-only parameter and output or plot names. Missing files, a missing bundle and write failures
// give exitFailure.
TEST(RenderCommandTest, ErrorsGiveOneLineAndTheirExitStatus) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), AudioBuffer(2, 100, 48000.0));
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.wav");
    const std::string fake = fakeBundle("FakeGain");
    // Where the default bundle is looked for with the program path used below: the parent of
    // dir/bin, which is dir itself.
    const std::string besideBin = (dir.path() / "QuorvexFree.vst3").string();
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string messagePart;
    } cases[] = {
        {{"--plugin", fake, in}, RenderCommand::exitUsage, "expected an input and an output file"},
        {{"--plugin", fake, "--set", "Gain=2", in, out}, RenderCommand::exitUsage, "must be between 0 and 1"},
        {{"--plugin", fake, "--set", "Gain=x", in, out}, RenderCommand::exitUsage, "is not a number"},
        {{"--plugin", fake, "--block-size", "0", in, out}, RenderCommand::exitUsage, "block size"},
        {{"--plugin", fake, dir.file("missing.wav"), out}, RenderCommand::exitFailure, "does not exist"},
        // A parameter the plug-in does not take is the command line's fault too.
        {{"--plugin", fake, "--set", "Mix=0", in, out}, RenderCommand::exitUsage,
         "unknown parameter \"Mix\" (known: Gain, Bypass) (see --help)\n"},
        {{"--plugin", fake, "--set", "gain=0.5", in, out}, RenderCommand::exitUsage,
         "unknown parameter \"gain\": parameter names match letter case; did you mean \"Gain\"? (see --help)\n"},
        {{"--plugin", fake, "--plot", dir.file("plot.png"), "--set", "BYPASS=1", in, out}, RenderCommand::exitUsage,
         "unknown parameter \"BYPASS\": parameter names match letter case; did you mean \"Bypass\"? (see --help)\n"},
        {{"--plugin", fake, "--set", "Level=0.5", in, out}, RenderCommand::exitUsage,
         "parameter \"Level\" is read-only (see --help)\n"},
        // So are names that ask for a file this tool never writes.
        {{"--plugin", fake, in, dir.file("out.xyz")}, RenderCommand::exitUsage,
         "names no format this tool writes (written: aif, "},
        {{"--plugin", fake, "--plot", dir.file("plot.wav"), in, out}, RenderCommand::exitUsage,
         "its name must end in \".png\" (see --help)\n"},
        {{"--plugin", fake, "--plot", dir.file(".png"), in, out}, RenderCommand::exitUsage,
         "the name is only the extension \".png\""},
        {{"--plugin", fake, in, in}, RenderCommand::exitUsage, "is the input file (see --help)\n"},
        {{"--plugin", dir.file("Nope.vst3"), in, out}, RenderCommand::exitFailure, "does not exist"},
        // Without --plugin the bundle is looked for beside the executable's bin folder.
        {{in, out}, RenderCommand::exitFailure, "plug-in bundle \"" + besideBin + "\" does not exist"},
        {{"--plugin", fake, in, dir.file("no/such/folder/out.wav")}, RenderCommand::exitFailure, "cannot write"},
    };
    for (const auto& c : cases) {
        CapturedFile stdoutFile, errors;
        const int status =
            RenderCommand::run(c.arguments, (dir.path() / "bin" / "quorvex-render").string(), stdoutFile.get(), errors.get());
        const std::string message = errors.text();
        EXPECT_EQ(status, c.status) << message;
        EXPECT_EQ(message.rfind("quorvex-render: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        // Counting '\n' confirms the message is one line and ends with its newline.
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
    // Only the input remains: no row left an output, plot or temporary file behind.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"in.wav"}) << "no output after a failure";
}

// Every name on the command line is judged before any file is opened or the
// plug-in loaded: each row's input does not exist and its bundle neither, so
// a name judged late would be reported as a missing file (status 1) instead
// of the usage error that names the argument.
TEST(RenderCommandTest, EveryNameIsJudgedBeforeAnyFileIsOpened) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    // A plain folder and a folder whose name ends in .png, for places where a file is expected.
    std::filesystem::create_directory(dir.path() / "folder.png");
    const std::string missing = dir.file("missing.wav");
    const std::string out = dir.file("out.wav");
    const struct {
        std::vector<std::string> arguments;
        std::string message; // its start, after "quorvex-render: "
    } cases[] = {
        {{missing, out + "/"}, "output file \"" + out + "/\" names a folder, not a file"},
        {{missing, dir.file(".")}, "output file \"" + dir.file(".") + "\" names a folder, not a file"},
        {{missing, dir.file("folder")}, "output file \"" + dir.file("folder") + "\" is a folder"},
        {{missing, dir.file("out.xyz")}, "output file \"" + dir.file("out.xyz") + "\": the extension \".xyz\" names no format"},
        {{"--plot", dir.file("p.jpg"), missing, out},
         "plot \"" + dir.file("p.jpg") + "\": the plot is a PNG image, and its name must end in \".png\""},
        {{"--plot", dir.file(".png"), missing, out}, "plot \"" + dir.file(".png") + "\": the name is only the extension"},
        {{"--plot", dir.file("plots") + "/", missing, out},
         "plot \"" + dir.file("plots") + "/\" names a folder, not a file"},
        {{"--plot", dir.file("folder.png"), missing, out}, "plot \"" + dir.file("folder.png") + "\" is a folder"},
        {{"--plot", out, missing, out}, "the plot \"" + out + "\" is the output file"},
        {{dir.file("folder"), out}, "input file \"" + dir.file("folder") + "\" is a folder"},
        {{missing + "/", out}, "input file \"" + missing + "/\" names a folder, not a file"},
        {{missing, missing}, "the output file \"" + missing + "\" is the input file"},
    };
    for (const auto& c : cases) {
        // The bundle is missing too, so reaching the plug-in would give a load error rather than a
        // usage error.
        std::vector<std::string> arguments{"--plugin", dir.file("none.vst3")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CapturedFile stdoutFile, errors;
        const int status = RenderCommand::run(arguments, "/nonexistent/bin/quorvex-render", stdoutFile.get(), errors.get());
        const std::string message = errors.text();
        EXPECT_EQ(status, RenderCommand::exitUsage) << message;
        // Only the start of each message is fixed, right after the program's prefix.
        EXPECT_EQ(message.rfind("quorvex-render: " + c.message, 0), 0u) << message;
        // The last " (see --help)\n" must end exactly at the end of the message.
        EXPECT_EQ(message.size() - message.rfind(" (see --help)\n"), std::string(" (see --help)\n").size()) << message;
    }
    // Only the two prepared folders remain, so no row created any file.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"folder", "folder.png"}));
}

// A module named by its file name alone is the file in the current folder,
// as any other relative name is, not a library of that name elsewhere.
TEST(RenderCommandTest, AModuleNamedWithoutAFolderIsTheOneInTheCurrentFolder) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), AudioBuffer(2, 100, 48000.0));
    // A bare copy of the module binary, outside any bundle, named by file name alone.
    std::filesystem::copy_file(Vst3Module::binaryPathOf(fakeBundle("FakeGain")), dir.file("Module.so"));
    // The working directory is dir only while inside lives, so Module.so, in.wav and out.wav
    // resolve there.
    const quorvex::tools::test::CurrentFolder inside(dir.path());
    CapturedFile out, errors;
    EXPECT_EQ(RenderCommand::run({"--plugin", "Module.so", "in.wav", "out.wav"}, "/nonexistent/bin/quorvex-render",
                                 out.get(), errors.get()),
              RenderCommand::exitOk)
        << errors.text();
    // All 100 input frames come out, showing that the copied module was loaded and ran.
    EXPECT_EQ(AudioFile::read(dir.file("out.wav")).frameCount(), 100u);
}

// A plug-in binary cut short (a damaged download) is refused with a message,
// as a missing one is, at every length: the loader would map segments past
// the end of the file and die of a bus error. Run in a child, where a crash
// fails the test and not the suite.
TEST(RenderCommandTest, APluginBinaryCutShortIsRefusedWithAMessage) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), AudioBuffer(2, 100, 48000.0));
    const std::string whole = Vst3Module::binaryPathOf(fakeBundle("FakeGain"));
    const std::uintmax_t size = std::filesystem::file_size(whole);
    // The cut binary sits where binaryPathOf expects it inside Cut.vst3, so --plugin can name the
    // bundle.
    const std::filesystem::path cut = std::filesystem::path(Vst3Module::binaryPathOf(dir.file("Cut.vst3")));
    std::filesystem::create_directories(cut.parent_path());
    // Lengths run from 64 bytes up to one byte short of the whole binary.
    for (const std::uintmax_t length : {std::uintmax_t{64}, std::uintmax_t{1000}, std::uintmax_t{20000}, size / 2, size - 1}) {
        SCOPED_TRACE(length);
        // The previous cut is removed first, because copy_file fails when the target exists.
        std::filesystem::remove(cut);
        std::filesystem::copy_file(whole, cut);
        std::filesystem::resize_file(cut, length);
        const quorvex::tools::test::ChildRun run = quorvex::tools::test::runInChild([&] {
            CapturedFile out, errors;
            const int status = RenderCommand::run({"--plugin", dir.file("Cut.vst3"), dir.file("in.wav"), dir.file("out.wav")},
                                                  "/nonexistent/bin/quorvex-render", out.get(), errors.get());
            return std::to_string(status) + " " + errors.text();
        });
        // The child must have exited normally with status 0; a crash appears as a signal in the
        // wait status.
        ASSERT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0) << "wait status " << run.waitStatus;
        const std::string expected = "1 quorvex-render: cannot load plug-in module \"" + cut.string() +
                                     "\": the file is cut short or damaged (it holds " + std::to_string(length) +
                                     " bytes; its ELF ";
        // Only the start is compared; the text after "its ELF " is not fixed here.
        EXPECT_EQ(run.report.rfind(expected, 0), 0u) << run.report;
        EXPECT_EQ(std::count(run.report.begin(), run.report.end(), '\n'), 1) << run.report;
        // A refused module leaves no output file.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    }
}

// VST3 has no call that lists the rates a plug-in runs at: a rate it refuses
// is said with the rates it takes, found by asking it. One that takes a
// range (here (3500, 768000] Hz) gets the range; one with a gap gets the
// usual rates it takes.
TEST(RenderCommandTest, ARateThePluginRefusesIsSaidWithTheRatesItRunsAt) {
    const std::string usualButOne =
        "8000, 11025, 16000, 22050, 32000, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600 and 768000";
    // Rates on both sides of the range: 1, 100 and 3500 below it, 768001 and 1000000 above. 3500
    // itself is refused because the range is open at its lower end, which is why the message says
    // 3501.
    const struct {
        const char* bundle;
        int rate;
        const char* outputName;
        std::string rates;
    } cases[] = {
        {"RatesAbove3500", 1, "out.wav", "it runs at 3501 to 768000 Hz"},
        {"RatesAbove3500", 100, "out.wav", "it runs at 3501 to 768000 Hz"},
        {"RatesAbove3500", 3500, "out.wav", "it runs at 3501 to 768000 Hz"},
        {"RatesAbove3500", 768001, "out.wav", "it runs at 3501 to 768000 Hz"},
        {"RatesAbove3500", 1000000, "out.wav", "it runs at 3501 to 768000 Hz"},
        // FLAC cannot hold the rate either, but the plug-in is what no format helps with.
        {"RatesAbove3500", 1000000, "out.flac", "it runs at 3501 to 768000 Hz"},
        {"No44100", 44100, "out.wav", "of the usual rates it runs at " + usualButOne + " Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + " at " + std::to_string(c.rate) + " Hz into " + c.outputName);
        TempDir dir;
        // Each row has its own folder, so the final check sees only this row's output name.
        AudioFile::writeFloatWav(dir.file("in.wav"), AudioBuffer(2, 100, c.rate));
        CapturedFile out, errors;
        const int status = RenderCommand::run({"--plugin", fakeBundle(c.bundle), dir.file("in.wav"), dir.file(c.outputName)},
                                              "/nonexistent/bin/quorvex-render", out.get(), errors.get());
        EXPECT_EQ(status, RenderCommand::exitFailure);
        // The whole error output is compared: one line naming the refused rate and the rates the
        // plug-in takes.
        EXPECT_EQ(errors.text(), "quorvex-render: the plug-in does not run at a sample rate of " +
                                     std::to_string(c.rate) + " Hz; " + c.rates + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.outputName)));
    }
}

// Where only the format cannot hold the rate, the format the message offers
// takes the render.
TEST(RenderCommandTest, TheFormatAMessageOffersForARateTakesTheRender) {
    // FakeGain runs at 1000000 Hz but FLAC cannot hold that rate; the message offers WAV, and the
    // same render into .wav then succeeds.
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), AudioBuffer(2, 100, 1000000.0));
    CapturedFile out, errors;
    int status = RenderCommand::run({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file("out.flac")},
                                    "/nonexistent/bin/quorvex-render", out.get(), errors.get());
    EXPECT_EQ(status, RenderCommand::exitFailure);
    EXPECT_EQ(errors.text(), "quorvex-render: output file \"" + dir.file("out.flac") +
                                 "\": FLAC cannot hold a sample rate of 1000000 Hz (WAV can)\n");
    CapturedFile out2, errors2;
    status = RenderCommand::run({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file("out.wav")},
                                "/nonexistent/bin/quorvex-render", out2.get(), errors2.get());
    EXPECT_EQ(status, RenderCommand::exitOk) << errors2.text();
    // The output keeps the input's rate of 1000000 Hz.
    EXPECT_EQ(AudioFile::read(dir.file("out.wav")).sampleRate(), 1000000.0);
}

} // namespace
