#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/plugin/module/juce_host/HostedPlugin.h"
#include "tests/plugin/processor/ProductParameterIds.h"

// The bundle loaded, driven and saved by JUCE's own VST3 host, as the
// JUCE-based hosts users render with (Python effects and rendering libraries)
// do it: the sound must not depend on the host's block size or on what ran
// before a reset, and the host must see the values the plug-in holds.
namespace {

using Signal = std::vector<std::vector<float>>;

constexpr std::size_t kLength = 24000; // half a second, not a whole number of 512- or 8192-sample blocks

// Two sines, one per channel, the right one at another frequency and level.
Signal sines(double amplitude) {
    Signal signal(2, std::vector<float>(kLength));
    for (std::size_t i = 0; i < kLength; ++i) {
        const double t = static_cast<double>(i) / HostedPlugin::kSampleRate;
        signal[0][i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * t));
        signal[1][i] = static_cast<float>(0.6 * amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
    }
    return signal;
}

Signal silence() { return Signal(2, std::vector<float>(kLength, 0.0f)); }

float peak(const Signal& signal) {
    float largest = 0.0f;
    for (const auto& channel : signal)
        for (float sample : channel)
            largest = std::max(largest, std::abs(sample));
    return largest;
}

// Bit for bit; on failure, where the two first part and how far they do.
testing::AssertionResult identical(const Signal& expected, const Signal& actual) {
    for (std::size_t channel = 0; channel < 2; ++channel) {
        std::size_t differing = 0;
        std::size_t first = 0;
        float largest = 0.0f;
        for (std::size_t i = 0; i < kLength; ++i) {
            if (expected[channel][i] == actual[channel][i])
                continue;
            if (differing++ == 0)
                first = i;
            largest = std::max(largest, std::abs(expected[channel][i] - actual[channel][i]));
        }
        if (differing != 0)
            return testing::AssertionFailure()
                   << differing << " samples of channel " << channel << " differ, the first at sample " << first
                   << " (" << expected[channel][first] << " expected, " << actual[channel][first]
                   << " rendered), by up to " << largest;
    }
    return testing::AssertionSuccess();
}

std::unique_ptr<HostedPlugin> load(int blockSize) {
    std::string error;
    auto plugin = HostedPlugin::load(blockSize, error);
    if (plugin == nullptr)
        ADD_FAILURE() << "JUCE cannot load the bundle: " << error;
    return plugin;
}

// The parameters a user sets and a state carries.
const std::vector<juce::String> kSettings = {
    "InputGainL", "InputGainR", "BassLiftL", "BassLiftR", "ClassicPopL", "ClassicPopR", "BassL", "BassR",
    "PeakL", "PeakR", "HighL", "HighR", "Mix", "Mode", "OutR", "OutL",
};

constexpr float kMono = 0.0f;
constexpr float kDual = 0.5f;
constexpr float kLinked = 1.0f;

// A host may hand values over in its parameters' order or not at all until
// something changes; each step here is one block the processor sees.
void setAndSettle(HostedPlugin& plugin, const juce::String& name, float value) {
    plugin.set(name, value);
    plugin.processOneBlock();
    HostedPlugin::pumpMessages();
    plugin.processOneBlock();
    HostedPlugin::pumpMessages();
}

TEST(JuceHost, RendersTheSameAtEveryBlockSize) {
    const auto input = sines(0.5);
    auto reference = load(512);
    ASSERT_NE(reference, nullptr);
    const auto expected = reference->render(input);
    ASSERT_GT(peak(expected), 0.1f) << "the plug-in passes no sound";
    for (int blockSize : {1, 7, 8192}) {
        auto plugin = load(blockSize);
        ASSERT_NE(plugin, nullptr);
        EXPECT_TRUE(identical(expected, plugin->render(input))) << "block size " << blockSize;
    }
}

// A host that prepared for its first call's 500 samples prepares again when
// a call brings 2048 (pedalboard does): the bypassed output goes on with the
// input there, not with 11 samples of silence in its place.
TEST(JuceHost, BypassedOutputGoesOnThroughAPreparationForLongerBlocks) {
    auto plugin = load(500);
    ASSERT_NE(plugin, nullptr);
    plugin->set("Bypass", 1.0f);
    Signal input(2, std::vector<float>(500 + 3 * 2048));
    juce::Random noise(50);
    for (auto& channel : input)
        for (float& sample : channel)
            sample = 0.5f * (2.0f * noise.nextFloat() - 1.0f);
    auto part = [&](std::size_t from, std::size_t count) {
        Signal piece(2);
        for (std::size_t c = 0; c < 2; ++c)
            piece[c].assign(input[c].begin() + static_cast<std::ptrdiff_t>(from),
                            input[c].begin() + static_cast<std::ptrdiff_t>(from + count));
        return piece;
    };
    Signal rendered = plugin->render(part(0, 500));
    plugin->prepareAgain(2048);
    const auto rest = plugin->render(part(500, 3 * 2048));
    for (std::size_t c = 0; c < 2; ++c) {
        rendered[c].insert(rendered[c].end(), rest[c].begin(), rest[c].end());
        for (std::size_t i = 0; i < rendered[c].size(); ++i)
            ASSERT_EQ(rendered[c][i], i >= 11 ? input[c][i - 11] : 0.0f) << "channel " << c << ", sample " << i;
    }
}

struct ResetCase {
    const char* name;
    double before; // amplitude of what ran before the reset
    double after;  // and of what runs after it (0: silence)
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class JuceHostReset : public testing::TestWithParam<ResetCase> {};

TEST_P(JuceHostReset, StartsAsANewInstance) {
    const auto& param = GetParam();
    const auto input = param.after == 0.0 ? silence() : sines(param.after);
    auto fresh = load(512);
    ASSERT_NE(fresh, nullptr);
    const auto expected = fresh->render(input);

    auto plugin = load(512);
    ASSERT_NE(plugin, nullptr);
    plugin->render(sines(param.before));
    plugin->instance().reset();
    EXPECT_TRUE(identical(expected, plugin->render(input)));
}

INSTANTIATE_TEST_SUITE_P(Renders, JuceHostReset,
    testing::Values(ResetCase{"SameInputTwice", 0.5, 0.5}, ResetCase{"SilenceAfterLoud", 0.9, 0.0},
                    ResetCase{"QuietAfterLoud", 0.9, 0.1}),
    [](const testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST(JuceHost, LinkedCopyReachesTheHostsValues) {
    auto plugin = load(512);
    ASSERT_NE(plugin, nullptr);
    plugin->set("Mode", kLinked);
    plugin->set("InputGainL", 0.9f);
    plugin->processOneBlock();
    HostedPlugin::pumpMessages();
    EXPECT_NEAR(plugin->value("InputGainL"), 0.9f, 1e-6f);
    EXPECT_NEAR(plugin->value("InputGainR"), 0.9f, 1e-6f) << "the host still shows the right input gain before the copy";

    // Hosts re-send their own values (after a reset, before a render): the
    // sound must then be that of both gains at 0.9, as the host shows them.
    for (const auto& name : kSettings)
        plugin->set(name, plugin->value(name));
    plugin->processOneBlock();
    HostedPlugin::pumpMessages();
    EXPECT_NEAR(plugin->value("InputGainL"), 0.9f, 1e-6f);
    EXPECT_NEAR(plugin->value("InputGainR"), 0.9f, 1e-6f);
    plugin->instance().reset();
    const auto rendered = plugin->render(sines(0.5));

    auto expected = load(512);
    ASSERT_NE(expected, nullptr);
    setAndSettle(*expected, "Mode", kLinked);
    setAndSettle(*expected, "InputGainL", 0.9f);
    expected->instance().reset();
    EXPECT_TRUE(identical(expected->render(sines(0.5)), rendered));
}

// Linked, a pair set apart while bypassed (the block resolves it, then
// holds no meters to report): once the bypass is off the host shows the
// processor's values, and an instance set to them in dual sounds the same.
TEST(JuceHost, ALinkedPairResolvedWhileBypassedReachesTheHost) {
    for (const float mode : {kLinked, kMono}) {
        auto plugin = load(512);
        ASSERT_NE(plugin, nullptr);
        setAndSettle(*plugin, "Mode", mode);
        plugin->set("Bypass", 1.0f);
        plugin->set("OutL", 0.8f);
        plugin->set("OutR", 0.1f);
        plugin->processOneBlock();
        HostedPlugin::pumpMessages();
        setAndSettle(*plugin, "Bypass", 0.0f);
        EXPECT_NEAR(plugin->value("OutL"), 0.8f, 1e-6f) << mode;
        EXPECT_NEAR(plugin->value("OutR"), 0.8f, 1e-6f) << "the host still shows the right half it sent, " << mode;

        setAndSettle(*plugin, "Mode", kDual);
        plugin->instance().reset();
        const auto rendered = plugin->render(sines(0.5));
        auto expected = load(512);
        ASSERT_NE(expected, nullptr);
        setAndSettle(*expected, "Mode", kDual);
        for (const auto& name : kSettings)
            if (name != "Mode")
                expected->set(name, plugin->value(name));
        expected->processOneBlock();
        HostedPlugin::pumpMessages();
        expected->instance().reset();
        EXPECT_TRUE(identical(expected->render(sines(0.5)), rendered)) << mode;
    }
}

// Automation of both halves with two constant lanes that disagree, written
// before every block as a render library plays it: only to a parameter
// whose value differs from the lane's. The pair must stay where the first
// block put it (the left lane), not flip between the lanes, also across a
// reactivation.
TEST(JuceHost, TwoConstantLanesThatDisagreeHoldThePair) {
    for (const float mode : {kLinked, kMono}) {
        auto plugin = load(512);
        ASSERT_NE(plugin, nullptr);
        setAndSettle(*plugin, "Mode", mode);
        for (int block = 0; block < 200; ++block) {
            for (const auto& [name, lane] : {std::pair{"HighL", 0.2f}, std::pair{"HighR", 0.7f}})
                if (plugin->value(name) != lane)
                    plugin->set(name, lane);
            plugin->processOneBlock();
            if (block % 50 == 0)
                HostedPlugin::pumpMessages();
            // The lanes go on after a reset and after a preparation.
            if (block == 100)
                plugin->instance().reset();
            if (block == 150)
                plugin->prepareAgain(512);
            ASSERT_NEAR(plugin->value("HighL"), 0.2f, 1e-6f) << mode << ", block " << block;
            ASSERT_NEAR(plugin->value("HighR"), 0.2f, 1e-6f) << mode << ", block " << block;
        }
    }
}

struct StateCase {
    float savedMode;
    float loadedIntoMode;
};

std::string modeName(float mode) { return mode == kMono ? "Mono" : mode == kDual ? "Dual" : "Linked"; }

// Automation playback in a linked position, as a render library plays it:
// before every block each lane's value is written where the host's own value
// differs from it. The host's values then follow the controller's hand-backs
// and mirrors, and its lanes are written again over them. The pair must end
// where the user put it, in the host and in the sound: a lane re-written after
// the host was told another value (or that it only knew, a default) is the
// host chasing it, and when a block moves both halves the left one wins.
TEST(JuceHost, AutomationPlaybackLeavesALinkedPairWhereTheUserPutIt) {
    using Lanes = std::vector<std::pair<const char*, float>>;
    struct Sequence {
        const char* what;
        Lanes dual;                // set in dual before the switch moves
        std::vector<Lanes> blocks; // the lanes written before each block
        float pair;                // where the pair ends
        float orPair = -1.0f;      // or there
    };
    const Lanes apart{{"OutL", 0.8f}, {"OutR", 0.2f}};
    const Lanes bothMoved{{"OutL", 0.053f}, {"OutR", 0.207f}};
    const Lanes leftOnly{{"OutL", 0.72f}, {"OutR", 0.5f}};
    const Sequence sequences[] = {
        // The controller's mirror of OutL, sent on with it, is the host's own
        // value of OutR: the right lane may then be a move, and the pair
        // settles on either lane.
        {"one half, the other, then both lanes", {}, {{{"OutR", 0.2f}}, {{"OutL", 0.8f}}, apart, apart, apart}, 0.2f,
         0.8f},
        // The copy reaches the host, which hands it back; its right lane,
        // written again a block later, may then be a move (a person's move
        // wins where the plug-in cannot tell), and the pair settles on either.
        {"a left lane copied over a right one the host only knew", {{"OutL", 0.72f}},
         {leftOnly, leftOnly, leftOnly, leftOnly}, 0.72f, 0.5f},
        {"both halves moved in one block", {}, {{{"OutL", 0.722f}, {"OutR", 0.501f}}, bothMoved, bothMoved, bothMoved},
         0.053f},
    };
    for (const float mode : {kLinked, kMono}) {
        for (const bool bypassed : {false, true}) {
            for (const Sequence& q : sequences) {
                const std::string what = std::string(q.what) + ", " + modeName(mode) + (bypassed ? ", bypassed" : "");
                auto plugin = load(512);
                ASSERT_NE(plugin, nullptr);
                for (const auto& [name, value] : q.dual)
                    setAndSettle(*plugin, name, value);
                setAndSettle(*plugin, "Bypass", bypassed ? 1.0f : 0.0f);
                setAndSettle(*plugin, "Mode", mode);
                for (const Lanes& lanes : q.blocks) {
                    for (const auto& [name, lane] : lanes)
                        if (plugin->value(name) != lane)
                            plugin->set(name, lane);
                    plugin->processOneBlock();
                }
                const float pair = plugin->value("OutL") == q.orPair ? q.orPair : q.pair;
                EXPECT_NEAR(plugin->value("OutL"), pair, 1e-6f) << what;
                EXPECT_NEAR(plugin->value("OutR"), pair, 1e-6f) << what;

                // The sound is that of the pair where the host shows it.
                setAndSettle(*plugin, "Bypass", 0.0f);
                plugin->instance().reset();
                const auto rendered = plugin->render(sines(0.5));
                auto expected = load(512);
                ASSERT_NE(expected, nullptr);
                setAndSettle(*expected, "Mode", mode);
                setAndSettle(*expected, "OutL", pair);
                expected->instance().reset();
                EXPECT_TRUE(identical(expected->render(sines(0.5)), rendered)) << what;
            }
        }
    }
}

// What the processor holds, read from the state it saves.
std::map<int, float> pluginValues(HostedPlugin& plugin) {
    juce::MemoryBlock saved;
    plugin.instance().getStateInformation(saved);
    std::map<int, float> values;
    const auto state = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    const auto* component = state == nullptr ? nullptr : state->getChildByName("IComponent");
    if (component == nullptr)
        return values;
    juce::MemoryBlock bytes;
    bytes.fromBase64Encoding(component->getAllSubText());
    juce::MemoryInputStream in(bytes, false);
    for (int count = in.readInt(); count > 0 && !in.isExhausted(); --count) {
        const int id = in.readInt();
        values[id] = in.readFloat();
    }
    return values;
}

// Two pairs under constant lanes that disagree (HighL 0.2 / HighR 0.7, OutL
// 0.8 / OutR 0.3), written before every block as render libraries play
// automation.
const std::pair<const char*, float> kDisagreeingLanes[] = {
    {"HighL", 0.2f}, {"HighR", 0.7f}, {"OutL", 0.8f}, {"OutR", 0.3f}};

void writeDisagreeingLanes(HostedPlugin& plugin) {
    for (const auto& [name, lane] : kDisagreeingLanes)
        plugin.set(name, lane);
}

// The pairs on the left lanes' values, in the plug-in and in the host.
testing::AssertionResult holdTheLeftLanes(HostedPlugin& plugin) {
    const auto held = pluginValues(plugin);
    for (const auto& [name, id, pair] : {std::tuple{"HighL", HighL, 0.2f}, std::tuple{"HighR", HighR, 0.2f},
                                         std::tuple{"OutL", OutL, 0.8f}, std::tuple{"OutR", OutR, 0.8f}}) {
        if (held.at(id) != pair)
            return testing::AssertionFailure() << "the plug-in holds " << held.at(id) << " for " << name;
        if (std::abs(plugin.value(name) - pair) > 1e-6f)
            return testing::AssertionFailure() << "the host holds " << plugin.value(name) << " for " << name;
    }
    return testing::AssertionSuccess();
}

// The lanes with one block in six writing nothing, and a reset after that
// block or not: a block without values says nothing new, and the pairs hold
// the left lanes' values.
TEST(JuceHost, ConstantLanesHoldThePairsThroughBlocksWithoutValues) {
    for (const float mode : {kLinked, kMono}) {
        for (const bool reset : {false, true}) {
            const std::string what = modeName(mode) + (reset ? ", reset after each empty block" : "");
            auto plugin = load(512);
            ASSERT_NE(plugin, nullptr);
            setAndSettle(*plugin, "Mode", mode);
            for (int block = 0; block < 72; ++block) {
                if (block % 6 != 5)
                    writeDisagreeingLanes(*plugin);
                plugin->processOneBlock();
                if (block % 6 == 5 && reset)
                    plugin->instance().reset();
                if (block % 12 == 0)
                    HostedPlugin::pumpMessages();
                ASSERT_TRUE(holdTheLeftLanes(*plugin)) << what << ", block " << block;
            }
        }
    }
}

// Four renders of the same input under the lanes, each ended as DawDreamer
// ends one (a block without values, then a reset: processing stopped, a
// deactivation, an activation, processing again): each render is, bit for
// bit, the first, and the pairs hold the left lanes' values.
TEST(JuceHost, RepeatedRendersUnderConstantLanesAreAlike) {
    for (const float mode : {kLinked, kMono}) {
        auto plugin = load(512);
        ASSERT_NE(plugin, nullptr);
        setAndSettle(*plugin, "Mode", mode);
        const Signal input = sines(0.3);
        Signal first;
        for (int render = 0; render < 4; ++render) {
            plugin->processOneBlock();
            plugin->instance().reset();
            const Signal output = plugin->render(input, [&] { writeDisagreeingLanes(*plugin); });
            HostedPlugin::pumpMessages();
            EXPECT_TRUE(holdTheLeftLanes(*plugin)) << modeName(mode) << ", render " << render;
            if (render == 0)
                first = output;
            else
                EXPECT_TRUE(identical(first, output)) << modeName(mode) << ", render " << render;
        }
    }
}

// A half set back to a value it held before, each write followed by a block
// (the controller's mirror goes with it): every move lands, in the plug-in
// and in the host.
TEST(JuceHost, AHalfSetBackToAnEarlierValueLands) {
    using Writes = std::vector<std::pair<const char*, float>>;
    struct Sequence {
        const char* what;
        float mode;
        bool bypassed;
        Writes dual; // set in dual before the switch moves
        std::vector<Writes> steps;
    };
    auto out = [](float v) { return Writes{{"OutL", v}}; };
    auto both = [](float v) { return Writes{{"OutL", v}, {"OutR", v}}; };
    const Sequence sequences[] = {
        {"link, OutL 0.2, 0.5, back to 0.2", kLinked, false, {}, {out(0.2f), out(0.5f), out(0.2f)}},
        {"link, both halves 0.2, 0.5, back to 0.2", kLinked, false, {}, {both(0.2f), both(0.5f), both(0.2f)}},
        {"link, OutR 0.3, 0.6, back to 0.3", kLinked, false, {}, {{{"OutR", 0.3f}}, {{"OutR", 0.6f}}, {{"OutR", 0.3f}}}},
        {"mono, OutL 0.2, 0.5, back to 0.2", kMono, false, {}, {out(0.2f), out(0.5f), out(0.2f)}},
        {"link, an OutL lane 0.2 0.2 0.5 0.5 0.2 0.2", kLinked, false, {},
         {out(0.2f), out(0.2f), out(0.5f), out(0.5f), out(0.2f), out(0.2f)}},
        {"link, OutL 0.2, 0.5, 0.2, 0.5, 0.2", kLinked, false, {},
         {out(0.2f), out(0.5f), out(0.2f), out(0.5f), out(0.2f)}},
        {"link, bypassed, OutL 0.2, 0.5, back to 0.2", kLinked, true, {}, {out(0.2f), out(0.5f), out(0.2f)}},
        {"dual OutL 0.2, then link, OutL 0.5, back to 0.2", kLinked, false, {{"OutL", 0.2f}}, {out(0.5f), out(0.2f)}},
    };
    for (const Sequence& q : sequences) {
        auto plugin = load(512);
        ASSERT_NE(plugin, nullptr);
        for (const auto& [name, value] : q.dual)
            setAndSettle(*plugin, name, value);
        if (q.bypassed)
            setAndSettle(*plugin, "Bypass", 1.0f);
        setAndSettle(*plugin, "Mode", q.mode);
        for (std::size_t k = 0; k < q.steps.size(); ++k) {
            // Written only where the host's value differs, as automation is.
            for (const auto& [name, value] : q.steps[k])
                if (plugin->value(name) != value)
                    plugin->set(name, value);
            plugin->processOneBlock();
            const float set = q.steps[k].back().second;
            const auto held = pluginValues(*plugin);
            const std::string at = std::string(q.what) + ", step " + std::to_string(k);
            EXPECT_EQ(held.at(OutL), set) << at;
            EXPECT_EQ(held.at(OutR), set) << at;
            EXPECT_NEAR(plugin->value("OutL"), set, 1e-6f) << at;
            EXPECT_NEAR(plugin->value("OutR"), set, 1e-6f) << at;
        }
    }
}

// A person's moves of the linked output levels, at least four blocks apart
// (the controller's mirror goes with the move's block): every move lands, in
// the plug-in and in the host, also back to a value the half held before or
// to its default (-1 below: the parameter's default, as a reset sets it).
TEST(JuceHost, EveryMoveOfALinkedHalfLands) {
    struct Row {
        const char* what;
        std::vector<std::pair<int, float>> moves;
    };
    const Row rows[] = {
        {"A: OutR 0.3, OutL back to 0.5", {{OutR, 0.3f}, {OutL, 0.5f}}},
        {"A2: OutR 0.3, OutL reset to its default", {{OutR, 0.3f}, {OutL, -1.0f}}},
        {"B: OutL 0.7, OutR 0.3, OutL back to 0.7", {{OutL, 0.7f}, {OutR, 0.3f}, {OutL, 0.7f}}},
        {"D: OutL 0.3, OutR back to 0.5", {{OutL, 0.3f}, {OutR, 0.5f}}},
        {"H: OutR 0.3, OutL back to 0.5, twice", {{OutR, 0.3f}, {OutL, 0.5f}, {OutR, 0.3f}, {OutL, 0.5f}}},
        {"I: OutR 0.35, OutL 0.65, OutR 0.35, OutL 0.65", {{OutR, 0.35f}, {OutL, 0.65f}, {OutR, 0.35f}, {OutL, 0.65f}}},
    };
    for (const Row& row : rows) {
        auto plugin = load(512);
        ASSERT_NE(plugin, nullptr);
        setAndSettle(*plugin, "Mode", kLinked);
        for (std::size_t k = 0; k < row.moves.size(); ++k) {
            const juce::String name = ProductParameterNames[row.moves[k].first];
            const float value = row.moves[k].second < 0.0f ? plugin->parameter(name).getDefaultValue() : row.moves[k].second;
            plugin->set(name, value);
            for (int b = 0; b < 4; ++b) {
                plugin->processOneBlock();
                HostedPlugin::pumpMessages();
            }
            const auto held = pluginValues(*plugin);
            const std::string at = std::string(row.what) + ", move " + std::to_string(k + 1);
            EXPECT_EQ(held.at(OutL), value) << at;
            EXPECT_EQ(held.at(OutR), value) << at;
            EXPECT_NEAR(plugin->value("OutL"), value, 1e-6f) << at;
            EXPECT_NEAR(plugin->value("OutR"), value, 1e-6f) << at;
        }
    }
}

// A person's move in the first block after the stream broke off (a reset,
// a preparation, processing paused) lands, though it brings the half's value
// from before the plug-in's last change; the controller learns of neither
// change before it.
TEST(JuceHost, TheFirstMoveAfterTheStreamBrokeOffLands) {
    using Writes = std::vector<std::pair<const char*, float>>;
    struct Row {
        const char* what;
        Writes change; // the plug-in mirrors, or the pair comes whole
        Writes move;   // the value the pair held before it
    };
    const Row rows[] = {
        {"A: OutR 0.3 mirrored, then OutL back to 0.5", {{"OutR", 0.3f}}, {{"OutL", 0.5f}}},
        {"B: both halves 0.3, then OutR back to 0.5", {{"OutL", 0.3f}, {"OutR", 0.3f}}, {{"OutR", 0.5f}}},
    };
    const char* breaks[] = {"a reset", "a preparation", "processing paused"};
    for (const Row& row : rows) {
        for (int how = 0; how < 3; ++how) {
            const std::string what = std::string(row.what) + ", " + breaks[how];
            auto plugin = load(512);
            ASSERT_NE(plugin, nullptr);
            setAndSettle(*plugin, "Mode", kLinked);
            for (const auto& [name, value] : row.change)
                plugin->set(name, value);
            plugin->processOneBlock();
            if (how == 0)
                plugin->instance().reset();
            else if (how == 1)
                plugin->prepareAgain(1024);
            else
                ASSERT_TRUE(plugin->pauseProcessing()) << what;
            for (const auto& [name, value] : row.move)
                plugin->set(name, value);
            plugin->processOneBlock();
            plugin->processOneBlock();
            HostedPlugin::pumpMessages();
            plugin->processOneBlock();
            const auto held = pluginValues(*plugin);
            EXPECT_EQ(held.at(OutL), 0.5f) << what;
            EXPECT_EQ(held.at(OutR), 0.5f) << what;
            EXPECT_NEAR(plugin->value("OutL"), 0.5f, 1e-6f) << what;
            EXPECT_NEAR(plugin->value("OutR"), 0.5f, 1e-6f) << what;
        }
    }
}

// A random run of automation and moves as a JUCE-based host plays them: one
// half or both moved to levels that come back often, constant lanes written
// before blocks, mode moves, Bypass. After every block the host shows what
// the plug-in holds; in a linked position both halves of a pair agree, and a
// half moved to a value it never held lands; constant lanes leave the pairs
// steady.
TEST(JuceHost, RandomAutomationKeepsHostAndPlugInAgreed) {
    auto plugin = load(64);
    ASSERT_NE(plugin, nullptr);
    const std::vector<std::pair<juce::String, int>> halves = {{"OutL", OutL}, {"OutR", OutR}, {"HighL", HighL}, {"HighR", HighR}};
    const float levels[] = {0.2f, 0.35f, 0.5f, 0.65f, 0.8f};
    juce::Random random(59);
    std::vector<std::pair<int, float>> lanes;
    int lanesLeft = 0, lanesBlock = 0, landed = 0;
    std::map<int, float> steady;
    for (int block = 0; block < 3000; ++block) {
        const std::string at = "block " + std::to_string(block);
        const float mode = plugin->value("Mode");
        int moved = -1; // a half moved to a value it never held
        float movedTo = 0.0f;
        if (lanesLeft > 0) {
            --lanesLeft;
            ++lanesBlock;
            for (const auto& [k, v] : lanes)
                if (plugin->value(halves[static_cast<std::size_t>(k)].first) != v)
                    plugin->set(halves[static_cast<std::size_t>(k)].first, v);
        } else {
            lanesBlock = 0;
            const int action = random.nextInt(12);
            if (action < 2) {
                moved = random.nextInt(4);
                movedTo = 0.1f + 0.0001f * static_cast<float>(random.nextInt(8000));
                plugin->set(halves[static_cast<std::size_t>(moved)].first, movedTo);
            } else if (action < 5) {
                const int k = random.nextInt(4);
                const float v = levels[random.nextInt(5)];
                plugin->set(halves[static_cast<std::size_t>(k)].first, v);
            } else if (action == 5) {
                const float modes[] = {kMono, kDual, kLinked};
                plugin->set("Mode", modes[random.nextInt(3)]);
            } else if (action == 6) {
                plugin->set("Bypass", plugin->value("Bypass") > 0.5f ? 0.0f : 1.0f);
            } else if (action == 7) {
                lanes.clear();
                for (int n = 1 + random.nextInt(3); n > 0; --n)
                    lanes.emplace_back(random.nextInt(4), levels[random.nextInt(5)]);
                lanesLeft = 3 + random.nextInt(10);
            }
        }
        plugin->processOneBlock();
        if (block % 500 == 0)
            HostedPlugin::pumpMessages();
        const auto held = pluginValues(*plugin);
        for (const auto& [name, id] : halves)
            ASSERT_NEAR(plugin->value(name), held.at(id), 1e-6f) << at << ": the host and the plug-in on " << name;
        ASSERT_NEAR(plugin->value("Mode"), held.at(Mode), 1e-6f) << at;
        const float now = plugin->value("Mode");
        if (now < 0.33333f || now > 0.666667f) {
            ASSERT_EQ(held.at(OutL), held.at(OutR)) << at << ": the pair stays linked";
            ASSERT_EQ(held.at(HighL), held.at(HighR)) << at << ": the pair stays linked";
            if (moved >= 0 && now == mode) {
                ASSERT_EQ(held.at(halves[static_cast<std::size_t>(moved)].second), movedTo) << at << ": a move lands";
                ++landed;
            }
        }
        // Constant lanes: the pairs steady from the second block on.
        if (lanesBlock == 2)
            steady = held;
        if (lanesBlock > 2) {
            for (const auto& [name, id] : halves)
                ASSERT_EQ(held.at(id), steady.at(id)) << at << ": constant lanes, block " << lanesBlock;
        }
    }
    EXPECT_GT(landed, 100);
}

// A soak of random automation of every parameter, as a render library plays
// it block by block on the host's message thread, which hands each value to
// the controller at once: each lane holds a while, then jumps anywhere in its
// range (often to an end of it), many lanes in one block now and then (a
// move, the mix and "Mode" among them), "Bypass" switched on and off. The
// lanes are written before each block to every parameter, or only where the
// host's value differs, in the parameters' order or by name. After every
// block the host holds what the plug-in holds.
TEST(JuceHost, ASoakOfRandomAutomationOfEveryParameterNeverPartsHostAndPlugIn) {
    std::vector<juce::String> names = kSettings; // by id
    names.emplace_back("Bypass");
    const auto bypassAt = names.size() - 1;
    std::vector<std::size_t> byId(names.size());
    for (std::size_t k = 0; k < byId.size(); ++k)
        byId[k] = k;
    auto byName = byId;
    std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    unsigned seed = 11;
    for (const bool everyBlock : {true, false}) {
        for (const auto* order : {&byId, &byName}) {
            const std::string what = std::string(everyBlock ? "every lane written" : "lanes written where they differ") +
                                     (order == &byId ? ", in the parameters' order" : ", by name");
            auto plugin = load(64);
            ASSERT_NE(plugin, nullptr);
            juce::Random random(seed++);
            std::vector<float> lanes;
            for (const auto& name : names)
                lanes.push_back(plugin->value(name));
            int together = 0; // blocks in which a paired lane, the mix and "Mode" jump
            for (int block = 0; block < 1500; ++block) {
                const bool burst = random.nextInt(6) == 0;
                std::vector<bool> jumped(names.size(), false);
                for (std::size_t k = 0; k < names.size(); ++k) {
                    if (random.nextInt(burst ? 3 : 80) != 0)
                        continue;
                    jumped[k] = true;
                    if (k == bypassAt)
                        lanes[k] = lanes[k] > 0.5f ? 0.0f : 1.0f;
                    else
                        lanes[k] = random.nextInt(4) == 0 ? static_cast<float>(random.nextInt(2)) : random.nextFloat();
                }
                const bool pairedJumped = std::find(jumped.begin(), jumped.begin() + Mix, true) != jumped.begin() + Mix ||
                                          jumped[OutR] || jumped[OutL];
                if (pairedJumped && jumped[Mix] && jumped[Mode])
                    ++together;
                for (const std::size_t k : *order)
                    if (everyBlock || plugin->value(names[k]) != lanes[k])
                        plugin->set(names[k], lanes[k]);
                plugin->processOneBlock();
                if (block % 500 == 0)
                    HostedPlugin::pumpMessages();
                const auto held = pluginValues(*plugin);
                for (std::size_t k = 0; k < names.size(); ++k)
                    ASSERT_NEAR(plugin->value(names[k]), held.at(k == bypassAt ? static_cast<int>(Bypass) : static_cast<int>(k)),
                                1e-6f)
                        << what << ", block " << block << ": the host and the plug-in on " << names[k];
            }
            EXPECT_GT(together, 5) << what;
        }
    }
}

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << "saved " << modeName(c.savedMode) << ", loaded into " << modeName(c.loadedIntoMode);
}

// Saved in each mode, loaded into an instance in each mode.
const auto kEveryModePair =
    testing::Values(StateCase{kMono, kMono}, StateCase{kMono, kDual}, StateCase{kMono, kLinked},
                    StateCase{kDual, kMono}, StateCase{kDual, kDual}, StateCase{kDual, kLinked},
                    StateCase{kLinked, kMono}, StateCase{kLinked, kDual}, StateCase{kLinked, kLinked});

std::string modePairName(const testing::TestParamInfo<StateCase>& info) {
    return "Saved" + modeName(info.param.savedMode) + "Into" + modeName(info.param.loadedIntoMode);
}

// The target's state, saved now, is the source's, and both sound alike.
void expectSameStateAndSound(HostedPlugin& source, HostedPlugin& target) {
    juce::MemoryBlock expected;
    source.instance().getStateInformation(expected);
    juce::MemoryBlock resaved;
    target.instance().getStateInformation(resaved);
    EXPECT_TRUE(resaved == expected) << "the state saved after loading differs from the one loaded";
    source.instance().reset();
    target.instance().reset();
    EXPECT_TRUE(identical(source.render(sines(0.5)), target.render(sines(0.5))));
}

class JuceHostState : public testing::TestWithParam<StateCase> {};

TEST_P(JuceHostState, ArrivesWhole) {
    const auto& param = GetParam();
    auto source = load(512);
    ASSERT_NE(source, nullptr);
    setAndSettle(*source, "Mode", param.savedMode);
    setAndSettle(*source, "HighL", 0.8f);
    setAndSettle(*source, "HighR", param.savedMode == kDual ? 0.5f : 0.8f);
    // A linked position copies each change to its partner.
    const float savedHighR = param.savedMode == kDual ? 0.5f : 0.8f;
    EXPECT_NEAR(source->value("HighL"), 0.8f, 1e-6f);
    EXPECT_NEAR(source->value("HighR"), savedHighR, 1e-6f);
    juce::MemoryBlock saved;
    source->instance().getStateInformation(saved);

    auto target = load(512);
    ASSERT_NE(target, nullptr);
    setAndSettle(*target, "Mode", param.loadedIntoMode);
    target->instance().setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    HostedPlugin::pumpMessages();
    target->processOneBlock();
    HostedPlugin::pumpMessages();

    // The host's values,
    EXPECT_NEAR(target->value("Mode"), param.savedMode, 1e-6f);
    EXPECT_NEAR(target->value("HighL"), 0.8f, 1e-6f);
    EXPECT_NEAR(target->value("HighR"), savedHighR, 1e-6f);
    for (const auto& name : kSettings)
        EXPECT_NEAR(target->value(name), source->value(name), 1e-6f) << name;
    // the state saved again and the processor's sound all agree with the
    // instance the state came from.
    expectSameStateAndSound(*source, *target);
}

// A .vstpreset written by another instance and loaded as JUCE-based hosts
// load preset files (the component's and the controller's state, and no
// reading of the parameters afterwards): once the host has run a block and
// its message loop, its values are the preset's, and saving them back into
// the plug-in (as hosts that store and restore their own values do) keeps
// the preset's sound.
class JuceHostPresetFile : public testing::TestWithParam<StateCase> {};

TEST_P(JuceHostPresetFile, TheHostLearnsThePresetsValues) {
    const auto& param = GetParam();
    auto source = load(512);
    ASSERT_NE(source, nullptr);
    setAndSettle(*source, "Mode", param.savedMode);
    setAndSettle(*source, "HighL", 0.8f);
    setAndSettle(*source, "InputGainL", 0.7f);
    if (param.savedMode == kDual)
        setAndSettle(*source, "InputGainR", 0.35f);
    setAndSettle(*source, "Mix", 0.6f);
    const juce::MemoryBlock preset = source->savePresetFile();
    ASSERT_GT(preset.getSize(), 48u) << "no preset file written";

    auto target = load(512);
    ASSERT_NE(target, nullptr);
    setAndSettle(*target, "Mode", param.loadedIntoMode);
    setAndSettle(*target, "HighR", 0.2f);
    ASSERT_TRUE(target->loadPresetFile(preset));
    target->processOneBlock();
    HostedPlugin::pumpMessages();

    for (const auto& name : kSettings)
        EXPECT_NEAR(target->value(name), source->value(name), 1e-6f) << name;
    // The host's values handed back to the plug-in change nothing.
    for (const auto& name : kSettings)
        target->set(name, target->value(name));
    target->processOneBlock();
    HostedPlugin::pumpMessages();
    expectSameStateAndSound(*source, *target);
}

INSTANTIATE_TEST_SUITE_P(EveryModePair, JuceHostPresetFile, kEveryModePair, modePairName);

INSTANTIATE_TEST_SUITE_P(EveryModePair, JuceHostState, kEveryModePair, modePairName);

// Largest step between neighbouring samples of either channel from sample `from` on.
float largestStep(const Signal& signal, std::size_t from) {
    float largest = 0.0f;
    for (const auto& channel : signal)
        for (std::size_t i = from + 1; i < channel.size(); ++i)
            largest = std::max(largest, std::abs(channel[i] - channel[i - 1]));
    return largest;
}

struct SwitchCase {
    const char* name;
    const char* parameter;
    float on;
    float off;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class JuceHostSwitch : public testing::TestWithParam<SwitchCase> {};

// A user flips the switch while the host plays, and back: neither way may
// step beyond the signal's own (an unsmoothed Bypass puts steps of 0.5 on a
// 0.3 sine, leaving mono one of 0.49 on the right).
TEST_P(JuceHostSwitch, WhilePlayingAddsNoStep) {
    const auto& param = GetParam();
    const auto input = sines(0.3);
    for (int blockSize : {64, 1024}) {
        auto plain = load(blockSize);
        ASSERT_NE(plain, nullptr);
        auto plugin = load(blockSize);
        ASSERT_NE(plugin, nullptr);
        const std::size_t past = 8000; // past the start-up fade
        const float own = std::max(largestStep(plain->render(input), past), largestStep(input, 0));
        // On at a third, off at two thirds, each with the block that follows.
        Signal rendered(2);
        const std::size_t third = kLength / 3;
        for (std::size_t part = 0; part < 3; ++part) {
            if (part == 1)
                plugin->set(param.parameter, param.on);
            if (part == 2)
                plugin->set(param.parameter, param.off);
            Signal piece(2);
            for (std::size_t c = 0; c < 2; ++c)
                piece[c].assign(input[c].begin() + static_cast<std::ptrdiff_t>(part * third),
                                input[c].begin() + static_cast<std::ptrdiff_t>(part == 2 ? kLength : (part + 1) * third));
            const auto out = plugin->render(piece);
            for (std::size_t c = 0; c < 2; ++c)
                rendered[c].insert(rendered[c].end(), out[c].begin(), out[c].end());
        }
        EXPECT_NEAR(plugin->value(param.parameter), param.off, 1e-6f);
        EXPECT_LE(largestStep(rendered, past), 1.5f * own) << "block size " << blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, JuceHostSwitch,
    testing::Values(SwitchCase{"BypassOnAndOff", "Bypass", 1.0f, 0.0f},
                    SwitchCase{"MonoThenDual", "Mode", kMono, kDual}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// Dual to mono with every pair apart, the lanes written before every block
// as automation playback writes them (the right ones at their defaults): at
// every block size no step beyond the signal's own, and the same output bit
// for bit.
TEST(JuceHost, EnteringMonoWithThePairsApartSoundsAlikeAtEveryBlockSize) {
    constexpr std::size_t kSwitch = 3 * 4096;
    constexpr std::size_t kTotal = 5 * 4096;
    Signal input(2, std::vector<float>(kTotal));
    for (std::size_t i = 0; i < kTotal; ++i) {
        const double t = static_cast<double>(i) / HostedPlugin::kSampleRate;
        input[0][i] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
        input[1][i] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * 660.0 * t));
    }
    // The right halves' lanes hold their defaults, which the host never sends.
    const std::vector<std::pair<const char*, float>> apart = {
        {"OutL", 0.6f},  {"OutR", 0.5f},  {"InputGainL", 0.45f}, {"InputGainR", 0.5f}, {"BassL", 0.3f},
        {"BassR", 0.5f}, {"PeakL", 0.65f}, {"PeakR", 0.5f},       {"HighL", 0.6f},      {"HighR", 0.5f}};
    Signal reference;
    for (const int blockSize : {512, 1, 32, 64, 128, 256, 4096}) {
        auto plugin = load(blockSize);
        ASSERT_NE(plugin, nullptr);
        // The lanes reach the plug-in with the first block, at every block size.
        Signal rendered(2);
        for (std::size_t start = 0; start < kTotal; start += static_cast<std::size_t>(blockSize)) {
            if (start >= kSwitch && plugin->value("Mode") != kMono)
                plugin->set("Mode", kMono);
            for (const auto& [name, lane] : apart)
                if (plugin->value(name) != lane)
                    plugin->set(name, lane);
            Signal piece(2);
            for (std::size_t c = 0; c < 2; ++c)
                piece[c].assign(input[c].begin() + static_cast<std::ptrdiff_t>(start),
                                input[c].begin() + static_cast<std::ptrdiff_t>(start + static_cast<std::size_t>(blockSize)));
            const auto out = plugin->render(piece);
            for (std::size_t c = 0; c < 2; ++c)
                rendered[c].insert(rendered[c].end(), out[c].begin(), out[c].end());
        }
        Signal before(2), during(2);
        for (std::size_t c = 0; c < 2; ++c) {
            before[c].assign(rendered[c].begin() + kSwitch - 4096, rendered[c].begin() + kSwitch);
            during[c].assign(rendered[c].begin() + kSwitch - 1, rendered[c].begin() + kSwitch + 4096);
        }
        Signal after(2);
        for (std::size_t c = 0; c < 2; ++c)
            after[c].assign(rendered[c].begin() + kSwitch + 4096, rendered[c].end());
        EXPECT_LE(largestStep(during, 0), 1.5f * std::max(largestStep(before, 0), largestStep(after, 0)))
            << "block size " << blockSize;
        if (blockSize == 512)
            reference = rendered;
        else
            for (std::size_t c = 0; c < 2; ++c)
                EXPECT_TRUE(rendered[c] == reference[c]) << "block size " << blockSize << ", channel " << c;
    }
}

} // namespace

