#pragma once

// Event lists (notes, MIDI) of a block. The product uses none; declared so
// that ProcessData is complete and the layout is right.

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// One event. The payload is a union of the event kinds (note on/off, poly
// pressure, note expression, chord, scale, legacy MIDI CC ...), the largest 24
// bytes; it is kept opaque here.
struct Event {
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type; // 0 note on ... 7 scale, 65535 legacy MIDI CC out
    union {
        uint8 bytes[24];
        int64 alignment;
    } payload;
};

static_assert(sizeof(Event) == 48 && alignof(Event) == 8);

class IEventList : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual int32 getEventCount() = 0;
    // Slot 4.
    virtual tresult getEvent(int32 index, Event& e) = 0;
    // Slot 5.
    virtual tresult addEvent(Event& e) = 0;

    static constexpr FUID iid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};
};

} // namespace Vst
} // namespace Steinberg
