#include "tools/render/NumberText.h"

#include <cctype>
#include <cmath>

#include "engine/core/Util.h"

namespace quorvex::tools {

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

bool NumberText::isDecimal(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < n && isDigit(text[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == n;
}

bool NumberText::isInteger(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (!isDigit(text[i])) return false;
    return true;
}

std::optional<double> NumberText::toDouble(const std::string& text) {
    if (!isDecimal(text)) return std::nullopt;
    const double value = qel::Util::parseDouble(text);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int> NumberText::toInt(const std::string& text) {
    if (!isInteger(text)) return std::nullopt;
    // The engine's converter clamps to the int32 range; a clamped result is
    // not the number that was typed. Every int32 is exact in a double and
    // rounding is monotone, so the double says whether the text fits.
    const double exact = qel::Util::parseDouble(text);
    if (exact > 2147483647.0 || exact < -2147483648.0) return std::nullopt;
    return qel::Util::parseInt(text);
}

} // namespace quorvex::tools
