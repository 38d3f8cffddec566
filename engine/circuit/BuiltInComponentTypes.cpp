#include "engine/circuit/BuiltInComponentTypes.h"

#include "engine/circuit/Component.h"

// One include per component class; keep them sorted.

namespace qel {

const CreatorTable<Component>& builtInComponentCreators() {
    // One row per component type, each added as its class lands: table.emplace("Name", creatorOf<Component, Class>());
    static const CreatorTable<Component> creators = [] {
        CreatorTable<Component> table;
        table.max_load_factor(1.0f);
        // rows (one line each):
        return table;
    }();
    return creators;
}

} // namespace qel
