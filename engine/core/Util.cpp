/*
 * Converts description text to numbers, and numbers to text, whatever the process locale is.
 * parseDouble and parseInt call the C library's `_l` functions with a C locale created once.
 * stringTo* and toString go through streams imbued with the classic locale. The three split
 * functions and countPieces share one scanner, forEachPiece, so a count always equals the number
 * of values a split would store.
 */
#include "engine/core/Util.h"

#include <climits>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <locale>
#include <sstream>

namespace qel {

namespace {

// A C locale of our own, so that a host running under a decimal-comma locale
// still reads "0.485" as 0.485.
locale_t cLocale() {
    // Created on the first call and kept for the rest of the process; function-local static
    // initialisation is thread-safe.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Calls piece(start, length) for every non-empty piece between separators.
template <typename Piece>
void forEachPiece(const std::string& text, const std::string& separators, Piece&& piece) {
    std::string::size_type start = 0;
    // `<=` lets the last piece run to the end of the text. Tracing "1,,2" with ",": pieces (0,1)
    // and (3,1); the empty piece at 2 is skipped; start then reaches 5 and the loop ends. Empty
    // text yields no piece, and empty separators make the whole text one piece.
    while (start <= text.size()) {
        std::string::size_type end =
            separators.empty() ? std::string::npos : text.find_first_of(separators, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) piece(start, end - start);
        // Steps past the separator. When end is text.size(), start goes past the end and the loop
        // stops.
        start = end + 1;
    }
}

template <typename T>
void split(const std::string& text, const std::string& separators, std::vector<T>& out,
           const std::function<T(const std::string&)>& convert) {
    // Clearing first means the vector holds only this text's pieces, and is empty when there are
    // none.
    out.clear();
    forEachPiece(text, separators, [&](std::string::size_type start, std::string::size_type length) {
        out.push_back(convert(text.substr(start, length)));
    });
}

template <typename T>
T extract(const std::string& text) {
    std::istringstream stream(text);
    // The classic locale fixes the decimal point as '.' and disables digit grouping, whatever the
    // global C++ locale is.
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    // On overflow formatted extraction stores the nearest limit; with no number at all it stores 0.
    return value;
}

template <typename T>
std::string write(T value) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

} // namespace

namespace Util {

double parseDouble(const std::string& text) {
    return strtod_l(text.c_str(), nullptr, cLocale());
}

int32_t parseInt(const std::string& text) { return parseInt(text.c_str()); }

int32_t parseInt(const char* text) {
    // strtoll_l saturates at the long long limits on overflow. The clamp below then narrows to
    // int32, so "3000000000" gives INT32_MAX.
    long long value = strtoll_l(text, nullptr, 10, cLocale());
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

const std::function<float(const std::string&)> floatConverter = [](const std::string& text) {
    return static_cast<float>(parseDouble(text));
};
const std::function<int32_t(const std::string&)> intConverter = [](const std::string& text) {
    return parseInt(text);
};
const std::function<bool(const std::string&)> boolConverter = [](const std::string& text) {
    // The comparison is exact: "True" or " true" gives false.
    return text == "true";
};
const std::function<std::string(const std::string&)> stringConverter = [](const std::string& text) {
    return text;
};

void splitToFloats(const std::string& text, const std::string& separators,
                   const std::shared_ptr<std::vector<float>>& out) {
    // `out` is dereferenced, so callers must pass a non-null pointer.
    split<float>(text, separators, *out, floatConverter);
}

void splitToInts(const std::string& text, const std::string& separators,
                 const std::shared_ptr<std::vector<int32_t>>& out) {
    split<int32_t>(text, separators, *out, intConverter);
}

void splitToStrings(const std::string& text, const std::string& separators,
                    const std::shared_ptr<std::vector<std::string>>& out) {
    split<std::string>(text, separators, *out, stringConverter);
}

size_t countPieces(const std::string& text, const std::string& separators) {
    size_t count = 0;
    forEachPiece(text, separators, [&](std::string::size_type, std::string::size_type) { ++count; });
    return count;
}

int32_t stringToInt(const std::string& text) { return extract<int32_t>(text); }
double stringToDouble(const std::string& text) { return extract<double>(text); }
float stringToFloat(const std::string& text) { return extract<float>(text); }

} // namespace Util

// Default stream formatting gives six significant digits: 0.1234567f becomes "0.123457" and 1e7
// becomes "1e+07".
std::string toString(short value) { return write(value); }
std::string toString(unsigned short value) { return write(value); }
std::string toString(int value) { return write(value); }
std::string toString(long value) { return write(value); }
std::string toString(long long value) { return write(value); }
std::string toString(unsigned long value) { return write(value); }
std::string toString(unsigned long long value) { return write(value); }
std::string toString(unsigned int value) { return write(value); }
std::string toString(float value) { return write(value); }
std::string toString(double value) { return write(value); }

} // namespace qel
