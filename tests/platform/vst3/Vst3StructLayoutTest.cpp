// The plain structs crossing the VST3 interface must have the exact sizes,
// alignments and field offsets Linux x86_64 hosts use (natural alignment, no
// packing). Written out field by field from the published layout tables.

#include <cstddef>

#include <gtest/gtest.h>

#include "platform/vst3/IAudioProcessor.h"
#include "platform/vst3/IComponent.h"
#include "platform/vst3/IEditController.h"
#include "platform/vst3/IEventList.h"
#include "platform/vst3/IPlugView.h"
#include "platform/vst3/IPluginFactory3.h"
#include "platform/vst3/IProcessContextRequirements.h"
#include "platform/vst3/IUnitInfo.h"
#include "platform/vst3/ProcessContext.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Checks a field's byte offset. The message names the type and field, so a failed static_assert
// points straight at the misplaced member.
#define QVX_FIELD_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "::" #field)
// Size and alignment are checked in one assertion. The alignment check catches a change of the
// largest member type even when the size happens to match.
#define QVX_SIZE_ALIGN(type, size, align) \
    static_assert(sizeof(type) == (size) && alignof(type) == (align), #type " size/alignment")

// vendor takes 64 bytes, url 256 and email 128. flags then ends at 448 + 4 = 452. Alignment 4
// comes from flags, since the rest are byte arrays.
QVX_SIZE_ALIGN(PFactoryInfo, 452, 4);
QVX_FIELD_AT(PFactoryInfo, vendor, 0);
QVX_FIELD_AT(PFactoryInfo, url, 64);
QVX_FIELD_AT(PFactoryInfo, email, 320);
QVX_FIELD_AT(PFactoryInfo, flags, 448);

// cid takes 16 bytes, cardinality 4, category 32 and name 64, for 16+4+32+64 = 116.
QVX_SIZE_ALIGN(PClassInfo, 116, 4);
QVX_FIELD_AT(PClassInfo, cid, 0);
QVX_FIELD_AT(PClassInfo, cardinality, 16);
QVX_FIELD_AT(PClassInfo, category, 20);
QVX_FIELD_AT(PClassInfo, name, 52);

// The first 116 bytes match PClassInfo. Then come classFlags (4), subCategories (128), and vendor,
// version and sdkVersion at 64 each, ending at 376 + 64 = 440.
QVX_SIZE_ALIGN(PClassInfo2, 440, 4);
QVX_FIELD_AT(PClassInfo2, cid, 0);
QVX_FIELD_AT(PClassInfo2, cardinality, 16);
QVX_FIELD_AT(PClassInfo2, category, 20);
QVX_FIELD_AT(PClassInfo2, name, 52);
QVX_FIELD_AT(PClassInfo2, classFlags, 116);
QVX_FIELD_AT(PClassInfo2, subCategories, 120);
QVX_FIELD_AT(PClassInfo2, vendor, 248);
QVX_FIELD_AT(PClassInfo2, version, 312);
QVX_FIELD_AT(PClassInfo2, sdkVersion, 376);

// The layout matches PClassInfo2 except that name takes 128 bytes (52 to 180) instead of 64.
// vendor, version and sdkVersion also take 128 each, ending at 568 + 128 = 696.
QVX_SIZE_ALIGN(PClassInfoW, 696, 4);
QVX_FIELD_AT(PClassInfoW, cid, 0);
QVX_FIELD_AT(PClassInfoW, cardinality, 16);
QVX_FIELD_AT(PClassInfoW, category, 20);
QVX_FIELD_AT(PClassInfoW, name, 52);
QVX_FIELD_AT(PClassInfoW, classFlags, 180);
QVX_FIELD_AT(PClassInfoW, subCategories, 184);
QVX_FIELD_AT(PClassInfoW, vendor, 312);
QVX_FIELD_AT(PClassInfoW, version, 440);
QVX_FIELD_AT(PClassInfoW, sdkVersion, 568);

// name runs from 12 to 268, the 256 bytes of a String128, and is followed by two 4-byte fields.
QVX_SIZE_ALIGN(BusInfo, 276, 4);
QVX_FIELD_AT(BusInfo, mediaType, 0);
QVX_FIELD_AT(BusInfo, direction, 4);
QVX_FIELD_AT(BusInfo, channelCount, 8);
QVX_FIELD_AT(BusInfo, name, 12);
QVX_FIELD_AT(BusInfo, busType, 268);
QVX_FIELD_AT(BusInfo, flags, 272);

QVX_SIZE_ALIGN(RoutingInfo, 12, 4);
QVX_FIELD_AT(RoutingInfo, mediaType, 0);
QVX_FIELD_AT(RoutingInfo, busIndex, 4);
QVX_FIELD_AT(RoutingInfo, channel, 8);

// Three String128 fields follow id at 4, 260 and 516. The 8-byte defaultNormalizedValue lands at
// 776, a multiple of 8, and gives the struct alignment 8.
QVX_SIZE_ALIGN(ParameterInfo, 792, 8);
QVX_FIELD_AT(ParameterInfo, id, 0);
QVX_FIELD_AT(ParameterInfo, title, 4);
QVX_FIELD_AT(ParameterInfo, shortTitle, 260);
QVX_FIELD_AT(ParameterInfo, units, 516);
QVX_FIELD_AT(ParameterInfo, stepCount, 772);
QVX_FIELD_AT(ParameterInfo, defaultNormalizedValue, 776);
QVX_FIELD_AT(ParameterInfo, unitId, 784);
QVX_FIELD_AT(ParameterInfo, flags, 788);

// maxSamplesPerBlock ends at 12. Four bytes of padding put the 8-byte sampleRate at 16.
QVX_SIZE_ALIGN(ProcessSetup, 24, 8);
QVX_FIELD_AT(ProcessSetup, processMode, 0);
QVX_FIELD_AT(ProcessSetup, symbolicSampleSize, 4);
QVX_FIELD_AT(ProcessSetup, maxSamplesPerBlock, 8);
QVX_FIELD_AT(ProcessSetup, sampleRate, 16);

// Four bytes of padding follow numChannels before the 8-byte silenceFlags. channelBuffers32 and
// channelBuffers64 share offset 16, so they overlay one pointer.
QVX_SIZE_ALIGN(AudioBusBuffers, 24, 8);
QVX_FIELD_AT(AudioBusBuffers, numChannels, 0);
QVX_FIELD_AT(AudioBusBuffers, silenceFlags, 8);
QVX_FIELD_AT(AudioBusBuffers, channelBuffers32, 16);
QVX_FIELD_AT(AudioBusBuffers, channelBuffers64, 16);

// numOutputs ends at 20, and padding moves the first pointer to 24. Eight pointers then follow at
// 8-byte steps up to 72 + 8 = 80.
QVX_SIZE_ALIGN(ProcessData, 80, 8);
QVX_FIELD_AT(ProcessData, processMode, 0);
QVX_FIELD_AT(ProcessData, symbolicSampleSize, 4);
QVX_FIELD_AT(ProcessData, numSamples, 8);
QVX_FIELD_AT(ProcessData, numInputs, 12);
QVX_FIELD_AT(ProcessData, numOutputs, 16);
QVX_FIELD_AT(ProcessData, inputs, 24);
QVX_FIELD_AT(ProcessData, outputs, 32);
QVX_FIELD_AT(ProcessData, inputParameterChanges, 40);
QVX_FIELD_AT(ProcessData, outputParameterChanges, 48);
QVX_FIELD_AT(ProcessData, inputEvents, 56);
QVX_FIELD_AT(ProcessData, outputEvents, 64);
QVX_FIELD_AT(ProcessData, processContext, 72);

QVX_SIZE_ALIGN(FrameRate, 8, 4);
QVX_FIELD_AT(FrameRate, framesPerSecond, 0);
QVX_FIELD_AT(FrameRate, flags, 4);

// Two one-byte notes are followed by a two-byte mask. That mask sets the alignment to 2 and the
// size to 4.
QVX_SIZE_ALIGN(Chord, 4, 2);
QVX_FIELD_AT(Chord, keyNote, 0);
QVX_FIELD_AT(Chord, rootNote, 1);
QVX_FIELD_AT(Chord, chordMask, 2);

// state is 4 bytes, padded so that sampleRate sits at 8. chord (4 bytes) fits at 88, between the
// 4-byte fields at 84 and 92. frameRate (8 bytes, alignment 4) sits at 96, and samplesToNextClock
// ends at 108, which is padded to 112.
QVX_SIZE_ALIGN(ProcessContext, 112, 8);
QVX_FIELD_AT(ProcessContext, state, 0);
QVX_FIELD_AT(ProcessContext, sampleRate, 8);
QVX_FIELD_AT(ProcessContext, projectTimeSamples, 16);
QVX_FIELD_AT(ProcessContext, systemTime, 24);
QVX_FIELD_AT(ProcessContext, continousTimeSamples, 32);
QVX_FIELD_AT(ProcessContext, projectTimeMusic, 40);
QVX_FIELD_AT(ProcessContext, barPositionMusic, 48);
QVX_FIELD_AT(ProcessContext, cycleStartMusic, 56);
QVX_FIELD_AT(ProcessContext, cycleEndMusic, 64);
QVX_FIELD_AT(ProcessContext, tempo, 72);
QVX_FIELD_AT(ProcessContext, timeSigNumerator, 80);
QVX_FIELD_AT(ProcessContext, timeSigDenominator, 84);
QVX_FIELD_AT(ProcessContext, chord, 88);
QVX_FIELD_AT(ProcessContext, smpteOffsetSubframes, 92);
QVX_FIELD_AT(ProcessContext, frameRate, 96);
QVX_FIELD_AT(ProcessContext, samplesToNextClock, 104);

QVX_SIZE_ALIGN(ViewRect, 16, 4);
QVX_FIELD_AT(ViewRect, left, 0);
QVX_FIELD_AT(ViewRect, top, 4);
QVX_FIELD_AT(ViewRect, right, 8);
QVX_FIELD_AT(ViewRect, bottom, 12);

QVX_SIZE_ALIGN(UnitInfo, 268, 4);
QVX_FIELD_AT(UnitInfo, id, 0);
QVX_FIELD_AT(UnitInfo, parentUnitId, 4);
QVX_FIELD_AT(UnitInfo, name, 8);
QVX_FIELD_AT(UnitInfo, programListId, 264);

QVX_SIZE_ALIGN(ProgramListInfo, 264, 4);
QVX_FIELD_AT(ProgramListInfo, id, 0);
QVX_FIELD_AT(ProgramListInfo, name, 4);
QVX_FIELD_AT(ProgramListInfo, programCount, 260);

// flags and type are two bytes each (16 and 18). Padding from 20 to 24 precedes the payload, which
// takes the remaining 24 bytes up to 48.
QVX_SIZE_ALIGN(Event, 48, 8);
QVX_FIELD_AT(Event, busIndex, 0);
QVX_FIELD_AT(Event, sampleOffset, 4);
QVX_FIELD_AT(Event, ppqPosition, 8);
QVX_FIELD_AT(Event, flags, 16);
QVX_FIELD_AT(Event, type, 18);
QVX_FIELD_AT(Event, payload, 24);

#undef QVX_FIELD_AT
#undef QVX_SIZE_ALIGN

// Scalar types of the interface.
static_assert(sizeof(TUID) == 16 && sizeof(String128) == 256);
// These are the widths the layouts above rely on. For example, ParamValue is the 8-byte type that
// forces ParameterInfo's padding.
static_assert(sizeof(ParamID) == 4 && sizeof(ParamValue) == 8 && sizeof(SpeakerArrangement) == 8);
static_assert(sizeof(TSamples) == 8 && sizeof(CtrlNumber) == 2 && sizeof(KnobMode) == 4);

// Constants whose numeric values hosts compare against.
static_assert(kNoInterface == -1 && kResultOk == 0 && kResultTrue == 0 && kResultFalse == 1);
// These are the tresult codes a plug-in returns and hosts test numerically. kResultOk and
// kResultTrue share 0.
static_assert(kInvalidArgument == 2 && kNotImplemented == 3 && kInternalError == 4 && kNotInitialized == 5 &&
              kOutOfMemory == 6);
static_assert(ParameterInfo::kCanAutomate == 1 && ParameterInfo::kIsReadOnly == 2 &&
              ParameterInfo::kIsHidden == 0x10 && ParameterInfo::kIsProgramChange == 0x8000 &&
              ParameterInfo::kIsBypass == 0x10000);
static_assert(PFactoryInfo::kUnicode == 16 && PClassInfo::kManyInstances == 0x7FFFFFFF && kDistributable == 1);
static_assert(SpeakerArr::kStereo == 0x3 && SpeakerArr::kMono == 0x80000 && kSpeakerM == (1ull << 19));
static_assert(kLatencyChanged == 8 && kParamValuesChanged == 4 && kParamIDMappingChanged == 0x800);
// kNoParamId and kInfiniteTail share the all-ones 32-bit value.
static_assert(kLinearMode == 2 && kNoParamId == 0xFFFFFFFFu && kInfiniteTail == 0xFFFFFFFFu);
static_assert(ProcessContext::kContTimeValid == 0x20000 && ProcessContext::kChordValid == 0x40000);
static_assert(IProcessContextRequirements::kNeedTransportState == 0x400);

// The channel count is the number of set bits. For example, 0x5 has bits 0 and 2, giving 2; 0x3F
// gives 6; kMono is the single bit 1 << 19, giving 1.
TEST(Vst3StructLayout, SpeakerChannelCountsAreBitCounts) {
    struct Case {
        SpeakerArrangement arrangement;
        int32 channels;
    } const cases[] = {
        {SpeakerArr::kEmpty, 0}, {SpeakerArr::kMono, 1}, {0x1, 1}, {SpeakerArr::kStereo, 2}, {0x5, 2}, {0x3F, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeakerArr::getChannelCount(c.arrangement), c.channels) << std::hex << c.arrangement;
}

// These strings are compared exactly, including case and spaces.
TEST(Vst3StructLayout, CategoryStringsAreExact) {
    EXPECT_STREQ(kVstAudioEffectClass, "Audio Module Class");
    EXPECT_STREQ(kVstComponentControllerClass, "Component Controller Class");
    EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");
    EXPECT_STREQ(ViewType::kEditor, "editor");
}

} // namespace
