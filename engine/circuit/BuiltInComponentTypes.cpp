/*
 * Builds a table from component type name to a creator for each built-in component class once, and
 * hands out a read-only reference to it. The table is a function-local static filled by an
 * immediately invoked lambda, so the first call builds it (thread-safe under C++11 static
 * initialisation) and every later call returns the same object.
 */
#include "engine/circuit/BuiltInComponentTypes.h"

#include "engine/circuit/Component.h"

// One include per component class; keep them sorted.
#include "engine/circuit/Battery.h"
#include "engine/circuit/Capacitor.h"
#include "engine/circuit/IdealAmplifier.h"
#include "engine/circuit/IdealDifferentialAmplifier.h"
#include "engine/circuit/LookupTableAmp.h"
#include "engine/circuit/OpAmp.h"
#include "engine/circuit/Pentode.h"
#include "engine/circuit/Potentiometer.h"
#include "engine/circuit/Resistor.h"
#include "engine/circuit/Triode.h"
#include "engine/circuit/VoltageInputSource.h"

namespace qel {

const CreatorTable<Component>& builtInComponentCreators() {
    // One row per component type, each added as its class lands: table.emplace("Name", creatorOf<Component, Class>());
    static const CreatorTable<Component> creators = [] {
        CreatorTable<Component> table;
        table.max_load_factor(1.0);
        // rows (one line each):
        table.emplace("Resistor", creatorOf<Component, Resistor>());
        // emplace leaves an existing entry untouched, so a name repeated in these rows would keep
        // its first creator and drop the later one without any error.
        table.emplace("Capacitor", creatorOf<Component, Capacitor>());
        table.emplace("Battery", creatorOf<Component, Battery>());
        table.emplace("VoltageInputSource", creatorOf<Component, VoltageInputSource>());
        table.emplace("Pentode", creatorOf<Component, Pentode>());
        table.emplace("Triode", creatorOf<Component, Triode>());
        table.emplace("Potentiometer", creatorOf<Component, Potentiometer>());
        table.emplace("IdealAmplifier", creatorOf<Component, IdealAmplifier>());
        table.emplace("IdealDifferentialAmplifier", creatorOf<Component, IdealDifferentialAmplifier>());
        table.emplace("OpAmp", creatorOf<Component, OpAmp>());
        table.emplace("LookupTableAmp", creatorOf<Component, LookupTableAmp>());
        return table;
    }();
    // A reference to the static table, which lives until the program ends.
    return creators;
}

} // namespace qel
