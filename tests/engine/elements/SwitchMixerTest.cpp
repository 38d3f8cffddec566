/*
 * Tests the Switch and Mixer elements on their own, without a graph: the input-port name parsing
 * both share, the switch's choice of input and the rounding of a scalar position, the mixer's
 * weighted sum and its handling of null or extra inputs, and the exact exception type and message
 * for each refused call. The two fixtures set up a two-input element with a maximum block size of
 * 4, and their run() feeds it signals a and b (or dry and wet) and copies out one block. Several
 * tests change a property and then call run() again, so each check depends on the changes made
 * before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ElementTestSupport.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/Mixer.h"
#include "engine/elements/Switch.h"

using elemtest::throwsExactly;
using qel::scalar;

namespace {

using Signal = std::vector<scalar>;

// The common tail of every rejected-name message. The cases below add it after the rejected name
// to build the full expected text.
const std::string NameMessage = ". INput port name must start with \"in_\" followed by a number.";

struct PortCase {
    const char* port;
    // A negative index marks a name that must throw. In that case message is the exact text
    // expected.
    int32_t index; // -1: rejected
    std::string message;
};

// The same parsing for both port maps; only the class in the range message differs.
std::vector<PortCase> portCases(const std::string& metaClass) {
    // Both elements are built with three inputs, so the range message always reports
    // NumberOfInputs=3 (for example, in_3 is one past in_2).
    const std::string range = metaClass + ": Invalid input port ";
    return {
        {"in_0", 0, ""},
        {"in_1", 1, ""},
        {"in_2", 2, ""},
        {"in_", 0, ""},   // no digits read as 0
        {"in_x", 0, ""},  // likewise
        {"in_1x", 1, ""}, // reading stops at the letter
        {"in_ 2", 2, ""}, // leading blank skipped
        {"in_3", -1, range + "in_3, NumberOfInputs=3"},
        {"in_-1", -1, range + "in_-1, NumberOfInputs=3"},
        {"input1", -1, "Invalid input port name: input1" + NameMessage},
        {"in", -1, "Invalid input port name: in" + NameMessage},
        {"In_0", -1, "Invalid input port name: In_0" + NameMessage},
    };
}

void checkPorts(const qel::ElementMeta& meta, const std::string& metaClass) {
    EXPECT_EQ(meta.getNumberOfInputs(), 3);
    EXPECT_EQ(meta.getNumberOfOutputs(), 1);
    // An accepted name is compared with its parsed index. A rejected one must throw
    // InvalidArgumentException with exactly c.message.
    for (const PortCase& c : portCases(metaClass)) {
        if (c.index >= 0)
            EXPECT_EQ(meta.getInputIndex(c.port), c.index) << c.port;
        else
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { meta.getInputIndex(c.port); }, c.message));
    }
    // The single output is named only "out". The numbered form used for inputs is refused for the
    // output.
    EXPECT_EQ(meta.getOutputIndex("out"), 0);
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { meta.getOutputIndex("out_0"); },
                                                             "Invalid output port name: out_0. Expected \"out\"."));
}

TEST(Switch, PortParsing) {
    qel::Switch sw;
    sw.init("sw", {{"NumberOfInputs", "3"}}, elemtest::context());
    checkPorts(*sw.getMeta(), "SwitchMeta");
}

TEST(Mixer, PortParsing) {
    qel::Mixer mixer;
    // Three fader values give the mixer three inputs, so it can share the switch's expectations.
    mixer.init("mix", {{"Faders", "0.1|0.2|0.3"}}, elemtest::context());
    checkPorts(*mixer.getMeta(), "MixerMeta");
}

class TwoWaySwitch : public ::testing::Test {
protected:
    void SetUp() override {
        // Position 1 selects b, so the first run() in each test gives b before any property is
        // changed.
        sw.init("sw", {{"NumberOfInputs", "2"}, {"Position", "1"}}, elemtest::context());
        sw.setMaxBlockSize(4);
    }
    // Length 4 matches the maximum block size set in SetUp. The output buffer is copied, so a
    // later run() does not change an earlier result.
    Signal run() {
        sw.process(std::vector<const scalar*>{a.data(), b.data()}, 4);
        return Signal(sw.getOutputs()[0], sw.getOutputs()[0] + 4);
    }
    qel::Switch sw;
    Signal a = {1, 2, 3, 4};
    Signal b = {-1, -2, -3, -4};
};

TEST_F(TwoWaySwitch, PassesTheSelectedInput) {
    EXPECT_EQ(run(), b);
    sw.propertyChanged("Position", 0.0f);
    EXPECT_EQ(run(), a);
    // After Position was set to 0 above, one iteration over the trial values gives the first of
    // them, 5.
    auto trial = std::make_shared<Signal>(Signal{5, 6});
    sw.iterate(trial, 0, 0);
    EXPECT_EQ(sw.getLastIterationResults()[0], 5.0f);
}

TEST_F(TwoWaySwitch, ScalarPositionRoundsHalfUpAndRefusesWhatItCannotConvert) {
    const scalar nan = std::numeric_limits<scalar>::quiet_NaN();
    const scalar inf = std::numeric_limits<scalar>::infinity();
    struct Case {
        scalar value;
        int32_t position; // -1: refused, the previous position stays
        std::string message;
    };
    // Rounding is half up, so 0.5 goes to 1 and -0.4 to 0. The value 2.6 rounds to 3, and the
    // message reports the rounded 3 rather than 2.6. Values that cannot be converted to an integer
    // are printed as the float itself.
    const Case cases[] = {
        {0.4f, 0, ""},
        {0.5f, 1, ""},
        {-0.4f, 0, ""},
        {2.6f, -1, "Switch: Invalid position 3. NumberOfInputs=2"},
        {-1.0f, -1, "Switch: Invalid position -1. NumberOfInputs=2"},
        {nan, -1, "Switch: Invalid position nan. NumberOfInputs=2"},
        {inf, -1, "Switch: Invalid position inf. NumberOfInputs=2"},
        {-inf, -1, "Switch: Invalid position -inf. NumberOfInputs=2"},
        {1e30f, -1, "Switch: Invalid position 1e+30. NumberOfInputs=2"},
        {-3e9f, -1, "Switch: Invalid position -3e+09. NumberOfInputs=2"},
    };
    for (const Case& c : cases) {
        // Each case first resets the position to 1, so a refused change shows up as b still being
        // selected.
        sw.propertyChanged("Position", 1.0f);
        if (c.position >= 0) {
            sw.propertyChanged("Position", c.value);
            EXPECT_EQ(sw.getPosition(), c.position) << c.value;
        } else {
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { sw.propertyChanged("Position", c.value); },
                                                                     c.message));
            // A refused position must leave the previous one in place.
            EXPECT_EQ(run(), b) << "input 1 stays selected after " << c.value;
        }
    }
    // Property names are case-sensitive, so lowercase "position" is an unknown property.
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { sw.propertyChanged("position", 0.0f); },
                                                             "Switch: Unknown property position"));
}

TEST_F(TwoWaySwitch, UnsupportedOperations) {
    // Neither single-scalar processing nor single-buffer processing applies to a multi-input
    // element.
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { sw.process(1.0f); }, ""));
    Signal out(4);
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { sw.process(a.data(), out.data(), 4); }, ""));
    EXPECT_THROW(sw.propertyChanged("Position", std::make_shared<Signal>(Signal{1})), qel::OperationNotSupportedException);
    // A block size of 0 is refused as well. The value follows the message text with no space.
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { sw.setMaxBlockSize(0); }, "Switch: Invalid maxBlockSize0"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { sw.getOutput(1); }, "Switch: Invalid output index: 1"));
}

TEST_F(TwoWaySwitch, InputThatWasNeverWiredGivesSilence) {
    // Three inputs declared after the graph wired two: reading in_2 must not run off the list.
    sw.propertiesChanged({{"NumberOfInputs", "3"}, {"Position", "2"}});
    // Position 2 reads an input the process call never supplied, and the expected output is
    // silence.
    EXPECT_EQ(run(), Signal(4, 0.0f));
}

TEST(Switch, InitialisationErrorsAndFailedChangesKeepTheOldSetting) {
    struct Case {
        qel::PropertyMap properties;
        std::string message;
    };
    // NumberOfInputs is required even when Position is given. It must be at least 2, and Position
    // must be in 0..NumberOfInputs-1.
    const Case cases[] = {
        {{}, "Switch: Number of inputs must be specified"},
        {{{"Position", "0"}}, "Switch: Number of inputs must be specified"},
        {{{"NumberOfInputs", "1"}}, "Switch: NumberOfInputs must be greater than 1."},
        {{{"NumberOfInputs", "2"}, {"Position", "2"}}, "Switch: Invalid position 2. NumberOfInputs=2"},
        {{{"NumberOfInputs", "2"}, {"Position", "-1"}}, "Switch: Invalid position -1. NumberOfInputs=2"},
    };
    for (const Case& c : cases) {
        qel::Switch sw;
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
            [&] { sw.init("sw", c.properties, elemtest::context()); }, c.message));
    }

    qel::Switch sw;
    sw.init("sw", {{"NumberOfInputs", "4"}, {"Position", "3"}}, elemtest::context());
    // Dropping to 2 inputs would leave position 3 out of range. The change is refused, and the
    // count, the position and the port map all keep their old values.
    EXPECT_THROW(sw.propertiesChanged({{"NumberOfInputs", "2"}}), qel::InvalidArgumentException);
    EXPECT_EQ(sw.getNumberOfInputs(), 4);
    EXPECT_EQ(sw.getPosition(), 3);
    EXPECT_EQ(sw.getMeta()->getNumberOfInputs(), 4);
    EXPECT_NE(sw.getMeta(), qel::Switch().getMeta()) << "each switch owns its port map";
}

class DryWetMixer : public ::testing::Test {
protected:
    void SetUp() override {
        // Fader 0 (dry) is 0.0 and fader 1 (wet) is 1.0, so the first run() gives wet unchanged.
        mixer.init("mix", {{"Faders", "0.0|1.0"}}, elemtest::context());
        mixer.setMaxBlockSize(4);
    }
    Signal run() {
        mixer.process(std::vector<const scalar*>{dry.data(), wet.data()}, 4);
        return Signal(mixer.getOutputs()[0], mixer.getOutputs()[0] + 4);
    }
    qel::Mixer mixer;
    Signal dry = {0.1f, 0.2f, 0.3f, 0.4f};
    Signal wet = {-0.7f, 0.8f, 1e-3f, 5.0f};
};

TEST_F(DryWetMixer, FadersWeightTheInputs) {
    EXPECT_EQ(run(), wet);
    // Faders are addressed by their index written as the property name.
    mixer.propertyChanged("0", 1.0f);
    mixer.propertyChanged("1", 0.0f);
    EXPECT_EQ(run(), dry);
    mixer.propertyChanged("0", 0.5f);
    mixer.propertyChanged("1", 0.5f);
    // With both weights at 0.5 and both inputs equal, each sample is 0.5x + 0.5x, which is checked
    // against dry with a float tolerance.
    wet = dry;
    const Signal y = run();
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(y[i], dry[i]);
    // A value outside 0..1 through a control is stored as given.
    mixer.propertyChanged("1", 1.7f);
    EXPECT_EQ((*mixer.getFaders())[1], 1.7f);

    auto trial = std::make_shared<Signal>(Signal{2.0f, 4.0f});
    mixer.iterate(trial, 0, 0);
    // Fader 0 is still 0.5 and fader 1 is 1.7 from the control, so the result is 0.5·2 + 1.7·4 =
    // 7.8.
    EXPECT_EQ(mixer.getLastIterationResults()[0], 0.5f * 2.0f + 1.7f * 4.0f);
}

TEST_F(DryWetMixer, FaderIndexAndValueErrors) {
    struct Case {
        const char* name;
        scalar value;
        std::string message;
    };
    // Only two faders exist, so index 2 and index -1 are out of range. Non-finite values are
    // refused with their printed form.
    const Case cases[] = {
        {"2", 0.5f, "Mixer: Invalid fader index 2"},
        {"-1", 0.5f, "Mixer: Invalid fader index -1"},
        {"1", std::numeric_limits<scalar>::quiet_NaN(), "Invalid fader value: nan"},
        {"1", std::numeric_limits<scalar>::infinity(), "Invalid fader value: inf"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { mixer.propertyChanged(c.name, c.value); },
                                                                 c.message));
    // The faders are still 0.0 and 1.0, so the output is still wet.
    EXPECT_EQ(run(), wet) << "refused changes leave the faders";
    mixer.propertyChanged("x", 1.0f); // no leading digits: fader 0
    EXPECT_EQ((*mixer.getFaders())[0], 1.0f);
}

// The graph hands every element one input list as long as the largest input
// count in the graph, and null for a port nothing feeds: the mixer reads only
// its own ports and treats an unconnected one as silence.
TEST_F(DryWetMixer, ReadsOnlyItsOwnPortsAndSkipsUnconnectedOnes) {
    const Signal other = {100, 200, 300, 400};
    struct Case {
        const char* label;
        std::vector<const scalar*> inputs;
        Signal expected;
    };
    // An extra third entry is ignored. A null dry port leaves wet at weight 1. A null or missing
    // wet port leaves only dry at weight 0, which gives zeros.
    const Case cases[] = {
        {"longer shared list", {dry.data(), wet.data(), other.data()}, wet},
        {"dry port unconnected", {nullptr, wet.data()}, wet},
        {"wet port unconnected", {dry.data(), nullptr}, Signal(4, 0.0f)},
        {"only one entry", {dry.data()}, Signal(4, 0.0f)},
    };
    for (const Case& c : cases) {
        mixer.process(c.inputs, 4);
        EXPECT_EQ(Signal(mixer.getOutputs()[0], mixer.getOutputs()[0] + 4), c.expected) << c.label;
    }
}

// Every sample is 0, then each connected input times its weight added in
// port order: over blocks longer than the mixer's working stretch, and with
// its own output fed back as an input (in place); at every instruction set
// level, over a length that leaves a partial vector at the end.
TEST(Mixer, SumsEachSampleInPortOrderOverLongBlocksAndInPlace) {
    // The length 150 is the one the comment above describes as leaving a partial vector at the
    // end.
    constexpr size_t n = 150;
    qel::Mixer mixer;
    mixer.init("mix", {{"Faders", "0.3|0.7|0.9"}}, elemtest::context());
    mixer.setMaxBlockSize(n);
    Signal a(n), b(n), c(n);
    for (size_t i = 0; i < n; ++i) {
        a[i] = static_cast<scalar>(std::sin(0.1 * static_cast<double>(i)));
        b[i] = static_cast<scalar>(std::cos(0.37 * static_cast<double>(i))) * 1e-3f;
        c[i] = static_cast<scalar>(i % 7) - 3.1f;
    }
    // The reference adds each port's term to a running total that starts at 0, in port order, so
    // its rounding can be compared with EXPECT_EQ.
    auto expect = [&](const Signal& x, const Signal& y, const Signal& z) {
        Signal sum(n);
        for (size_t i = 0; i < n; ++i) {
            scalar t = 0.0f;
            t = x[i] * 0.3f + t;
            t = y[i] * 0.7f + t;
            t = z[i] * 0.9f + t;
            sum[i] = t;
        }
        return sum;
    };
    // Each level from levelsHere runs the same checks, with that level held for the scope.
    for (const auto level : elemtest::levelsHere()) {
        const elemtest::LevelScope scope(level);
        mixer.process(std::vector<const scalar*>{a.data(), b.data(), c.data()}, n);
        scalar* out = mixer.getOutputs()[0];
        const Signal first(out, out + n);
        EXPECT_EQ(first, expect(a, b, c)) << "level " << level;
        // Port 1 is null and the block is one sample shorter. The reference drops b's term and its
        // last sample.
        mixer.process(std::vector<const scalar*>{a.data(), nullptr, c.data()}, n - 1);
        Signal skipped = expect(a, Signal(n, 0.0f), c);
        skipped.pop_back();
        EXPECT_EQ(Signal(out, out + n - 1), skipped) << "level " << level << ": an unconnected port adds nothing";
        mixer.process(std::vector<const scalar*>{a.data(), b.data(), c.data()}, n);
        // Port 1 is the mixer's own output buffer, so the mixer reads what it is writing.
        mixer.process(std::vector<const scalar*>{a.data(), out, c.data()}, n);
        // In place, port 1 reads the running sum of the sample being mixed.
        Signal inPlace(n);
        // Port 1 contributes 0.7 times the running total after port 0, not b. For a sample where
        // a·0.3 = 0.1, that port adds 0.07.
        for (size_t i = 0; i < n; ++i) {
            scalar t = 0.0f;
            t = a[i] * 0.3f + t;
            t = t * 0.7f + t;
            inPlace[i] = c[i] * 0.9f + t;
        }
        EXPECT_EQ(Signal(out, out + n), inPlace) << "level " << level;
    }
}

TEST_F(DryWetMixer, UnsupportedOperations) {
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { mixer.process(1.0f); }, ""));
    Signal out(4);
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { mixer.process(dry.data(), out.data(), 4); }, ""));
    EXPECT_THROW(mixer.propertiesChanged({}), qel::OperationNotSupportedException);
    // A negative maximum block size is refused with the same message form as a block size of 0.
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { mixer.setMaxBlockSize(-1); }, "Mixer: Invalid maxBlockSize-1"));
    // Output index 3 is past the single output 0.
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { mixer.getOutput(3); }, "Mixer: Invalid output index: 3"));
}

TEST(Mixer, InitialisationErrors) {
    struct Case {
        qel::PropertyMap properties;
        std::string message;
    };
    // Empty pipe-separated fields do not count, so "|0.5|" has fewer than two faders, and the
    // message echoes the raw text. At init a value outside 0..1 or NaN is refused, unlike a
    // control value, which is stored as given.
    const Case cases[] = {
        {{}, "Faders is not defined. Mixer name=mix"},
        {{{"Faders", "1.0"}}, "Number of Faders must be at least 2. Number of Faders: 1.0 Mixer name=mix"},
        {{{"Faders", "|0.5|"}}, "Number of Faders must be at least 2. Number of Faders: |0.5| Mixer name=mix"},
        {{{"Faders", "0.5|1.5"}}, "Invalid fader value: 1.5"},
        {{{"Faders", "-0.1|0.5"}}, "Invalid fader value: -0.1"},
        {{{"Faders", "nan|0.5"}}, "Invalid fader value: nan"},
    };
    for (const Case& c : cases) {
        qel::Mixer mixer;
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
            [&] { mixer.init("mix", c.properties, elemtest::context()); }, c.message));
    }
}

} // namespace
