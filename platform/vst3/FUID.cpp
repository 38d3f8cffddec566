/*
 * Renders an id as 32 upper-case hex digits, and streams that text rather than the raw bytes.
 */
#include "platform/vst3/FUID.h"

#include <ostream>

namespace Steinberg {

std::string FUID::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    for (char b : bytes) {
        const auto value = static_cast<unsigned char>(b);
        // The high nibble comes first: byte 0x1E gives "1E".
        text.push_back(digits[value >> 4]);
        text.push_back(digits[value & 0x0F]);
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const FUID& id) { return out << id.toString(); }

} // namespace Steinberg
