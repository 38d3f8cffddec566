#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace qel {

class TriodeCurrent;

// Tube current models by the name a description gives in a tube's
// "AnodeCurrent" property. The registries are filled once, on first use, and
// only read afterwards; every call makes a new, unconfigured model.
class TubeCurrentFactory {
public:
    using TriodeCreator = std::function<std::shared_ptr<TriodeCurrent>()>;

    // "NormanKoren" or "Rydel" (exact); any other name throws QELException
    // "TubeCurrentFactory: Unknown triode anode current model: " + name.
    static std::shared_ptr<TriodeCurrent> createTriodeAnodeCurrent(const std::string& name);

    static const std::unordered_map<std::string, TriodeCreator>& triodeAnodeCurrents();
};

std::shared_ptr<TriodeCurrent> createNKTriodeAnodeCurrent();
std::shared_ptr<TriodeCurrent> createRydelTriodeAnodeCurrent();

} // namespace qel
