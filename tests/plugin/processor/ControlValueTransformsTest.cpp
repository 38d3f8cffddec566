/*
 * Checks the functions that turn normalised control values into engine properties. A table of
 * exact inputs and outputs is compared with EXPECT_EQ, so rounding counts. Then the input-gain
 * curve is probed just above its middle and at NaN. Last, the mode thresholds that decide mono and
 * linked are probed at each boundary and one float step either side of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/processor/ControlValueTransforms.h"

namespace {

using Transform = float (*)(float);

// One row of the table: a label for the failure message, the transform under test, its input and
// the exact result it must give.
struct Case {
    const char* name;
    Transform transform;
    float x;
    float expected;
};

const float NaN = std::numeric_limits<float>::quiet_NaN();

// These return the neighbouring representable float, one step toward -1 or toward 2. The mode
// cases use them to land on each side of a threshold.
float below(float x) { return std::nextafter(x, -1.0f); }
float above(float x) { return std::nextafter(x, 2.0f); }

} // namespace

TEST(ControlValueTransforms, MapNormalisedValuesToEngineProperties) {
    using T = ControlValueTransforms;
    // Input gain splits at 0.5. Above the middle, 0.75 gives 10^0.6 and 1 gives 10^1.2, which is
    // 10^((x-0.5)*2.4). Below it, the points shown fit 2x: 0 gives 0 and 0.25 gives 0.5. Mode
    // returns 1 (right chain off) only below the first threshold. Classic pop gives 7000 below 0.5
    // and 3000 from 0.5 up. NaN takes the upper result in both.
    const Case cases[] = {
        {"input gain 0", T::inputGainToLinear, 0.0f, 0.0f},
        {"input gain 0.25", T::inputGainToLinear, 0.25f, 0.5f},
        {"input gain 0.5", T::inputGainToLinear, 0.5f, 1.0f},
        {"input gain 0.75", T::inputGainToLinear, 0.75f, ::powf(10.0f, 0.6f)},
        {"input gain 1", T::inputGainToLinear, 1.0f, ::powf(10.0f, 1.2f)},
        {"bass lift 0 bypassed", T::bassLiftToBypass, 0.0f, 1.0f},
        {"bass lift 0.5", T::bassLiftToBypass, 0.5f, 0.5f},
        {"bass lift 1 active", T::bassLiftToBypass, 1.0f, 0.0f},
        {"eq 0", T::eqGainToDecibels, 0.0f, -10.0f},
        {"eq 0.5", T::eqGainToDecibels, 0.5f, 0.0f},
        {"eq 1", T::eqGainToDecibels, 1.0f, 10.0f},
        {"eq 0.7", T::eqGainToDecibels, 0.7f, static_cast<float>(static_cast<double>(0.7f) * 20.0 - 10.0)},
        {"volume 0", T::volumeToGain, 0.0f, 0.0f},
        {"volume 0.5", T::volumeToGain, 0.5f, 1.0f},
        {"volume 1", T::volumeToGain, 1.0f, 2.0f},
        {"mix 0.25 dry", T::mixToDryFader, 0.25f, 0.75f},
        {"mix 1 dry", T::mixToDryFader, 1.0f, 0.0f},
        {"mode 0 off", T::modeToRightChainOff, 0.0f, 1.0f},
        {"mode just below 0.33333", T::modeToRightChainOff, below(0.33333f) , 1.0f},
        {"mode 0.33333334 on", T::modeToRightChainOff, 0.33333334f, 0.0f},
        {"mode 0.5 on", T::modeToRightChainOff, 0.5f, 0.0f},
        {"mode 1 on", T::modeToRightChainOff, 1.0f, 0.0f},
        {"mode NaN on", T::modeToRightChainOff, NaN, 0.0f},
        {"classic pop 0", T::classicPopToHighFrequency, 0.0f, 7000.0f},
        {"classic pop 0.4999999", T::classicPopToHighFrequency, 0.4999999f, 7000.0f},
        {"classic pop 0.5", T::classicPopToHighFrequency, 0.5f, 3000.0f},
        {"classic pop 1", T::classicPopToHighFrequency, 1.0f, 3000.0f},
        {"classic pop NaN", T::classicPopToHighFrequency, NaN, 3000.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(c.transform(c.x), c.expected) << c.name;
}

TEST(ControlValueTransforms, InputGainIsContinuousAtTheMiddleAndTakesTheUpperBranchForNaN) {
    // Just above 0.5 the result must be exactly the upper formula, and only about 7e-7 above 1. So
    // the curve has no jump where its branches meet. A NaN input goes to the upper branch, where
    // powf passes the NaN on.
    EXPECT_EQ(ControlValueTransforms::inputGainToLinear(0.50000012f), ::powf(10.0f, (0.50000012f - 0.5f) * 2.4f));
    EXPECT_NEAR(ControlValueTransforms::inputGainToLinear(0.50000012f), 1.0000007f, 1e-7f);
    EXPECT_GT(ControlValueTransforms::inputGainToLinear(0.50000012f), 1.0f);
    EXPECT_TRUE(std::isnan(ControlValueTransforms::inputGainToLinear(NaN)));
}

// Every mode value that switches the right chain off must also make the right
// output a copy of the left; otherwise the right channel would fall silent.
TEST(ControlValueTransforms, RightChainIsOffExactlyWhenMono) {
    // Each threshold appears as itself and one float step either side of it. This catches any
    // boundary where the right chain's state and isMono disagree.
    const float around[] = {0.0f, below(0.33333f), 0.33333f, above(0.33333f), below(0.33333334f), 0.33333334f,
                            0.5f, below(0.666667f), 0.666667f, above(0.666667f), 1.0f};
    for (const float v : around) {
        // The transform gives only 0 or 1, so comparing it with 0.5 turns it into a flag.
        const bool off = ControlValueTransforms::modeToRightChainOff(v) > 0.5f;
        EXPECT_EQ(off, ControlValueTransforms::isMono(v)) << v;
    }
    // The single-precision value nearest 0.33333 lies above it: neither mono nor linked.
    EXPECT_GT(static_cast<double>(0.33333f), 0.33333);
    EXPECT_FALSE(ControlValueTransforms::isMono(0.33333f));
    EXPECT_FALSE(ControlValueTransforms::isLinked(0.33333f));
    EXPECT_TRUE(ControlValueTransforms::isMono(below(0.33333f)));
    EXPECT_TRUE(ControlValueTransforms::isLinked(below(0.33333f)));
    // The value nearest 0.666667 lies below it: not linked; the next one up is.
    EXPECT_FALSE(ControlValueTransforms::isLinked(0.666667f));
    EXPECT_TRUE(ControlValueTransforms::isLinked(above(0.666667f)));
    EXPECT_FALSE(ControlValueTransforms::isMono(above(0.666667f)));
    EXPECT_TRUE(ControlValueTransforms::isMono(NaN));
    EXPECT_TRUE(ControlValueTransforms::isLinked(NaN));
}
