#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// Conversions from description text to values. All of them read numbers the
// way the C locale does, whatever locale the host process runs under.
namespace Util {

// atof: leading white space skipped, longest number prefix, 0 for none.
extern const std::function<float(const std::string&)> floatConverter;
// atoi: leading white space, optional sign, digits; 0 for none; clamped to int32.
extern const std::function<int32_t(const std::string&)> intConverter;
// True only for the exact text "true".
extern const std::function<bool(const std::string&)> boolConverter;
extern const std::function<std::string(const std::string&)> stringConverter;

// Cut text at every character of separators, drop empty pieces, convert the rest.
void splitToFloats(const std::string& text, const std::string& separators,
                   const std::shared_ptr<std::vector<float>>& out);
void splitToInts(const std::string& text, const std::string& separators,
                 const std::shared_ptr<std::vector<int32_t>>& out);
void splitToStrings(const std::string& text, const std::string& separators,
                    const std::shared_ptr<std::vector<std::string>>& out);
// How many pieces the splits above give, without converting any: a count
// from a description can be refused before anything is sized for it.
size_t countPieces(const std::string& text, const std::string& separators);

// Formatted stream extraction: longest valid prefix, 0 for none; int32 clamps.
int32_t stringToInt(const std::string& text);
double stringToDouble(const std::string& text);
float stringToFloat(const std::string& text);

// The C library's atof and atoi, independent of the process locale.
double parseDouble(const std::string& text);
int32_t parseInt(const std::string& text);
int32_t parseInt(const char* text);

} // namespace Util

// Number to text for messages: default stream formatting (six significant digits).
std::string toString(short value);
std::string toString(unsigned short value);
std::string toString(int value);
std::string toString(long value);
std::string toString(long long value);
std::string toString(unsigned long value);
std::string toString(unsigned long long value);
std::string toString(unsigned int value);
std::string toString(float value);
std::string toString(double value);

} // namespace qel
