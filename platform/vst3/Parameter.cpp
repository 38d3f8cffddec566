/*
 * Keeps a parameter's ParameterInfo together with its current normalised value, which stays within
 * 0..1. Both constructors clean the default in the same way: NaN becomes 0 and any other value is
 * clamped. The value then starts at that default. setNormalized reports whether the stored value
 * actually changed. toString and fromString go through the virtual toPlain and toNormalized, so a
 * subclass that changes the plain range gets matching text in both directions. Numbers are written
 * and read with std::to_chars and std::from_chars, which ignore the process locale.
 */
#include "platform/vst3/Parameter.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/vst3/StringConvert.h"

namespace Steinberg {
namespace Vst {

namespace {

void copyTitle(const TChar* text, String128 out) {
    StringConvert::copy(StringConvert::view(text, 128), out, 128);
}

// NaN falls through both comparisons unchanged, which is why every caller tests isnan first. For
// example, 1.7 gives 1.0 and -0.2 gives 0.0.
ParamValue clampNormalized(ParamValue value) { return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

Parameter::Parameter(const ParameterInfo& info) : info(info) {
    // The member was copied whole from info; only its default is then replaced. A default of 1.5
    // is stored as 1.0, and NaN is stored as 0.0.
    this->info.defaultNormalizedValue =
        std::isnan(info.defaultNormalizedValue) ? 0.0 : clampNormalized(info.defaultNormalizedValue);
    valueNormalized = this->info.defaultNormalizedValue;
}

Parameter::Parameter(const TChar* title, ParamID id, const TChar* units, ParamValue defaultNormalized,
                     int32 stepCount, int32 flags, UnitID unitId, const TChar* shortTitle)
    : info{} {
    info.id = id;
    copyTitle(title, info.title);
    copyTitle(shortTitle, info.shortTitle);
    copyTitle(units, info.units);
    info.stepCount = stepCount;
    info.defaultNormalizedValue = std::isnan(defaultNormalized) ? 0.0 : clampNormalized(defaultNormalized);
    info.unitId = unitId;
    info.flags = flags;
    valueNormalized = info.defaultNormalizedValue;
}

Parameter::~Parameter() = default;

bool Parameter::setNormalized(ParamValue value) {
    if (std::isnan(value))
        return false;
    const ParamValue clamped = clampNormalized(value);
    // The comparison is exact and is made after clamping. Setting 0.5 twice returns true and then
    // false. Setting 2.0 while the value is already 1.0 returns false.
    if (clamped == valueNormalized)
        return false;
    valueNormalized = clamped;
    return true;
}

void Parameter::toString(ParamValue normalized, String128 string) const {
    if (string == nullptr)
        return;
    // The test is strictly above 0.5, so a value of exactly 0.5 reads "Off".
    if (info.stepCount == 1) {
        StringConvert::copy(normalized > 0.5 ? std::u16string_view(u"On") : std::u16string_view(u"Off"), string,
                            128);
        return;
    }
    char buffer[64];
    // Fixed format with `precision` decimals: 0.25 at precision 4 gives "0.2500". If a plain value
    // needs more than the 64-byte buffer, to_chars reports an error and the length becomes 0, so
    // an empty text is written.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), toPlain(normalized),
                                      std::chars_format::fixed, precision);
    const std::size_t length = result.ec == std::errc{} ? static_cast<std::size_t>(result.ptr - buffer) : 0;
    StringConvert::copyUtf8(std::string_view(buffer, length), string, 128);
}

bool Parameter::fromString(const TChar* string, ParamValue& normalized) const {
    if (string == nullptr)
        return false;
    const std::string text = StringConvert::toUtf8(StringConvert::view(string, 128));
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    const std::string_view trimmed(text.data() + begin, end - begin);
    // "On" and "Off" are matched exactly, case included, after trimming. Any other text falls
    // through to the number parse, so "1" is also accepted for a switch.
    if (info.stepCount == 1) {
        if (trimmed == "On") {
            normalized = 1.0;
            return true;
        }
        if (trimmed == "Off") {
            normalized = 0.0;
            return true;
        }
    }
    std::string_view digits = trimmed;
    // std::from_chars does not accept a leading '+', so one is stripped here. A '-' is left for
    // the parser, and " +0.25 " yields 0.25.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double plain = 0.0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), plain);
    // Refuses empty text and partial parses ("0.5x" stops before the end). It also refuses "inf"
    // and "nan", which from_chars accepts. The result is not clamped here; "2" gives 2.0 until
    // setNormalized clamps it.
    if (result.ec != std::errc{} || result.ptr != digits.data() + digits.size() || !std::isfinite(plain))
        return false;
    normalized = toNormalized(plain);
    return true;
}

// The identity means plain and normalised are the same number here. A subclass overriding one of
// these two should override the other so that text round-trips.
ParamValue Parameter::toPlain(ParamValue normalized) const { return normalized; }

ParamValue Parameter::toNormalized(ParamValue plain) const { return plain; }

} // namespace Vst
} // namespace Steinberg
