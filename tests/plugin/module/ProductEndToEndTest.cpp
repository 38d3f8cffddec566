// The product heard the way a host hears it: the built QuorvexFree.vst3 bundle
// is loaded through its entry points by our own VST3 host (the render library
// and the quorvex-render program), and every expectation is worked out here
// from the product's published figures: the latency, the start-up fade,
// the tube-stage table and the control value transforms.

#include <gtest/gtest.h>

#include <elf.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/processor/TubeStageVoutTable.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/ProgramRun.h"
#include "tests/tools/RawSoundFile.h"
#include "tests/tools/TempDir.h"
#include "tools/render/AudioBuffer.h"
#include "tools/render/AudioFile.h"
#include "tools/render/PluginInstance.h"
#include "tools/render/RenderCommand.h"
#include "tools/render/Renderer.h"
#include "tools/render/Vst3Module.h"

namespace {

using quorvex::tools::AudioBuffer;
using quorvex::tools::AudioFile;
using quorvex::tools::PluginInstance;
using quorvex::tools::RenderCommand;
using quorvex::tools::Renderer;
using quorvex::tools::Vst3Module;
using quorvex::tools::test::RawSoundFile;
using quorvex::tools::test::TempDir;

// The product's published figures.
constexpr std::size_t kLatency = 11; // reported to the host; the dry path's delay
// The start-up fade: 5120 samples at 48 kHz, the same time at other rates.
std::size_t fadeFrames(double rate) { return static_cast<std::size_t>(std::llround(5120.0 * rate / 48000.0)); }

std::string binaryDir() { return BuildFolders::binary().string(); }
std::string bundlePath() { return binaryDir() + "/QuorvexFree.vst3"; }
std::string renderProgram() { return binaryDir() + "/bin/quorvex-render"; }

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs bin/quorvex-render as a user would.
ProgramRun runRenderProgram(const std::vector<std::string>& arguments) {
    return ProgramRun::of(renderProgram(), arguments);
}

// Reproducible white noise in [-0.5, 0.5), a different sequence per seed.
std::vector<float> noise(std::size_t frames, std::uint32_t seed) {
    std::vector<float> samples(frames);
    std::uint32_t state = seed;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(static_cast<std::int32_t>(state)) / 4294967296.0f;
    }
    return samples;
}

std::vector<float> sine(std::size_t frames, double rate, double frequency, double amplitude, double phase = 0.0) {
    std::vector<float> samples(frames);
    for (std::size_t n = 0; n < frames; ++n)
        samples[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / rate + phase));
    return samples;
}

AudioBuffer stereo(double rate, const std::vector<float>& left, const std::vector<float>& right) {
    AudioBuffer buffer(2, left.size(), rate);
    buffer.samples(0) = left;
    buffer.samples(1) = right;
    return buffer;
}

// The complex amplitude of one frequency over `count` samples from `first`
// (a whole number of periods, so other whole-period tones do not leak in):
// the samples hold |c| cos(w n + arg c) at that frequency.
std::complex<double> toneAt(const std::vector<float>& x, std::size_t first, std::size_t count, double cyclesPerSample) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < count; ++n)
        sum += static_cast<double>(x[first + n]) * std::polar(1.0, -2.0 * M_PI * cyclesPerSample * static_cast<double>(n));
    return sum * (2.0 / static_cast<double>(count));
}

// What is left of the samples beside that one tone and their mean, relative
// to the tone (THD plus noise as an amplitude ratio).
double residualRatio(const std::vector<float>& x, std::size_t first, std::size_t count, double cyclesPerSample) {
    const std::complex<double> tone = toneAt(x, first, count, cyclesPerSample);
    double mean = 0.0;
    for (std::size_t n = 0; n < count; ++n) mean += x[first + n];
    mean /= static_cast<double>(count);
    double energy = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double fit = (tone * std::polar(1.0, 2.0 * M_PI * cyclesPerSample * static_cast<double>(n))).real();
        const double rest = x[first + n] - mean - fit;
        energy += rest * rest;
    }
    return std::sqrt(energy / static_cast<double>(count)) / (std::abs(tone) / std::sqrt(2.0));
}

// The block size and sample rate a host chooses.
struct HostSetup {
    int blockSize;
    double rate;
};

void PrintTo(const HostSetup& setup, std::ostream* out) {
    *out << setup.blockSize << "-sample blocks at " << setup.rate << " Hz";
}

std::string setupName(const ::testing::TestParamInfo<HostSetup>& info) {
    return "Block" + std::to_string(info.param.blockSize) + "At" + std::to_string(static_cast<int>(info.param.rate));
}

class ProductEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = BuildFolders::missing(Vst3Module::binaryPathOf(bundlePath()), "plug-in bundle");
        ASSERT_TRUE(missing.empty()) << missing;
    }
};

// --- Latency: Mix 0 gives the input delayed by the reported latency ------------------------------

class ProductLatency : public ProductEndToEnd, public ::testing::WithParamInterface<HostSetup> {};

// With Mix 0 and the output faders at their default 0.5 (unity gain) only the
// dry path sounds: the input delayed by the latency the processor reports.
// The output fades in from silence over a fixed time, a raised cosine.
TEST_P(ProductLatency, MixZeroDelaysTheInputByTheReportedLatencyAfterTheFade) {
    const auto [blockSize, rate] = GetParam();
    const std::size_t block = static_cast<std::size_t>(blockSize);
    const std::size_t fade = fadeFrames(rate);
    const std::size_t frames = fade + 4 * block + block / 3;
    const AudioBuffer input = stereo(rate, noise(frames, 1u), noise(frames, 2u));

    Vst3Module module(bundlePath());
    PluginInstance plugin(module);
    const AudioBuffer output = Renderer::render(plugin, input, {{"Mix", 0.0}}, blockSize);
    EXPECT_EQ(plugin.latencySamples(), kLatency);
    ASSERT_EQ(output.channelCount(), 2u);
    // The render runs on past the input until its last sample is out.
    ASSERT_EQ(output.frameCount(), frames + kLatency);
    EXPECT_EQ(output.sampleRate(), rate);

    for (std::size_t ch = 0; ch < 2; ++ch) {
        const float* in = input.channel(ch);
        const float* out = output.channel(ch);
        for (std::size_t n = 0; n < frames + kLatency; ++n) {
            const float delayed = n >= kLatency ? in[n - kLatency] : 0.0f;
            const double gain =
                n >= fade ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(n) / static_cast<double>(fade));
            ASSERT_EQ(out[n], delayed * static_cast<float>(gain)) << "channel " << ch << " sample " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizesAndRates, ProductLatency,
                         ::testing::Values(HostSetup{512, 48000.0}, HostSetup{480, 48000.0}, HostSetup{100, 44100.0},
                                           HostSetup{1, 96000.0}, HostSetup{4096, 44100.0}),
                         setupName);

// --- The whole input at every block size ----------------------------------------------------------

// A render holds every sample of the input, delayed by the latency, up to its
// last one, and the host's block size changes nothing: the start-up fade is
// as long at 65536-sample blocks as at 7 and over within a fifth of a second,
// where ten blocks would mute 13.65 s at the largest size.
TEST_F(ProductEndToEnd, MixZeroRendersHoldTheWholeInputAtEveryBlockSize) {
    const double rate = 48000.0;
    const std::size_t frames = 2 * 65536 + 1234;
    const auto fadeOver = static_cast<std::size_t>(0.2 * rate);
    const AudioBuffer input = stereo(rate, noise(frames, 11u), noise(frames, 12u));

    std::vector<AudioBuffer> renders;
    for (int blockSize : {7, 512, 8192, 65536}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        renders.push_back(Renderer::renderBundle(bundlePath(), input, {{"Mix", 0.0}}, blockSize));
        const AudioBuffer& output = renders.back();
        ASSERT_EQ(output.channelCount(), 2u);
        ASSERT_EQ(output.frameCount(), frames + kLatency);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t n = fadeOver; n < frames + kLatency; ++n)
                ASSERT_EQ(output.channel(ch)[n], input.channel(ch)[n - kLatency]) << "channel " << ch << " sample " << n;
            EXPECT_EQ(output.samples(ch), renders.front().samples(ch)) << "channel " << ch << " differs from 7-sample blocks";
        }
    }
}

// --- Small signal: the gain of the chain at its operating point ----------------------------------

class ProductSmallSignal : public ProductEndToEnd, public ::testing::WithParamInterface<HostSetup> {};

// A 1 kHz sine at -40 dBFS stays on the nearly straight middle of the tube
// table, so the chain acts as a gain worked from the table and the transforms.
TEST_P(ProductSmallSignal, SmallSinePassesAtTheGainOfTheTubeTablesCentreSlope) {
    const auto [blockSize, rate] = GetParam();
    const double f = 1000.0 / rate; // cycles per sample
    // Measured once the DC blocker has settled and the start-up fade is over.
    const std::size_t settle = std::max(static_cast<std::size_t>(rate * 0.3), fadeFrames(rate));
    const std::size_t window = static_cast<std::size_t>(rate / 5.0); // 200 periods
    const std::size_t frames = settle + window;
    const double amplitude = std::pow(10.0, -40.0 / 20.0);
    // Different phases left and right, so a channel swap would show.
    const AudioBuffer input = stereo(rate, sine(frames, rate, 1000.0, amplitude),
                                     sine(frames, rate, 1000.0, amplitude, M_PI / 3.0));
    const AudioBuffer output = Renderer::renderBundle(bundlePath(), input, {}, blockSize);

    // The chain at default settings: input gain 2x for 0.5, bass lift bypassed,
    // flat equaliser, the tube table's slope around an input of 0 (volts per
    // unit of input, entries 0.005 apart), the DC blocker and the fixed gain
    // 0.0034 after it, fully wet, volume 2x for 0.5.
    const double inputGain = 0.5 + 0.5;
    const double volume = 0.5 + 0.5;
    const auto& table = TubeStageVoutTable::values();
    const double slope = (static_cast<double>(table[201]) - static_cast<double>(table[199])) / (2.0 * 0.005);
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * f);
    const std::complex<double> dcBlocker = (1.0 - z) / (1.0 - 0.9995 * z);
    const double expectedGain = inputGain * slope * std::abs(dcBlocker) * 0.0034 * volume;

    for (std::size_t ch = 0; ch < 2; ++ch) {
        // The input as the output should show it: delayed by the reported latency.
        const std::complex<double> in = toneAt(input.samples(ch), settle - kLatency, window, f);
        const std::complex<double> out = toneAt(output.samples(ch), settle, window, f);
        EXPECT_NEAR(std::abs(out) / std::abs(in), expectedGain, 0.005 * expectedGain) << "channel " << ch;
        // The processed path is as late as the latency a host compensates
        // (within a tenth of a sample): only the DC blocker turns the phase.
        EXPECT_NEAR(std::arg(out / in), std::arg(dcBlocker), 0.1 * 2.0 * M_PI * f) << "channel " << ch;
        // A clean sine: harmonics and noise below -50 dB.
        EXPECT_LT(residualRatio(output.samples(ch), settle, window, f), 0.003) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizesAndRates, ProductSmallSignal,
                         ::testing::Values(HostSetup{480, 48000.0}, HostSetup{7, 96000.0}, HostSetup{4096, 44100.0}),
                         setupName);

// --- Mode 0: mono ---------------------------------------------------------------------------------

// The mono position processes the left input alone and sends it to both
// outputs, from the first sample on; the right input is not heard.
TEST_F(ProductEndToEnd, ModeZeroGivesIdenticalChannelsFromTheLeftInputAlone) {
    const double rate = 48000.0;
    const std::size_t settle = 30 * 512;
    const std::size_t window = 60 * 160; // 200 periods of 1 kHz, 60 of 300 Hz
    const std::size_t frames = settle + window;
    const AudioBuffer input = stereo(rate, sine(frames, rate, 1000.0, 0.01), sine(frames, rate, 300.0, 0.01));
    const AudioBuffer output = Renderer::renderBundle(bundlePath(), input, {{"Mode", 0.0}}, 512);

    ASSERT_EQ(output.channelCount(), 2u);
    for (std::size_t n = 0; n < frames; ++n) ASSERT_EQ(output.channel(1)[n], output.channel(0)[n]) << "sample " << n;
    const double left = std::abs(toneAt(output.samples(0), settle, window, 1000.0 / rate));
    const double right = std::abs(toneAt(output.samples(0), settle, window, 300.0 / rate));
    EXPECT_GT(left, 0.5 * 0.01) << "the left input is heard";
    EXPECT_LT(right, 1e-4 * left) << "the right input is not";
}

// --- Bypass ---------------------------------------------------------------------------------------

// A bypassed block copies the input bus to the output bus as it is: no delay,
// no start-up fade, whatever the other settings.
// Bypassed audio comes out as late as processed audio (the reported 11
// samples), so a host that aligns tracks by the latency keeps them aligned
// across a bypass toggle. The render holds the whole input, its last samples
// brought out by the silence after it.
TEST_F(ProductEndToEnd, BypassPassesTheInputUnchangedButForTheLatency) {
    const std::size_t frames = 5000;
    const std::size_t latency = 11;
    const AudioBuffer input = stereo(44100.0, noise(frames, 3u), noise(frames, 4u));
    for (int blockSize : {512, 100, 7}) {
        const AudioBuffer output =
            Renderer::renderBundle(bundlePath(), input, {{"Bypass", 1.0}, {"InputGainL", 1.0}, {"Mode", 0.0}}, blockSize);
        ASSERT_EQ(output.channelCount(), 2u);
        for (std::size_t c = 0; c < 2; ++c) {
            std::vector<float> expected(latency, 0.0f);
            expected.insert(expected.end(), input.samples(c).begin(), input.samples(c).end());
            EXPECT_EQ(output.samples(c), expected) << "channel " << c << " block size " << blockSize;
        }
    }
}

// --- The quorvex-render program -------------------------------------------------------------------

// A file rendered by the program with Mix 0 is the input delayed by the
// latency once the start-up fade is over. Without --plugin the program
// takes the bundle its build put beside its bin folder.
TEST_F(ProductEndToEnd, RenderProgramWithMixZeroWritesTheInputDelayedByTheLatency) {
    TempDir dir;
    const double rate = 48000.0;
    const std::size_t frames = 8000;
    const std::vector<float> left = noise(frames, 5u);
    const std::vector<float> right = noise(frames, 6u);

    // A stereo float file in 480-sample blocks, and a mono 16-bit file (which
    // feeds both channels) in the default 512-sample blocks.
    AudioFile::writeFloatWav(dir.file("stereo.wav"), stereo(rate, left, right));
    std::vector<short> pcm(frames);
    for (std::size_t n = 0; n < frames; ++n) pcm[n] = static_cast<short>(std::lround(left[n] * 32767.0f));
    RawSoundFile::writeShort(dir.file("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, static_cast<int>(rate), pcm);
    std::vector<float> monoIn(frames);
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(dir.file("mono.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        sf_read_float(file, monoIn.data(), static_cast<sf_count_t>(frames));
        sf_close(file);
    }

    const struct {
        std::vector<std::string> arguments;
        std::size_t blockSize;
        std::vector<float> expectedLeft, expectedRight;
    } cases[] = {
        {{"--block-size", "480", "--set", "Mix=0", dir.file("stereo.wav"), dir.file("stereo-out.wav")}, 480, left, right},
        {{"--set", "Mix=0", dir.file("mono.wav"), dir.file("mono-out.wav")}, 512, monoIn, monoIn},
    };
    for (const auto& c : cases) {
        const ProgramRun result = runRenderProgram(c.arguments);
        ASSERT_EQ(result.status, RenderCommand::exitOk) << result.errors;
        EXPECT_EQ(result.errors, "");

        EXPECT_EQ(RawSoundFile::formatOf(c.arguments.back()), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const AudioBuffer output = AudioFile::read(c.arguments.back());
        EXPECT_EQ(output.sampleRate(), rate);
        ASSERT_EQ(output.channelCount(), 2u);
        ASSERT_EQ(output.frameCount(), frames + kLatency);
        for (std::size_t n = fadeFrames(rate); n < frames + kLatency; ++n) {
            ASSERT_EQ(output.channel(0)[n], c.expectedLeft[n - kLatency]) << c.arguments.back() << " sample " << n;
            ASSERT_EQ(output.channel(1)[n], c.expectedRight[n - kLatency]) << c.arguments.back() << " sample " << n;
        }
    }
}

TEST_F(ProductEndToEnd, RenderProgramRefusesBadArgumentsWithOneLine) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), stereo(48000.0, noise(1000, 7u), noise(1000, 8u)));
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.wav");
    const std::string bundle = bundlePath();
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string messagePart;
    } cases[] = {
        // "VolumeL" names the left output fader inside the engine only; hosts see "OutL".
        {{"--plugin", bundle, "--set", "VolumeL=0.5", in, out}, RenderCommand::exitUsage,
         "unknown parameter \"VolumeL\" (known: InputGainL, InputGainR,"},
        {{"--plugin", bundle, "--set", "mix=0.5", in, out}, RenderCommand::exitUsage,
         "unknown parameter \"mix\": parameter names match letter case; did you mean \"Mix\"? (see --help)\n"},
        {{"--plugin", bundle, "--set", "VUL=0.5", in, out}, RenderCommand::exitUsage, "parameter \"VUL\" is read-only"},
        {{"--plugin", bundle, "--set", "Mix=1.5", in, out}, RenderCommand::exitUsage, "must be between 0 and 1"},
        {{"--plugin", bundle, "--set", "Mix=-0.25", in, out}, RenderCommand::exitUsage, "must be between 0 and 1"},
        {{"--plugin", bundle, dir.file("missing.wav"), out}, RenderCommand::exitFailure,
         "input file \"" + dir.file("missing.wav") + "\" does not exist"},
    };
    for (const auto& c : cases) {
        const ProgramRun result = runRenderProgram(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.errors;
        EXPECT_EQ(result.errors.rfind("quorvex-render: ", 0), 0u) << result.errors;
        EXPECT_NE(result.errors.find(c.messagePart), std::string::npos) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_FALSE(std::filesystem::exists(out)) << "no output after: " << result.errors;
    }
}

// The product is set up for rates above 3500 Hz, where its 7 kHz high shelf,
// run at four times the rate, stays below half that rate, up to 768 kHz, the
// most audio interfaces offer. Another rate is refused with those, whatever
// the output's format; so is a binary cut short (a damaged download), which
// the loader would die on.
TEST_F(ProductEndToEnd, RenderProgramSaysWhyTheProductCannotRender) {
    TempDir dir;
    const double highShelf = 7000.0, oversampling = 4.0, maxRate = 768000.0;
    const long long lowestRate = static_cast<long long>(std::floor(highShelf / oversampling * 2.0)) + 1;
    const std::string rates = "it runs at " + std::to_string(lowestRate) + " to " +
                              std::to_string(static_cast<long long>(maxRate)) + " Hz";
    for (const int rate : {1, 100, 1000000})
        AudioFile::writeFloatWav(dir.file("in" + std::to_string(rate) + ".wav"),
                                 stereo(rate, noise(200, 9u), noise(200, 10u)));
    AudioFile::writeFloatWav(dir.file("in.wav"), stereo(48000.0, noise(200, 9u), noise(200, 10u)));

    const std::filesystem::path cut = Vst3Module::binaryPathOf(dir.file("Cut.vst3"));
    std::filesystem::create_directories(cut.parent_path());
    std::filesystem::copy_file(Vst3Module::binaryPathOf(bundlePath()), cut);
    std::filesystem::resize_file(cut, 20000);

    const std::string bundle = bundlePath();
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--plugin", bundle, dir.file("in1.wav"), dir.file("out.wav")},
         "the plug-in does not run at a sample rate of 1 Hz; " + rates},
        {{"--plugin", bundle, dir.file("in100.wav"), dir.file("out.wav")},
         "the plug-in does not run at a sample rate of 100 Hz; " + rates},
        {{"--plugin", bundle, dir.file("in1000000.wav"), dir.file("out.wav")},
         "the plug-in does not run at a sample rate of 1000000 Hz; " + rates},
        {{"--plugin", bundle, dir.file("in1000000.wav"), dir.file("out.flac")},
         "the plug-in does not run at a sample rate of 1000000 Hz; " + rates},
        {{"--plugin", dir.file("Cut.vst3"), dir.file("in.wav"), dir.file("out.wav")},
         "cannot load plug-in module \"" + cut.string() + "\": the file is cut short or damaged (it holds 20000 bytes;"},
    };
    for (const auto& c : cases) {
        const ProgramRun result = runRenderProgram(c.arguments);
        EXPECT_EQ(result.status, RenderCommand::exitFailure) << result.errors;
        EXPECT_EQ(result.errors.rfind("quorvex-render: " + c.message, 0), 0u) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.flac")));
    }
}

// --- A damaged binary ------------------------------------------------------------------------------

// The product's binary as bytes, read through its ELF section headers: the
// copies the test damages are made from the real one, as a damaged download
// or disk would leave it, at full size.
class ProductBinary {
public:
    explicit ProductBinary(const std::string& path) : bytes(std::filesystem::file_size(path)) {
        std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // The header of the section of that name; ADD_FAILURE and null when there is none.
    const Elf64_Shdr* section(const std::string& name) const {
        const auto& header = at<Elf64_Ehdr>(0);
        const auto& names = sectionHeader(header.e_shstrndx);
        for (unsigned i = 0; i < header.e_shnum; ++i)
            if (text(names.sh_offset + sectionHeader(i).sh_name) == name) return &sectionHeader(i);
        ADD_FAILURE() << "the product's binary has no section " << name;
        return nullptr;
    }

    // Where in the file the functions whose symbol names hold `part` start
    // (a member and its thunk are two), from the binary's own symbol table.
    std::vector<std::size_t> functionsNamed(const std::string& part) const {
        std::vector<std::size_t> offsets;
        const Elf64_Shdr* symbols = section(".symtab");
        if (symbols == nullptr) return offsets;
        const Elf64_Shdr& names = sectionHeader(symbols->sh_link);
        for (std::size_t entry = symbols->sh_offset;
             entry + sizeof(Elf64_Sym) <= symbols->sh_offset + symbols->sh_size; entry += sizeof(Elf64_Sym)) {
            const auto& symbol = at<Elf64_Sym>(entry);
            const std::string name = text(names.sh_offset + symbol.st_name);
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || name.find(part) == std::string::npos) continue;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".cold") == 0) continue;
            const Elf64_Shdr& code = sectionHeader(symbol.st_shndx);
            offsets.push_back(symbol.st_value - code.sh_addr + code.sh_offset);
        }
        EXPECT_FALSE(offsets.empty()) << "no function named *" << part << "* in the product's binary";
        return offsets;
    }

    void flip(std::size_t offset, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) bytes.at(offset + i) = static_cast<char>(~bytes.at(offset + i));
    }

    // ud2: an instruction that is undefined on purpose.
    void makeUndefined(std::size_t offset) {
        bytes.at(offset) = '\x0f';
        bytes.at(offset + 1) = '\x0b';
    }

    std::string text(std::size_t offset) const { return std::string(bytes.data() + offset); }
    void write(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::vector<char> bytes;

private:
    template <typename T>
    const T& at(std::size_t offset) const {
        return *reinterpret_cast<const T*>(bytes.data() + offset);
    }
    const Elf64_Shdr& sectionHeader(unsigned index) const {
        const auto& header = at<Elf64_Ehdr>(0);
        return at<Elf64_Shdr>(header.e_shoff + std::size_t{index} * header.e_shentsize);
    }
};

// A binary damaged inside, at full size, is said by the program in one
// line: a symbol it needs that no library has is the loader's message before
// anything is written (the module is bound at once); a crash while the
// plug-in loads, starts, renders or stops says so and in which stage. The
// user's file at OUT stays as it was and no temporary file is left; a crash
// once the files are in place says that they are kept.
TEST_F(ProductEndToEnd, RenderProgramSaysWhatADamagedBinaryDid) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), stereo(48000.0, noise(2000, 11u), noise(2000, 12u)));
    const std::string crashed = "the plug-in crashed while ";
    const std::string untouched = "; nothing was written";
    // ud2 at the start of every function whose symbol holds the name.
    const auto undefine = [](std::string name) {
        return [name](ProductBinary& binary) {
            for (const std::size_t at : binary.functionsNamed(name)) binary.makeUndefined(at);
        };
    };
    const struct {
        const char* what;
        std::function<void(ProductBinary&)> damage;
        int signalNumber; // 0: refused with exit status 1
        std::string message;
        bool rendered = false; // the files were finished before the crash
    } cases[] = {
        {"4 bytes flipped in the name of a pugixml symbol in .dynstr",
         [](ProductBinary& binary) {
             const Elf64_Shdr* strings = binary.section(".dynstr");
             ASSERT_NE(strings, nullptr);
             const std::string table(binary.bytes.data() + strings->sh_offset, strings->sh_size);
             const std::size_t name = table.find(std::string("_ZN4pugi"));
             ASSERT_NE(name, std::string::npos);
             binary.flip(strings->sh_offset + name + 8, 4);
         },
         0, "undefined symbol: _ZN4pugi"},
        {"16 bytes flipped in .dynamic (the string table's entry)",
         [](ProductBinary& binary) {
             const Elf64_Shdr* dynamic = binary.section(".dynamic");
             ASSERT_NE(dynamic, nullptr);
             std::size_t entry = dynamic->sh_offset;
             while (entry < dynamic->sh_offset + dynamic->sh_size &&
                    reinterpret_cast<const Elf64_Dyn*>(binary.bytes.data() + entry)->d_tag != DT_STRTAB)
                 entry += sizeof(Elf64_Dyn);
             ASSERT_LT(entry, dynamic->sh_offset + dynamic->sh_size);
             binary.flip(entry, sizeof(Elf64_Dyn));
         },
         SIGSEGV, crashed + "loading (segmentation fault)" + untouched},
        {".text: ModuleEntry made undefined",
         undefine("ModuleEntry"),
         SIGILL, crashed + "loading (illegal instruction)" + untouched},
        {".text: the processor's setupProcessing made undefined",
         undefine("QelVst3Processor15setupProcessing"),
         SIGILL, crashed + "starting (illegal instruction)" + untouched},
        {".text: the processor's process made undefined",
         undefine("QelVst3Processor7process"),
         SIGILL, crashed + "rendering (illegal instruction)" + untouched},
        {".text: the processor's terminate made undefined (after the files are in place)",
         undefine("QelVst3Processor9terminate"),
         SIGILL, crashed + "stopping (illegal instruction); the files it had finished are kept", true},
    };
    const ProductBinary whole(Vst3Module::binaryPathOf(bundlePath()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductBinary binary = whole;
        c.damage(binary);
        if (HasFatalFailure()) return;
        const std::string damaged = dir.file("Damaged.so");
        binary.write(damaged);

        TempDir outputs;
        std::ofstream(outputs.file("out.wav")) << "the user's song";
        const ProgramRun result = runRenderProgram(
            {"--plugin", damaged, "--plot", outputs.file("plot.png"), dir.file("in.wav"), outputs.file("out.wav")});
        const std::string firstLine = result.errors.substr(0, result.errors.find('\n'));
        if (c.signalNumber == 0) {
            EXPECT_EQ(result.status, RenderCommand::exitFailure) << result.errors;
            EXPECT_EQ(firstLine.rfind("quorvex-render: cannot load plug-in module \"" + damaged + "\": ", 0), 0u)
                << result.errors;
            EXPECT_NE(firstLine.find(c.message), std::string::npos) << result.errors;
        } else {
            EXPECT_EQ(firstLine, "quorvex-render: " + c.message) << result.errors;
#if !defined(__SANITIZE_ADDRESS__)
            // A sanitizer's own report follows the line and ends the process its way.
            EXPECT_EQ(result.status, 128 + c.signalNumber) << result.errors;
            EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
#endif
        }
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outputs.path()))
            names.insert(entry.path().filename().string());
        if (c.rendered) {
            EXPECT_EQ(AudioFile::read(outputs.file("out.wav")).frameCount(), 2000u + kLatency);
            EXPECT_EQ(names, (std::set<std::string>{"out.wav", "plot.png"}));
        } else {
            EXPECT_EQ(readText(outputs.file("out.wav")), "the user's song");
            EXPECT_EQ(names, std::set<std::string>{"out.wav"});
        }
    }
}

} // namespace
