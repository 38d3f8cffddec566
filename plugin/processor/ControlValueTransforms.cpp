/*
 * Maps each control's normalised value to one engine property with a stateless function. The mode
 * tests share the header's thresholds, so the right chain's Off switch and the mono and linked
 * tests change over at the same value.
 */
#include "plugin/processor/ControlValueTransforms.h"

#include <cmath>

float ControlValueTransforms::inputGainToLinear(float x) {
    // Both branches give 1 at x = 0.5, so the curve has no step there; x = 1 gives 10^1.2, about
    // 15.8.
    if (x <= 0.5f) return x + x;
    return ::powf(10.0f, (x - 0.5f) * 2.4f);
}

float ControlValueTransforms::bassLiftToBypass(float x) { return 1.0f - x; }

float ControlValueTransforms::eqGainToDecibels(float x) {
    return static_cast<float>(static_cast<double>(x) * 20.0 - 10.0);
}

float ControlValueTransforms::volumeToGain(float x) { return x + x; }

float ControlValueTransforms::mixToDryFader(float x) { return 1.0f - x; }

float ControlValueTransforms::modeToRightChainOff(float x) {
    return static_cast<double>(x) < MonoThreshold ? 1.0f : 0.0f;
}

float ControlValueTransforms::classicPopToHighFrequency(float x) { return x < 0.5f ? 7000.0f : 3000.0f; }

bool ControlValueTransforms::isMono(float modeValue) {
    const double v = modeValue;
    return std::isnan(v) || v < MonoThreshold;
}

bool ControlValueTransforms::isLinked(float modeValue) {
    const double v = modeValue;
    return std::isnan(v) || v < MonoThreshold || v > LinkedStereoThreshold;
}

