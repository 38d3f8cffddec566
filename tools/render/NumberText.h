#pragma once

#include <optional>
#include <string>

namespace quorvex::tools {

// Strict reading of numbers typed on a command line. The engine's converters
// read the leading number of a text and give 0 for none, which would turn a
// typo such as "0.5x" or "half" into a silent setting; here the whole text
// must be the number, and the conversion itself stays the engine's
// locale-independent one.
class NumberText {
public:
    // Optional sign, digits with at most one decimal point (at least one digit),
    // optional exponent. No spaces, no "nan", no "inf", no hexadecimal.
    static bool isDecimal(const std::string& text);
    // Optional sign and digits only.
    static bool isInteger(const std::string& text);

    static std::optional<double> toDouble(const std::string& text);
    // Empty for a non-integer text or one outside the int32 range.
    static std::optional<int> toInt(const std::string& text);
};

} // namespace quorvex::tools
