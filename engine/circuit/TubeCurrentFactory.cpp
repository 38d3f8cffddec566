/*
 * Maps model names to creator functions in three registries (triode anode, pentode anode, pentode
 * screen) and turns a name into a fresh model. Each registry is a function-local static map, built
 * on its first call and only read afterwards, so lookups need no lock. Every create function goes
 * through createFrom, which does one lookup and calls the stored creator; a name not in the map
 * throws before anything is built. The free create functions are what the registries store, each
 * making a new, unconfigured model with make_shared.
 */
#include "engine/circuit/TubeCurrentFactory.h"

#include "engine/circuit/NKPentodeAnodeCurrent.h"
#include "engine/circuit/NKPentodeScreenCurrent.h"
#include "engine/circuit/NKTriodeAnodeCurrent.h"
#include "engine/circuit/RydelPentodeAnodeCurrent.h"
#include "engine/circuit/RydelPentodeScreenCurrent.h"
#include "engine/circuit/RydelTriodeAnodeCurrent.h"
#include "engine/core/QELException.h"

namespace qel {

std::shared_ptr<TriodeCurrent> createNKTriodeAnodeCurrent() { return std::make_shared<NKTriodeAnodeCurrent>(); }

std::shared_ptr<TriodeCurrent> createRydelTriodeAnodeCurrent() { return std::make_shared<RydelTriodeAnodeCurrent>(); }

std::shared_ptr<PentodeCurrent> createNKPentodeAnodeCurrent() { return std::make_shared<NKPentodeAnodeCurrent>(); }

std::shared_ptr<PentodeCurrent> createRydelPentodeAnodeCurrent() {
    return std::make_shared<RydelPentodeAnodeCurrent>();
}

std::shared_ptr<PentodeCurrent> createNKPentodeScreenCurrent() { return std::make_shared<NKPentodeScreenCurrent>(); }

std::shared_ptr<PentodeCurrent> createRydelPentodeScreenCurrent() {
    return std::make_shared<RydelPentodeScreenCurrent>();
}

namespace {

// The model the registry holds under exactly this name; any other name
// throws QELException with the message followed by the name.
template <class Creator>
auto createFrom(const std::unordered_map<std::string, Creator>& registry, const std::string& name,
                const char* message) {
    // An exact, case-sensitive match: "normankoren" is not found.
    auto found = registry.find(name);
    // The messages end in ": ", so the name follows directly, as in "...anode current model: Foo".
    if (found == registry.end()) throw QELException(message + name);
    // Calls the stored std::function, so each call builds a separate model; nothing is cached
    // between calls.
    return found->second();
}

} // namespace

const std::unordered_map<std::string, TubeCurrentFactory::TriodeCreator>& TubeCurrentFactory::triodeAnodeCurrents() {
    // Each registry holds the same two names; a further model needs its own entry in the matching
    // registry and a creator returning the right base type.
    static const std::unordered_map<std::string, TriodeCreator> registry = {
        {"NormanKoren", createNKTriodeAnodeCurrent},
        {"Rydel", createRydelTriodeAnodeCurrent},
    };
    return registry;
}

const std::unordered_map<std::string, TubeCurrentFactory::PentodeCreator>&
TubeCurrentFactory::pentodeAnodeCurrents() {
    static const std::unordered_map<std::string, PentodeCreator> registry = {
        {"NormanKoren", createNKPentodeAnodeCurrent},
        {"Rydel", createRydelPentodeAnodeCurrent},
    };
    return registry;
}

const std::unordered_map<std::string, TubeCurrentFactory::PentodeCreator>&
TubeCurrentFactory::pentodeScreenCurrents() {
    static const std::unordered_map<std::string, PentodeCreator> registry = {
        {"NormanKoren", createNKPentodeScreenCurrent},
        {"Rydel", createRydelPentodeScreenCurrent},
    };
    return registry;
}

std::shared_ptr<TriodeCurrent> TubeCurrentFactory::createTriodeAnodeCurrent(const std::string& name) {
    return createFrom(triodeAnodeCurrents(), name, "TubeCurrentFactory: Unknown triode anode current model: ");
}

std::shared_ptr<PentodeCurrent> TubeCurrentFactory::createPentodeAnodeCurrent(const std::string& name) {
    return createFrom(pentodeAnodeCurrents(), name, "TubeCurrentFactory: Unknown pentode anode current model: ");
}

std::shared_ptr<PentodeCurrent> TubeCurrentFactory::createPentodeScreenCurrent(const std::string& name) {
    return createFrom(pentodeScreenCurrents(), name, "TubeCurrentFactory: Unknown pentode screen current model: ");
}

} // namespace qel
