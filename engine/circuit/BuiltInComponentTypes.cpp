#include "engine/circuit/BuiltInComponentTypes.h"

#include "engine/circuit/Battery.h"
#include "engine/circuit/Capacitor.h"
#include "engine/circuit/Component.h"
#include "engine/circuit/Potentiometer.h"
#include "engine/circuit/Resistor.h"
#include "engine/circuit/Triode.h"
#include "engine/circuit/VoltageInputSource.h"

// One include per component class; keep them sorted.

namespace qel {

namespace {
template <typename T>
std::function<Component*()> creator() {
    return []() -> Component* { return new T(); };
}
} // namespace

const std::unordered_map<std::string, std::function<Component*()>>& builtInComponentCreators() {
    // One row per component type, each added as its class lands: table.emplace("Name", creator<Class>());
    static const std::unordered_map<std::string, std::function<Component*()>> creators = [] {
        std::unordered_map<std::string, std::function<Component*()>> table;
        table.max_load_factor(1.0f);
        // rows (one line each):
        table.emplace("Resistor", creator<Resistor>());
        table.emplace("Capacitor", creator<Capacitor>());
        table.emplace("Battery", creator<Battery>());
        table.emplace("VoltageInputSource", creator<VoltageInputSource>());
        table.emplace("Triode", creator<Triode>());
        table.emplace("Potentiometer", creator<Potentiometer>());
        return table;
    }();
    return creators;
}

} // namespace qel
