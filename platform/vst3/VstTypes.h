#pragma once

// Types, enumerations and constants of the VST3 audio interfaces
// (namespace Steinberg::Vst). Structs live beside the interface that uses them.

#include "platform/vst3/FTypes.h"

namespace Steinberg {
namespace Vst {

using TChar = char16;
// A fixed 128-unit UTF-16 text (256 bytes); as a parameter a TChar*.
// Titles, units and names crossing the interface are NUL-terminated String128s.
using String128 = TChar[128];
using CString = const char8*;

using ParamID = uint32;
using ParamValue = double; // normalised 0..1 unless stated otherwise
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using Sample32 = float;
using Sample64 = double;

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using CtrlNumber = int16;

using SpeakerArrangement = uint64; // one bit per speaker; see SpeakerArrangement.h
using Speaker = uint64;

enum MediaTypes : MediaType {
    kAudio = 0,
    kEvent = 1,
    kNumMediaTypes = 2,
};

enum BusDirections : BusDirection {
    kInput = 0,
    kOutput = 1,
};

// Main buses are listed before auxiliary buses.
enum BusTypes : BusType {
    kMain = 0,
    kAux = 1,
};

enum IoModes : IoMode {
    kSimple = 0,
    kAdvanced = 1,
    kOfflineProcessing = 2,
};

enum ProcessModes : int32 {
    kRealtime = 0,
    kPrefetch = 1,
    kOffline = 2,
};

enum SymbolicSampleSizes : int32 {
    kSample32 = 0,
    kSample64 = 1,
};

// IEditController2::setKnobMode.
enum KnobModes : KnobMode {
    kCircularMode = 0,
    kRelativCircularMode = 1,
    kLinearMode = 2,
};

// IComponentHandler::restartComponent flags.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11,
};

// PClassInfo2::classFlags of a processor class.
enum ComponentFlags : uint32 {
    // Processor and controller may run in different places (no shared memory).
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

// Units (IUnitInfo).
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;

inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;

// IAudioProcessor::getTailSamples.
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// PClassInfo::category of the two classes a VST3 module offers. Hosts list a
// class only when its category is exactly kVstAudioEffectClass.
inline constexpr CString kVstAudioEffectClass = "Audio Module Class";
inline constexpr CString kVstComponentControllerClass = "Component Controller Class";

// Sub-category texts for PClassInfo2::subCategories (joined by '|').
namespace PlugType {
inline constexpr CString kFx = "Fx";
inline constexpr CString kFxDistortion = "Fx|Distortion";
inline constexpr CString kFxDynamics = "Fx|Dynamics";
inline constexpr CString kFxEQ = "Fx|EQ";
inline constexpr CString kFxFilter = "Fx|Filter";
inline constexpr CString kInstrument = "Instrument";
inline constexpr CString kMono = "Mono";
inline constexpr CString kStereo = "Stereo";
} // namespace PlugType

// IEditController::createView name of the main editor.
namespace ViewType {
inline constexpr CString kEditor = "editor";
} // namespace ViewType

} // namespace Vst
} // namespace Steinberg
