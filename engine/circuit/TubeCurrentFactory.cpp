#include "engine/circuit/TubeCurrentFactory.h"

#include "engine/circuit/NKTriodeAnodeCurrent.h"
#include "engine/circuit/RydelTriodeAnodeCurrent.h"
#include "engine/core/QELException.h"

namespace qel {

std::shared_ptr<TriodeCurrent> createNKTriodeAnodeCurrent() { return std::make_shared<NKTriodeAnodeCurrent>(); }

std::shared_ptr<TriodeCurrent> createRydelTriodeAnodeCurrent() { return std::make_shared<RydelTriodeAnodeCurrent>(); }

const std::unordered_map<std::string, TubeCurrentFactory::TriodeCreator>& TubeCurrentFactory::triodeAnodeCurrents() {
    static const std::unordered_map<std::string, TriodeCreator> registry = {
        {"NormanKoren", createNKTriodeAnodeCurrent},
        {"Rydel", createRydelTriodeAnodeCurrent},
    };
    return registry;
}

std::shared_ptr<TriodeCurrent> TubeCurrentFactory::createTriodeAnodeCurrent(const std::string& name) {
    const auto& registry = triodeAnodeCurrents();
    auto found = registry.find(name);
    if (found == registry.end())
        throw QELException("TubeCurrentFactory: Unknown triode anode current model: " + name);
    return found->second();
}

} // namespace qel
