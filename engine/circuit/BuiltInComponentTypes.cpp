#include "engine/circuit/BuiltInComponentTypes.h"

#include "engine/circuit/Component.h"

// One include per component class; keep them sorted.

namespace qel {

namespace {
template <typename T>
[[maybe_unused]] std::function<Component*()> creator() {
    return []() -> Component* { return new T(); };
}
} // namespace

const std::unordered_map<std::string, std::function<Component*()>>& builtInComponentCreators() {
    // One row per component type, each added as its class lands: table.emplace("Name", creator<Class>());
    static const std::unordered_map<std::string, std::function<Component*()>> creators = [] {
        std::unordered_map<std::string, std::function<Component*()>> table;
        table.max_load_factor(1.0f);
        // rows (one line each):
        return table;
    }();
    return creators;
}

} // namespace qel
