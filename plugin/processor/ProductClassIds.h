#pragma once

#include "platform/vst3/FUID.h"

// The product's fixed identities. Hosts store them in their projects and
// plug-in caches, so they never change between releases: the processor class
// (what a host lists and instantiates), the edit controller class (which the
// processor names to the host), and the four-character id a VST2 host would
// know the product by (kept although no VST2 module is built here).

inline constexpr Steinberg::FUID ProcessorClassId{0x05BA5DFB, 0x5A1A4146, 0xA5B15CCF, 0x91FFF2A2};

inline constexpr Steinberg::FUID ControllerClassId{0x65C87E4D, 0xF2BA4B80, 0x938AB2BE, 0xBB97162C};

// 'QvxF'
inline constexpr Steinberg::int32 Vst2UniqueId = ('Q' << 24) | ('v' << 16) | ('x' << 8) | 'F';
