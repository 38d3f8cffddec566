#pragma once

// The product's value transforms: each turns a control's normalised value
// (0 to 1) into the value of one engine property. Pure functions of their
// argument, single precision unless noted.
//
// Threading: any thread; they run under the owning control's lock.
class ControlValueTransforms {
public:
    // Below this mode value the right chain is off, the right output copies
    // the left and the channels are linked. One constant for all three, so
    // that no mode value can switch the right chain off without making the
    // right output a copy of the left (which would leave it silent).
    static constexpr double MonoThreshold = 0.33333;
    // Above this mode value the channels are linked in stereo. The editor
    // reads the switch through isLinked too, so screen and sound agree.
    static constexpr double LinkedStereoThreshold = 0.666667;

    // x <= 0.5: x + x; otherwise 10^((x - 0.5) * 2.4) (NaN takes this branch).
    static float inputGainToLinear(float x);
    // The bass-lift graph's Bypass switch: 1 - x.
    static float bassLiftToBypass(float x);
    // Equaliser band gain in dB, -10 to +10 (formed in double).
    static float eqGainToDecibels(float x);
    // Output volume: 0 to 2, 1 at 0.5.
    static float volumeToGain(float x);
    // The dry fader of the mixer: 1 - x (the wet fader takes x itself).
    static float mixToDryFader(float x);
    // The Off switches of the right chain: 1 below MonoThreshold, else 0 (NaN: 0).
    static float modeToRightChainOff(float x);
    // Treble shelf frequency: 7000 Hz below 0.5, otherwise (NaN too) 3000 Hz.
    static float classicPopToHighFrequency(float x);

    // Mode positions as the stereo-link logic reads them (NaN is both).
    static bool isMono(float modeValue);
    static bool isLinked(float modeValue);
};

