/*
 * Checks how WaveConvolver loads impulse responses from memory, from WAV files and from bundle
 * resources, and how it resamples, trims, centres, scales and length-limits them before filtering.
 * Most tests build an element with memoryConvolver, hand it samples with addImpulseResponse and
 * then call samplingRateChanged, which is where the load happens; installed() then reads back what
 * the inner convolver holds. Files are written byte by byte with the wavtest helpers into a
 * TempDir, so the reader is judged against a layout fixed here. The bundle root of
 * DllResourceReader is global state, so each test that sets it sets it back to an empty string
 * once its load is done.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/DllResourceReader.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "engine/elements/BuiltInElementTypes.h"
#include "engine/elements/WaveConvolver.h"
#include "tests/engine/elements/ElementTestSupport.h"
#include "tests/engine/elements/WavTestSupport.h"
#include "tests/tools/TempDir.h"

namespace {

using elemtest::context;
using elemtest::throwsExactly;
using qel::QELException;
using qel::scalar;
using qel::WaveConvolver;
using quorvex::tools::test::TempDir;

using Samples = std::vector<scalar>;
using elemtest::sharedValues;

// Builds an element that reads responses from memory, with MaxIRSize 4096 unless `extra` overrides
// it; each entry of `extra` overwrites or adds a key before init. No rate is set here, so nothing
// is installed until samplingRateChanged runs.
std::unique_ptr<WaveConvolver> memoryConvolver(const std::string& names, qel::PropertyMap extra = {}) {
    auto w = std::make_unique<WaveConvolver>();
    qel::PropertyMap properties{{"ImpulseResponses", names}, {"Location", "Memory"}, {"MaxIRSize", "4096"}};
    for (const auto& [key, value] : extra) properties[key] = value;
    w->init("wave", properties, context());
    w->setMaxBlockSize(64);
    return w;
}

// Copies the response the inner convolver holds now; a null pointer (nothing loaded yet) becomes
// an empty vector, so tests can compare with `{}`.
Samples installed(const WaveConvolver& w) {
    const auto response = w.getConvolver().getImpulseResponse();
    return response ? Samples(*response) : Samples{};
}

// Binary mode keeps every byte as written, which the WAV layouts depend on.
void writeFile(const std::string& path, const wavtest::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(WaveConvolverTest, ResamplesToTheElementRateKeepingLengthPlaceAndSum) {
    // 1000 frames at 44100 Hz become trunc(1000 * 48000 / 44100 + 0.5) = 1088 at 48000 Hz.
    Samples impulse(1000, 0.0f);
    impulse[100] = 1.0f;
    impulse[999] = 1e-3f; // keeps the tail from being cut
    auto w = memoryConvolver("ir");
    w->addImpulseResponse("ir", 44100.0f, sharedValues(impulse));
    w->samplingRateChanged(48000.0f);
    const Samples r = installed(*w);
    ASSERT_EQ(r.size(), 1088u);
    // The impulse at 100 peaks within a sample of 100 * 48000 / 44100 = 108.84.
    const auto peak = std::max_element(r.begin(), r.begin() + 500, [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_NEAR(static_cast<double>(peak - r.begin()), 100.0 * 48000.0 / 44100.0, 1.0);
    // Its gain at 0 Hz stays 1: the sum around the peak.
    double sum = 0.0;
    // Summing only the first 500 samples keeps the 1e-3 end value out, which would otherwise use
    // up the whole 1e-3 tolerance on its own.
    for (size_t i = 0; i < 500; ++i) sum += r[i];
    EXPECT_NEAR(sum, 1.0, 1e-3);
    // The stored samples are not touched.
    EXPECT_EQ(impulse[100], 1.0f);
}

TEST(WaveConvolverTest, ResamplesDownwardsToo) {
    Samples impulse(960, 0.0f);
    impulse[480] = 1.0f;
    impulse[959] = 1e-3f;
    auto w = memoryConvolver("ir");
    w->addImpulseResponse("ir", 96000.0f, sharedValues(impulse));
    w->samplingRateChanged(44100.0f);
    const Samples r = installed(*w);
    // 960 * 44100 / 96000 = 441, plus 0.5 truncates back to 441 samples; the impulse at 480 should
    // peak near 480 * 0.459375 = 220.5.
    EXPECT_EQ(r.size(), static_cast<size_t>(960.0 * 44100.0 / 96000.0 + 0.5));
    const auto peak = std::max_element(r.begin(), r.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_NEAR(static_cast<double>(peak - r.begin()), 480.0 * 44100.0 / 96000.0, 1.0);
    double sum = 0.0;
    // Leaving out the last sample keeps out the 1e-3 end value, which maps from frame 959 to about
    // 440.5, the last index.
    for (size_t i = 0; i + 1 < r.size(); ++i) sum += r[i];
    EXPECT_NEAR(sum, 1.0, 1e-3);
}

TEST(WaveConvolverTest, ALimitedResponseIsTheStartOfTheWholeResampledOne) {
    Samples noise(20000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = std::sin(0.01f * static_cast<float>(i)) * 0.5f;
    // The whole response resamples to about 20000 * 48000 / 44100 ≈ 21769 samples, under 30000, so
    // it is not cut; the limited one is cut to 700 and must match it sample for sample.
    auto whole = memoryConvolver("ir", {{"MaxIRSize", "30000"}});
    auto part = memoryConvolver("ir", {{"MaxIRSize", "700"}});
    whole->addImpulseResponse("ir", 44100.0f, sharedValues(noise));
    part->addImpulseResponse("ir", 44100.0f, sharedValues(noise));
    whole->samplingRateChanged(48000.0f);
    part->samplingRateChanged(48000.0f);
    const Samples a = installed(*whole);
    const Samples b = installed(*part);
    ASSERT_EQ(b.size(), 700u);
    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], a[i], 1e-6f) << i;
}

TEST(WaveConvolverTest, CutsTheTailRemovesTheMeanAndAppliesTheGain) {
    const struct {
        const char* label;
        qel::PropertyMap properties;
        Samples stored;
        Samples expected;
    } cases[] = {
        {"tail", {}, {1.0f, 0.5f, 0.0f, 1e-16f, -1e-15f}, {1.0f, 0.5f}},
        {"mean", {{"Scale", "true"}}, {1.0f, 3.0f}, {-1.0f, 1.0f}},
        {"mean only for true", {{"Scale", "True"}}, {1.0f, 3.0f}, {1.0f, 3.0f}},
        {"gain after the mean", {{"Scale", "true"}, {"Gain", "0.5"}}, {1.0f, 3.0f}, {-0.5f, 0.5f}},
        {"limit", {{"MaxIRSize", "2"}}, {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f}},
    };
    // Cases traced: "tail" drops the trailing 0, 1e-16 and -1e-15; "mean" removes the mean 2 from
    // {1, 3}, giving {-1, 1}; only the exact text "true" turns it on; the gain 0.5 then halves
    // {-1, 1}; a limit of 2 keeps the first two of three.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto w = memoryConvolver("ir", c.properties);
        w->addImpulseResponse("ir", 48000.0f, sharedValues(c.stored));
        w->samplingRateChanged(48000.0f);
        EXPECT_EQ(installed(*w), c.expected);
    }
    // Once its near-zero tail is cut, {0, 1e-16} has nothing left, and the load refuses it with
    // the Convolver's own message.
    auto silent = memoryConvolver("ir");
    silent->addImpulseResponse("ir", 48000.0f, sharedValues({0.0f, 1e-16f}));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { silent->samplingRateChanged(48000.0f); },
                                                             "Convolver: Invalid impulse response. IR is empty."));
}

TEST(WaveConvolverTest, FiltersWithTheSelectedResponse) {
    auto w = memoryConvolver("A|B|C");
    w->addImpulseResponse("A", 48000.0f, sharedValues({1.0f}));
    w->addImpulseResponse("B", 48000.0f, sharedValues({0.0f, 2.0f}));
    w->addImpulseResponse("C", 48000.0f, sharedValues({0.0f, 0.0f, -1.0f}));
    w->samplingRateChanged(48000.0f);
    const Samples x{1.0f, 2.0f, 3.0f, 4.0f};
    // Selection 0 is "A" = {1}, so the output equals the input.
    w->process(std::vector<const scalar*>{x.data()}, 4);
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(w->getOutput(0)[k], x[k], 1e-6f);

    // 1.4 rounds to 1, which selects "B" = {0, 2}: a one-sample delay times two.
    w->propertyChanged("Selected", 1.4f);
    EXPECT_EQ(w->getSelection(), 1);
    Samples out(4);
    w->process(std::vector<const scalar*>{x.data()}, std::vector<scalar*>{out.data()}, 4);
    // The load resets the history: the first sample sees silence before it.
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(out[k], k == 0 ? 0.0f : 2.0f * x[k - 1], 1e-6f);
}

TEST(WaveConvolverTest, SelectionsAreRoundedAndCheckedBeforeTheyAreStored) {
    auto w = memoryConvolver("A.wav|B.wav|C.wav");
    for (const char* n : {"A.wav", "B.wav", "C.wav"}) w->addImpulseResponse(n, 48000.0f, sharedValues({1.0f}));
    // Adding "C.wav" again replaces its earlier {1}, which is what the installed check below tells
    // apart.
    w->addImpulseResponse("C.wav", 48000.0f, sharedValues({0.0f, 1.0f}));
    w->samplingRateChanged(48000.0f);
    // 1.6 rounds to 2, the third name.
    w->propertyChanged("Selected", 1.6f);
    EXPECT_EQ(w->getSelection(), 2);
    // 2.5 rounds to 3 and -0.6 to -1; the messages carry the rounded value, and 3 is refused
    // because it equals the count of names.
    EXPECT_TRUE(throwsExactly<QELException>([&] { w->propertyChanged("Selected", 2.5f); },
                                            "WaveConvolver: Invalid selection: 3 max selection value 3"));
    EXPECT_TRUE(throwsExactly<QELException>([&] { w->propertyChanged("Selected", -0.6f); },
                                            "WaveConvolver: Invalid selection: -1 max selection value 3"));
    EXPECT_EQ(w->getSelection(), 2) << "a refused selection is not kept";
    EXPECT_EQ(installed(*w), (Samples{0.0f, 1.0f}));
    // -0.4 rounds to 0, so selection 0 loads again and installs "A.wav".
    w->propertyChanged("Selected", -0.4f);
    EXPECT_EQ(w->getSelection(), 0);
    EXPECT_EQ(installed(*w), (Samples{1.0f}));
    // Other scalar properties are ignored.
    w->propertyChanged("Gain", 3.0f);
    EXPECT_EQ(installed(*w), (Samples{1.0f}));
}

TEST(WaveConvolverTest, OnlyANewRateReloads) {
    auto w = memoryConvolver("ir");
    auto stored = sharedValues({0.0f, 1.0f});
    w->addImpulseResponse("ir", 48000.0f, stored);
    w->samplingRateChanged(48000.0f);
    const Samples x(8, 1.0f);
    // With {0, 1} installed, an all-ones block leaves the last input sample in the history.
    w->process(std::vector<const scalar*>{x.data()}, 8);
    // Replacing the stored samples shows whether a load happened.
    w->addImpulseResponse("ir", 48000.0f, sharedValues({0.0f, 0.0f, 1.0f}));
    // The same rate does not reload, so the replaced stored samples stay unused.
    w->samplingRateChanged(48000.0f);
    EXPECT_EQ(installed(*w), (Samples{0.0f, 1.0f}));
    w->process(std::vector<const scalar*>{x.data()}, 8);
    // With the history kept, output 0 is x[7] * 1 = 1 from the earlier block.
    EXPECT_NEAR(w->getOutput(0)[0], 1.0f, 1e-6f) << "the history was kept";
    // A new rate reloads from the replaced {0, 0, 1}, which upsampling to twice the rate makes
    // longer than three samples.
    w->samplingRateChanged(96000.0f);
    const Samples reloaded = installed(*w);
    EXPECT_GT(reloaded.size(), 3u);
    w->process(std::vector<const scalar*>{x.data()}, 8);
    // With the history cleared the first output sees only the first input sample.
    EXPECT_NEAR(w->getOutput(0)[0], reloaded[0] * x[0], 1e-6f) << "a reload clears the history";
}

TEST(WaveConvolverTest, ReadsFilesAndBundleResourcesTakingTheFirstChannel) {
    using namespace wavtest;
    TempDir dir;
    // Stereo 16-bit: left 16384 at frame 1, right full scale everywhere.
    std::vector<int16_t> frames;
    for (int i = 0; i < 16; ++i) {
        frames.push_back(static_cast<int16_t>(i == 1 ? 16384 : 0));
        frames.push_back(32767);
    }
    const Bytes file = wav(1, 2, 48000, 16, samples(frames));
    writeFile(dir.file("ir.wav"), file);
    // The Dll location looks up "hall.wav" under Contents/Resources of the bundle root set below.
    const auto resources = dir.path() / "Fake.vst3" / "Contents" / "Resources";
    std::filesystem::create_directories(resources);
    writeFile((resources / "hall.wav").string(), file);

    for (const std::string& location : {std::string("File"), std::string("Dll")}) {
        SCOPED_TRACE(location);
        const std::string name = location == "File" ? dir.file("ir.wav") : "hall.wav";
        // The root is set in both passes; the File pass passes a full path, so the root plays no
        // part in it.
        qel::DllResourceReader::setBundleRoot((dir.path() / "Fake.vst3").string());
        WaveConvolver w;
        w.init("wave", {{"ImpulseResponses", name}, {"Location", location}, {"MaxIRSize", "64"}}, context());
        w.setMaxBlockSize(16);
        w.samplingRateChanged(48000.0f);
        // Reset before the check so later tests start with no bundle root.
        qel::DllResourceReader::setBundleRoot("");
        // Only the left channel counts: 16384 / 32768 = 0.5 at frame 1, and the silent frames
        // after it are cut, leaving {0, 0.5}.
        EXPECT_EQ(installed(w), (Samples{0.0f, 0.5f}));
    }
}

// n stored values: 0.25 in every frame and 0.5 in the last, as the format stores them.
template <typename T>
std::vector<T> quarterThenHalf(size_t n, T quarter, T half) {
    // The 0.5 in the last frame stops the tail cut, so a lost final frame shows up as a wrong
    // length or last value.
    std::vector<T> values(n, quarter);
    values.back() = half;
    return values;
}

// Every frame of the file reaches the convolver, also when the count is no
// multiple of eight, and a response of fewer than eight frames loads.
TEST(WaveConvolverTest, EveryFrameOfEachSampleFormatIsLoaded) {
    using namespace wavtest;
    // Each format stores 0.25 and 0.5 in its own way: 8-bit PCM is offset by 128, so 160 and 192;
    // 16, 24 and 32 bits use 1/4 and 1/2 of 2^15, 2^23 and 2^31; tag 3 is float.
    const struct {
        const char* label;
        uint16_t tag;
        int16_t bits;
        Bytes (*data)(size_t frames);
    } formats[] = {
        {"pcm8", 1, 8, [](size_t n) { return samples(quarterThenHalf<uint8_t>(n, 128 + 32, 128 + 64)); }},
        {"pcm16", 1, 16, [](size_t n) { return samples(quarterThenHalf<int16_t>(n, 8192, 16384)); }},
        {"pcm24", 1, 24, [](size_t n) { return samples24(quarterThenHalf<int32_t>(n, 1 << 21, 1 << 22)); }},
        {"pcm32", 1, 32, [](size_t n) { return samples(quarterThenHalf<int32_t>(n, 1 << 29, 1 << 30)); }},
        {"float32", 3, 32, [](size_t n) { return samples(quarterThenHalf<float>(n, 0.25f, 0.5f)); }},
        {"float64", 3, 64, [](size_t n) { return samples(quarterThenHalf<double>(n, 0.25, 0.5)); }},
    };
    TempDir dir;
    for (const auto& format : formats) {
        // 1001 is no multiple of eight and 5 is fewer than eight.
        for (size_t frames : {size_t{1001}, size_t{5}}) {
            SCOPED_TRACE(std::string(format.label) + " " + std::to_string(frames));
            const std::string path = dir.file(std::string(format.label) + std::to_string(frames) + ".wav");
            writeFile(path, wav(format.tag, 1, 48000, format.bits, format.data(frames)));
            WaveConvolver w;
            w.init("wave", {{"ImpulseResponses", path}, {"Location", "File"}, {"MaxIRSize", "2048"}}, context());
            w.setMaxBlockSize(16);
            w.samplingRateChanged(48000.0f);
            Samples expected(frames, 0.25f);
            expected.back() = 0.5f;
            EXPECT_EQ(installed(w), expected);
        }
    }
}

TEST(WaveConvolverTest, AnEmptyBundleResourceIsRefusedAsAnEmptyResponse) {
    TempDir dir;
    const auto resources = dir.path() / "Fake.vst3" / "Contents" / "Resources";
    std::filesystem::create_directories(resources);
    // A zero-byte file, not even a RIFF header.
    writeFile((resources / "empty.wav").string(), {});
    qel::DllResourceReader::setBundleRoot((dir.path() / "Fake.vst3").string());
    WaveConvolver w;
    w.init("wave", {{"ImpulseResponses", "empty.wav"}, {"Location", "Dll"}, {"MaxIRSize", "64"}}, context());
    w.setMaxBlockSize(16);
    // The result is kept so the bundle root is reset before the expectation is checked.
    const bool refused = throwsExactly<QELException>([&] { w.samplingRateChanged(48000.0f); },
                                                     "WaveConvolver: Impulse response empty.wav is empty. WaveConvolver name=wave");
    qel::DllResourceReader::setBundleRoot("");
    EXPECT_TRUE(refused);
}

// The silent tail is cut from the whole response before its length is
// limited: a response that is silent for its first MaxIRSize samples
// installs them, at its own rate and resampled alike.
TEST(WaveConvolverTest, AResponseSilentForItsFirstMaxIRSizeSamplesInstallsThem) {
    // The impulse at 2500 lies far past MaxIRSize 100, so cutting the tail first keeps the
    // response up to it and the limit then keeps only the first 100 near-silent samples.
    Samples late(3000, 0.0f);
    late[2500] = 1.0f;
    for (float rate : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        auto w = memoryConvolver("ir", {{"MaxIRSize", "100"}});
        w->addImpulseResponse("ir", rate, sharedValues(late));
        // At 48000 the stored samples are used as they are; at 44100 they are resampled first.
        w->samplingRateChanged(48000.0f);
        const Samples r = installed(*w);
        ASSERT_EQ(r.size(), 100u);
        // The impulse is 2500 samples away: what the resampler's filter
        // rings this far ahead of it is far below audibility.
        for (scalar v : r) EXPECT_LT(std::fabs(v), 1e-6f);
    }
}

TEST(WaveConvolverTest, AFailedLoadKeepsTheResponseInForce) {
    TempDir dir;
    // 16384 reads as 0.5 and the seven zeros after it are cut, so good.wav installs {0.5}.
    writeFile(dir.file("good.wav"), wavtest::wav(1, 1, 48000, 16, wavtest::samples<int16_t>({16384, 0, 0, 0, 0, 0, 0, 0})));
    // bad.wav holds only the four bytes "RIFF"; none.wav is never written.
    writeFile(dir.file("bad.wav"), wavtest::Bytes{'R', 'I', 'F', 'F'});
    WaveConvolver w;
    w.init("wave",
           {{"ImpulseResponses", dir.file("good.wav") + "|" + dir.file("bad.wav") + "|" + dir.file("none.wav")},
            {"Location", "File"},
            {"MaxIRSize", "64"}},
           context());
    w.setMaxBlockSize(8);
    w.samplingRateChanged(48000.0f);
    EXPECT_TRUE(throwsExactly<QELException>([&] { w.propertyChanged("Selected", 1.0f); },
                                            "AudioFileRead 78 Error while trying to read from the stream."));
    EXPECT_TRUE(throwsExactly<QELException>([&] { w.propertyChanged("Selected", 2.0f); },
                                            "Cannot find file with name: " + dir.file("none.wav")));
    // Both failed selections leave good.wav's response installed.
    EXPECT_EQ(installed(w), (Samples{0.5f}));
    // The first load of a memory element with no added response fails on the missing name.
    auto memory = memoryConvolver("never");
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { memory->samplingRateChanged(48000.0f); },
        "WaveConvolver: No impulse response named never has been added. WaveConvolver name=wave"));
}

TEST(WaveConvolverTest, RefusalsCarryTheirMessages) {
    using qel::InvalidArgumentException;
    using qel::OperationNotSupportedException;
    auto initWith = [](qel::PropertyMap properties) {
        return [properties] { WaveConvolver().init("w", properties, context()); };
    };
    // Refusals from init: a missing ImpulseResponses or Location, "file" in the wrong case, a
    // missing MaxIRSize, and a Selected of 2 when only two names exist.
    EXPECT_TRUE(throwsExactly<QELException>(initWith({{"Location", "File"}, {"MaxIRSize", "8"}}),
                                            "WaveConvolver: ImpulseResponses is not defined. WaveConvolver name=w"));
    EXPECT_TRUE(throwsExactly<QELException>(initWith({{"ImpulseResponses", "a"}, {"MaxIRSize", "8"}}),
                                            "WaveConvolver: Missing Location property."));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        initWith({{"ImpulseResponses", "a"}, {"Location", "file"}, {"MaxIRSize", "8"}}),
        "WaveConvolver: Invalid Location property file"));
    EXPECT_TRUE(throwsExactly<QELException>(initWith({{"ImpulseResponses", "a"}, {"Location", "File"}}),
                                            "MaxIRSize is not defined. Convolver name=w"));
    EXPECT_TRUE(throwsExactly<QELException>(
        initWith({{"ImpulseResponses", "a|b"}, {"Location", "File"}, {"MaxIRSize", "8"}, {"Selected", "2"}}),
        "WaveConvolver: Invalid selection: 2 max selection value 2"));
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>(
        [] { WaveConvolver().init("w", context()); }, "WaveConvolver: init(name, context) is not yet implemented."));

    auto w = memoryConvolver("a");
    // A rate of zero is refused when the response is added, before any load.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { w->addImpulseResponse("a", 0.0f, sharedValues({1.0f})); },
        "WaveConvolver: Invalid sample rate 0 for impulse response a"));
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>([&] { w->iterate(nullptr, 0, 0); },
                                                              "WaveConvolver: Iteration is not supported."));
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>(
        [&] { w->getLastIterationResults(); }, "WaveConvolver: getLastIterationResults is not supported."));
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>([&] { w->endIteration(0); },
                                                              "WaveConvolver: endIteration is not supported."));
    // The element has only output 0.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { w->getOutput(1); }, "Convolver: Invalid output index: 1"));
    // Vector properties are ignored.
    w->propertyChanged("ImpulseResponse", sharedValues({1.0f}));
    EXPECT_TRUE(installed(*w).empty());

    // `at` throws if "WaveConvolver" is not registered; the cast checks the creator makes this
    // type.
    std::unique_ptr<qel::Filter> created(qel::builtInElementCreators().at("WaveConvolver")());
    EXPECT_NE(dynamic_cast<WaveConvolver*>(created.get()), nullptr);
}

} // namespace
