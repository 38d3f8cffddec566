#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/vst3/Parameter.h"

namespace Steinberg {
namespace Vst {

// The parameters of an edit controller, in the order the host lists them
// (getParameterInfo index), with a lookup by id. Owns its parameters.
//
// Ids are unique: adding a parameter whose id is already present is refused
// (returns null, nothing added), since a host cannot tell two parameters with
// one id apart.
//
// Threading: main thread.
class ParameterContainer {
public:
    ParameterContainer();
    ~ParameterContainer();
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;

    // Takes the parameter; returns it, or null (and drops it) for a duplicate id or null.
    Parameter* addParameter(std::unique_ptr<Parameter> parameter);
    // Makes a plain Parameter from the info.
    Parameter* addParameter(const ParameterInfo& info);
    // Makes a plain Parameter; texts UTF-16, null for empty.
    Parameter* addParameter(const TChar* title, const TChar* units, int32 stepCount, ParamValue defaultNormalized,
                            int32 flags, ParamID id, UnitID unitId = kRootUnitId,
                            const TChar* shortTitle = nullptr);

    // By id, or null.
    Parameter* getParameter(ParamID id) const;
    // By listing index, or null.
    Parameter* getParameterByIndex(int32 index) const;
    int32 getParameterCount() const { return static_cast<int32>(parameters.size()); }

    void removeAll();

private:
    std::vector<std::unique_ptr<Parameter>> parameters;
    std::unordered_map<ParamID, Parameter*> byId;
};

} // namespace Vst
} // namespace Steinberg
