#pragma once

// The root of every VST3 interface.
//
// How interfaces are declared in this layer (the binary contract with hosts):
// - An interface is a class with pure virtual methods only, no data and NO
//   virtual destructor: the methods occupy the vtable slots in declaration
//   order after those of the base interface, exactly as hosts index them.
// - `this` is the hidden first argument; reference parameters travel as
//   pointers, so `T&` and `T*` are interchangeable in the binary interface.
// - Each interface carries `static constexpr FUID iid` (its interface id) and
//   `using BaseInterface = ...` naming the interface it extends in C++; the
//   queryInterface helpers (ImplementsInterfaces.h) walk that chain.
// - Interfaces that "extend" others only by queryInterface (IAudioProcessor
//   and IComponent, for instance) derive from FUnknown directly.

#include "platform/vst3/FTypes.h"
#include "platform/vst3/FUID.h"

namespace Steinberg {

class FUnknown {
public:
    // Slot 0. When the object implements the interface named by the 16-byte
    // id, writes the matching interface pointer to *obj, adds a reference and
    // returns kResultOk; otherwise writes null and returns kNoInterface.
    virtual tresult queryInterface(const TUID interfaceId, void** obj) = 0;
    // Slot 1. Adds a reference; returns the new count (informational only).
    virtual uint32 addRef() = 0;
    // Slot 2. Drops a reference; the object deletes itself at zero. Returns
    // the new count (informational only).
    virtual uint32 release() = 0;

    static constexpr FUID iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};

protected:
    // Interfaces are never copied or destroyed through an interface pointer.
    FUnknown() = default;
    FUnknown(const FUnknown&) = default;
    FUnknown& operator=(const FUnknown&) = default;
    ~FUnknown() = default;
};

} // namespace Steinberg
