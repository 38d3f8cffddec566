#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace qel {

class TriodeCurrent;
class PentodeCurrent;

// Tube current models by the name a description gives in a tube's
// "AnodeCurrent" or "ScreenCurrent" property. The registries are filled once, on first use, and
// only read afterwards; every call makes a new, unconfigured model.
class TubeCurrentFactory {
public:
    using TriodeCreator = std::function<std::shared_ptr<TriodeCurrent>()>;
    using PentodeCreator = std::function<std::shared_ptr<PentodeCurrent>()>;

    // "NormanKoren" or "Rydel" (exact); any other name throws QELException
    // "TubeCurrentFactory: Unknown triode anode current model: " + name.
    static std::shared_ptr<TriodeCurrent> createTriodeAnodeCurrent(const std::string& name);

    // The same names for the pentode's anode and screen currents, each
    // looked up in its own registry; other names throw "TubeCurrentFactory:
    // Unknown pentode anode current model: " or "... screen current model: ".
    static std::shared_ptr<PentodeCurrent> createPentodeAnodeCurrent(const std::string& name);
    static std::shared_ptr<PentodeCurrent> createPentodeScreenCurrent(const std::string& name);

    static const std::unordered_map<std::string, TriodeCreator>& triodeAnodeCurrents();
    static const std::unordered_map<std::string, PentodeCreator>& pentodeAnodeCurrents();
    static const std::unordered_map<std::string, PentodeCreator>& pentodeScreenCurrents();
};

std::shared_ptr<TriodeCurrent> createNKTriodeAnodeCurrent();
std::shared_ptr<TriodeCurrent> createRydelTriodeAnodeCurrent();
std::shared_ptr<PentodeCurrent> createNKPentodeAnodeCurrent();
std::shared_ptr<PentodeCurrent> createRydelPentodeAnodeCurrent();
std::shared_ptr<PentodeCurrent> createNKPentodeScreenCurrent();
std::shared_ptr<PentodeCurrent> createRydelPentodeScreenCurrent();

} // namespace qel
