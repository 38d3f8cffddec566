#pragma once

// One host parameter of an edit controller: its description and its value.

#include <string_view>

#include "platform/vst3/IEditController.h"

namespace Steinberg {
namespace Vst {

// A parameter: the ParameterInfo the host lists plus the current normalised
// value (0..1, starting at the default). Subclass it for other text
// conversions or plain-value ranges (toPlain/toNormalized are the identity here).
//
// Default text conversion: with stepCount 1 the value reads "On" above 0.5
// and "Off" otherwise; any other parameter shows the normalised value with
// `precision` decimals (4 unless changed), always with a '.' whatever the
// process locale. fromString accepts such a number (leading/trailing blanks
// allowed) and, with stepCount 1, "On"/"Off"; it refuses other text and
// non-finite numbers.
//
// Threading: main thread (the edit controller's thread).
class Parameter {
public:
    explicit Parameter(const ParameterInfo& info);
    // title/units/shortTitle: UTF-16 texts (cut to 127 units); null for empty.
    Parameter(const TChar* title, ParamID id, const TChar* units = nullptr, ParamValue defaultNormalized = 0.0,
              int32 stepCount = 0, int32 flags = ParameterInfo::kCanAutomate, UnitID unitId = kRootUnitId,
              const TChar* shortTitle = nullptr);
    virtual ~Parameter();
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    const ParameterInfo& getInfo() const { return info; }
    ParameterInfo& getInfo() { return info; }
    ParamID getId() const { return info.id; }
    UnitID getUnitID() const { return info.unitId; }
    void setUnitID(UnitID unitId) { info.unitId = unitId; }

    ParamValue getNormalized() const { return valueNormalized; }
    // Clamps to 0..1 and stores. A value that is not a number is refused
    // (nothing changes, false). Returns true when the stored value changed.
    virtual bool setNormalized(ParamValue value);

    virtual void toString(ParamValue valueNormalized, String128 string) const;
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    virtual ParamValue toPlain(ParamValue valueNormalized) const;
    virtual ParamValue toNormalized(ParamValue plainValue) const;

    int32 getPrecision() const { return precision; }
    void setPrecision(int32 digits) { precision = digits < 0 ? 0 : (digits > 16 ? 16 : digits); }

private:
    ParameterInfo info;
    ParamValue valueNormalized;
    int32 precision = 4;
};

} // namespace Vst
} // namespace Steinberg
