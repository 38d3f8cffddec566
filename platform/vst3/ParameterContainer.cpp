/*
 * Owns parameters in a vector that fixes their listing order, and indexes the same objects by id
 * in a map of raw pointers. The two containers must stay in step: every listed parameter has
 * exactly one map entry, and every map entry points into the vector. addParameter and removeAll
 * keep this rule.
 */
#include "platform/vst3/ParameterContainer.h"

namespace Steinberg {
namespace Vst {

ParameterContainer::ParameterContainer() = default;

ParameterContainer::~ParameterContainer() = default;

Parameter* ParameterContainer::addParameter(std::unique_ptr<Parameter> parameter) {
    // The duplicate check comes before the move, so a refused parameter is destroyed when the
    // argument goes out of scope.
    if (!parameter || byId.count(parameter->getId()) != 0)
        return nullptr;
    Parameter* raw = parameter.get();
    parameters.push_back(std::move(parameter));
    // If the map insertion throws, the vector entry is popped, destroying the parameter. This
    // leaves no listed parameter without an id entry.
    try {
        byId.emplace(raw->getId(), raw);
    } catch (...) {
        parameters.pop_back();
        throw;
    }
    return raw;
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info) {
    return addParameter(std::make_unique<Parameter>(info));
}

Parameter* ParameterContainer::addParameter(const TChar* title, const TChar* units, int32 stepCount,
                                            ParamValue defaultNormalized, int32 flags, ParamID id, UnitID unitId,
                                            const TChar* shortTitle) {
    return addParameter(
        std::make_unique<Parameter>(title, id, units, defaultNormalized, stepCount, flags, unitId, shortTitle));
}

Parameter* ParameterContainer::getParameter(ParamID id) const {
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const {
    if (index < 0 || index >= getParameterCount())
        return nullptr;
    return parameters[static_cast<std::size_t>(index)].get();
}

void ParameterContainer::removeAll() {
    // The map is cleared first, so it never holds pointers to parameters already destroyed.
    byId.clear();
    parameters.clear();
}

} // namespace Vst
} // namespace Steinberg
