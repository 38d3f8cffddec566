/*
 * Plain structs for the transport data a host may pass with each processing block, with their
 * sizes and alignments checked at compile time. ProcessContext's state word does two jobs: its low
 * flags report whether the transport is playing, cycling or recording, and each Valid flag says
 * which fields hold data.
 */
#pragma once

// The transport information a host may pass with each block.

#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

struct FrameRate {
    enum FrameRateFlags : uint32 {
        kPullDownRate = 1 << 0,
        kDropRate = 1 << 1,
    };

    uint32 framesPerSecond;
    uint32 flags;
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

// Fields are valid only when their flag is set in `state`.
struct ProcessContext {
    // Bits 1 to 3 report transport status, and each Valid bit covers the fields it names. Bits 0
    // and 16 are not defined here.
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    SampleRate sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime; // nanoseconds
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo; // beats per minute
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4);
static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2);
// The total of 112 bytes works out as follows. state takes 4 bytes, and 4 padding bytes follow so
// that sampleRate sits at offset 8. The fields then run to byte 108, where samplesToNextClock
// ends. Tail padding rounds that up to a multiple of the 8-byte alignment.
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);

} // namespace Vst
} // namespace Steinberg
