// A regression guard for work on the engine's speed: the product renders a
// table of settings and block sizes, and each render must match the stored
// one made before that work began. The independent references (analytic
// responses, direct-form loops) live in the other tests; this one only says
// that a faster engine still sounds the same.
//
// Each stored file holds, for every frame, the two host output channels and
// the two meter outputs of the engine (system outputs 2 and 3), as
// little-endian 32-bit floats. A sample may differ from the stored one by at
// most 1e-6 of its channel's peak: a different summation order moves the last
// bits, anything that changes the sound moves far more.
//
// Beside each render, its settings (`.settings`, text): every engine control
// after the case's values went in, with what each of its targets was handed.
// When a render no longer matches, the message names the controls whose
// settings differ from the stored ones: a new control's default that changes
// the sound (a gain whose property takes the normalised value as it is) shows
// there.
//
// To write the files again (only when the sound is meant to change), run the
// test with QUORVEX_WRITE_REFERENCES=1.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/core/Property.h"
#include "plugin/processor/Processor.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "tests/plugin/processor/ProductParameterIds.h"
#include "tests/support/BuildFolders.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr size_t kFrames = 2048;
// The first ten blocks are run but not stored: they cover the start-up fade
// (5120 samples) at the larger block sizes.
constexpr size_t kRampBlocks = 10;
constexpr size_t kChannels = 4; // host left, host right, meter left, meter right
constexpr double kReferenceRate = 48000.0;
constexpr double kTolerance = 1e-6;

struct ReferenceCase {
    const char* name;
    int32 blockSize;
    std::vector<std::pair<int32, double>> settings;
};

const std::vector<ReferenceCase>& referenceCases() {
    static const std::vector<ReferenceCase> cases{
        {"Defaults512", 512, {}},
        {"Defaults37", 37, {}},
        {"HotDrive128", 128,
         {{InputGainL, 0.9}, {InputGainR, 0.8}, {BassL, 0.8}, {PeakL, 0.2}, {HighL, 0.9}, {BassR, 0.3},
          {PeakR, 0.7}, {HighR, 0.1}}},
        {"BassLiftClassicPop480", 480,
         {{BassLiftL, 1.0}, {BassLiftR, 1.0}, {ClassicPopL, 0.0}, {ClassicPopR, 0.0}, {Mix, 0.6}, {OutL, 0.7},
          {OutR, 0.3}}},
        {"Mono64", 64, {{Mode, 0.0}, {InputGainL, 0.7}, {HighL, 0.7}}},
        {"Linked1000", 1000, {{Mode, 1.0}, {InputGainL, 0.75}, {BassL, 0.9}, {PeakL, 0.35}}},
        {"Dual5", 5, {{InputGainL, 0.6}, {InputGainR, 0.95}, {Mix, 0.3}}},
    };
    return cases;
}

std::string referencePath(const std::string& name, const char* extension = ".f32") {
    return (BuildFolders::source() / "tests/plugin/processor/references" / (name + extension)).string();
}

class BenchHost : public OwnerManagedInterfaces<FUnknown> {};

// Programme-like input that drives the tube stage: a tone, its third
// harmonic and white noise, louder on the right.
std::vector<float> referenceProgramme(size_t channel, size_t frames) {
    std::vector<float> samples(frames);
    uint32_t state = 12345u + static_cast<uint32_t>(channel);
    const double f = channel == 0 ? 997.0 : 151.0;
    const double level = channel == 0 ? 0.35 : 0.5;
    for (size_t n = 0; n < frames; ++n) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<int32_t>(state)) / 4294967296.0f;
        const double t = static_cast<double>(n) / kReferenceRate;
        samples[n] = static_cast<float>(level * std::sin(2.0 * M_PI * f * t) + 0.15 * std::sin(2.0 * M_PI * 3.0 * f * t)) +
                     0.2f * noise;
    }
    return samples;
}

std::string numberText(float value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// One line per engine control, by its Name: "Name=value", then each target
// as "graph/element/property=the value it was handed".
std::map<std::string, std::string> settingsOf(const qel::Driver& driver) {
    std::map<std::string, std::string> lines;
    for (const auto& control : *driver.getControls()) {
        std::string line = control->getName() + "=" + numberText(control->getValue());
        for (const auto& target : *control->getProperties()) {
            line += " " + target->getGraphName() + "/";
            if (!target->getElementName().empty()) line += target->getElementName() + "/";
            line += target->getName() + "=";
            line += target->getKind() == qel::property_kind::SCALAR ? numberText(target->getValue()) : "(a vector)";
        }
        lines[control->getName()] = line;
    }
    return lines;
}

std::map<std::string, std::string> readSettings(const std::string& path) {
    std::map<std::string, std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines[line.substr(0, line.find('='))] = line;
    return lines;
}

// What a failed comparison adds: the controls whose settings differ from the
// stored ones, or that none does.
std::string settingsDifferences(const std::map<std::string, std::string>& now, const std::string& path) {
    const std::string missing = BuildFolders::missing(path, "stored settings");
    if (!missing.empty()) return "; " + missing;
    const std::map<std::string, std::string> stored = readSettings(path);
    std::string differences;
    for (const auto& [name, line] : now) {
        const auto found = stored.find(name);
        if (found == stored.end())
            differences += "\n  " + name + ", not in the stored settings: " + line;
        else if (found->second != line)
            differences += "\n  " + name + ": " + line + "\n    stored: " + found->second;
    }
    for (const auto& [name, line] : stored)
        if (now.count(name) == 0) differences += "\n  " + name + ", stored but no longer a control: " + line;
    if (differences.empty())
        return "; every control's settings are the stored ones (" + path + "): the engine renders them differently";
    return "; the controls whose settings differ from the stored ones (" + path + "):" + differences;
}

struct Rendered {
    std::vector<float> frames;
    std::map<std::string, std::string> settings;
};

// Renders one case: the settings go in with the first block.
Rendered render(const ReferenceCase& c) {
    BenchHost host;
    auto* processor = new Processor(FUID(0x52454652, 0x52454E44, 0x45520000, 0x00000001));
    std::vector<float> frames;
    EXPECT_EQ(processor->initialize(&host), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, c.blockSize, kReferenceRate};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(processor->setActive(true), kResultOk);

    const size_t skipped = kRampBlocks * static_cast<size_t>(c.blockSize);
    const size_t total = skipped + kFrames;
    const std::vector<float> left = referenceProgramme(0, total);
    const std::vector<float> right = referenceProgramme(1, total);
    HostProcessData block;
    block.prepare(2, 2, c.blockSize, 32);
    frames.reserve(kFrames * kChannels);
    for (size_t start = 0; start < total; start += static_cast<size_t>(c.blockSize)) {
        const size_t n = std::min(total - start, static_cast<size_t>(c.blockSize));
        for (size_t k = 0; k < n; ++k) {
            block.input(0)[k] = left[start + k];
            block.input(1)[k] = right[start + k];
        }
        block.clearChanges();
        if (start == 0)
            for (const auto& [id, value] : c.settings) block.inputChanges().addChange(static_cast<ParamID>(id), 0, value);
        EXPECT_EQ(processor->process(block.setNumSamples(static_cast<int32>(n))), kResultOk);
        if (start < skipped) continue;
        const auto& outputs = *processor->getDriver()->getOutputs();
        for (size_t k = 0; k < n; ++k) {
            frames.push_back(block.output(0)[k]);
            frames.push_back(block.output(1)[k]);
            frames.push_back(outputs.at(2)[k]);
            frames.push_back(outputs.at(3)[k]);
        }
    }
    std::map<std::string, std::string> settings = settingsOf(*processor->getDriver());
    processor->setActive(false);
    processor->terminate();
    processor->release();
    return {std::move(frames), std::move(settings)};
}

bool writing() {
    const char* flag = std::getenv("QUORVEX_WRITE_REFERENCES");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

std::vector<float> readReference(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples(kFrames * kChannels);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    if (!in || in.peek() != std::char_traits<char>::eof()) samples.clear();
    return samples;
}

class ProductReferenceRender : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ProductReferenceRender, MatchesTheStoredRender) {
    const ReferenceCase& c = GetParam();
    const Rendered result = render(c);
    const std::vector<float>& rendered = result.frames;
    ASSERT_EQ(rendered.size(), kFrames * kChannels);
    const std::string path = referencePath(c.name);
    const std::string settingsPath = referencePath(c.name, ".settings");
    if (writing()) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(rendered.data()),
                  static_cast<std::streamsize>(rendered.size() * sizeof(float)));
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        std::ofstream settings(settingsPath, std::ios::trunc);
        for (const auto& [name, line] : result.settings) settings << line << "\n";
        ASSERT_TRUE(settings.good()) << "cannot write " << settingsPath;
        return;
    }
    const std::vector<float> reference = readReference(path);
    const std::string missing = BuildFolders::missing(path, "stored reference render");
    ASSERT_EQ(reference.size(), rendered.size()) << (missing.empty() ? "damaged reference " + path : missing);

    double largest = 0.0;
    size_t differing = 0;
    for (size_t channel = 0; channel < kChannels; ++channel) {
        double peak = 0.0;
        for (size_t n = 0; n < kFrames; ++n)
            peak = std::max(peak, std::fabs(static_cast<double>(reference[n * kChannels + channel])));
        for (size_t n = 0; n < kFrames; ++n) {
            const size_t i = n * kChannels + channel;
            const double difference = std::fabs(static_cast<double>(rendered[i]) - reference[i]);
            if (rendered[i] != reference[i]) ++differing;
            const double relative = peak > 0.0 ? difference / peak : difference;
            largest = std::max(largest, relative);
            ASSERT_LE(relative, kTolerance) << "channel " << channel << " frame " << n << ": " << rendered[i]
                                            << " against the stored " << reference[i]
                                            << settingsDifferences(result.settings, settingsPath);
        }
    }
    RecordProperty("largest_relative_difference", std::to_string(largest));
    std::cout << c.name << ": largest difference " << largest << " of the channel peak, " << differing
              << " samples not bit-identical\n";
}

INSTANTIATE_TEST_SUITE_P(Settings, ProductReferenceRender, ::testing::ValuesIn(referenceCases()),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

} // namespace
