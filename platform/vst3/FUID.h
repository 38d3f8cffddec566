#pragma once

// 16-byte class and interface ids in the byte order of Linux hosts.

#include <cstring>
#include <iosfwd>
#include <string>

#include "platform/vst3/FTypes.h"

namespace Steinberg {

// A class or interface id, written as four 32-bit words l1..l4 (the form in
// which ids are usually published, e.g. 0xE831FF31, 0xF2D54301, 0x928EBBEE,
// 0x25697802 for IComponent). On Linux each word is stored big-endian, in
// order, so the bytes are the 32 hex digits read left to right. (Windows
// hosts use a different, COM-compatible order; this layer is Linux only.)
//
// Usable in constant expressions; converts implicitly to the `const char*`
// that interface calls taking a TUID expect:
//     static constexpr FUID iid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
//     unknown->queryInterface(IComponent::iid, &obj);
class FUID {
public:
    constexpr FUID() : bytes{} {}
    constexpr FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
        : bytes{byteOf(l1, 24), byteOf(l1, 16), byteOf(l1, 8), byteOf(l1, 0),
                byteOf(l2, 24), byteOf(l2, 16), byteOf(l2, 8), byteOf(l2, 0),
                byteOf(l3, 24), byteOf(l3, 16), byteOf(l3, 8), byteOf(l3, 0),
                byteOf(l4, 24), byteOf(l4, 16), byteOf(l4, 8), byteOf(l4, 0)} {}

    // Copies the 16 bytes a host handed over; null gives the all-zero id.
    static FUID fromTUID(const char* tuid) {
        FUID id;
        if (tuid != nullptr)
            std::memcpy(id.bytes, tuid, sizeof(id.bytes));
        return id;
    }

    constexpr const char* data() const { return bytes; }
    constexpr operator const char*() const { return bytes; }

    // Writes the 16 bytes into a host's TUID buffer.
    void toTUID(char* out) const { std::memcpy(out, bytes, sizeof(bytes)); }

    // True unless all 16 bytes are zero.
    bool isValid() const {
        for (char b : bytes)
            if (b != 0)
                return true;
        return false;
    }

    // 32 upper-case hex digits of the bytes in order: the form hosts show and
    // cache as the plug-in's class id (e.g. "E831FF31F2D54301928EBBEE25697802").
    std::string toString() const;

    // Compares 16 raw bytes; a null pointer equals nothing.
    static bool equal(const char* a, const char* b) {
        return a != nullptr && b != nullptr && std::memcmp(a, b, 16) == 0;
    }

    friend bool operator==(const FUID& a, const FUID& b) { return equal(a.bytes, b.bytes); }

    // As toString() does. Without it a stream takes the implicit const char*
    // and reads past the 16 bytes, which hold no terminating zero.
    friend std::ostream& operator<<(std::ostream& out, const FUID& id);

private:
    static constexpr char byteOf(uint32 word, int shift) {
        return static_cast<char>(static_cast<unsigned char>((word >> shift) & 0xFFu));
    }

    char bytes[16];
};

static_assert(sizeof(FUID) == 16);

} // namespace Steinberg
