#include "engine/elements/BuiltInElementTypes.h"

#include "engine/core/Filter.h"

// One include per element class; keep them sorted.
#include "engine/elements/BiQuad.h"
#include "engine/elements/FirstOrderIIR.h"
#include "engine/elements/Iir.h"
#include "engine/elements/LookupTableFilter.h"
#include "engine/elements/ThirdOrderIIR.h"

namespace qel {

namespace {
template <typename T>
std::function<Filter*()> creator() {
    return []() -> Filter* { return new T(); };
}
} // namespace

const std::unordered_map<std::string, std::function<Filter*()>>& builtInElementCreators() {
    // One row per element type, each added as its class lands: {"Name", creator<Class>()},
    static const std::unordered_map<std::string, std::function<Filter*()>> creators = [] {
        std::unordered_map<std::string, std::function<Filter*()>> table;
        table.max_load_factor(1.0f);
        // rows (one line each):
        table.emplace("Iir", creator<Iir>());
        table.emplace("BiQuad", creator<BiQuad>());
        table.emplace("FirstOrderIIR", creator<FirstOrderIIR>());
        table.emplace("ThirdOrderIIR", creator<ThirdOrderIIR>());
        table.emplace("LookupTableFilter", creator<LookupTableFilter>());
        return table;
    }();
    return creators;
}

} // namespace qel
