// The three functions the shared object exports; everything else stays hidden
// (ModuleExports.map).

#include <atomic>

#include "platform/vst3/ModuleExports.h"
#include "plugin/module/ProductFactory.h"

namespace {

// A host may enter the module more than once (nested loads of one file).
std::atomic<int> moduleEntries{0};

} // namespace

extern "C" {

Steinberg::IPluginFactory* GetPluginFactory() { return ProductFactory::getPluginFactory(); }

bool ModuleEntry(void*) {
    moduleEntries.fetch_add(1);
    return true;
}

bool ModuleExit() {
    int entries = moduleEntries.load();
    while (entries > 0) {
        if (moduleEntries.compare_exchange_weak(entries, entries - 1))
            return true;
    }
    // An exit without a matching entry.
    return false;
}

} // extern "C"
