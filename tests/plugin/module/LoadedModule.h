#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/IPluginFactory.h"

namespace {

#ifdef __SANITIZE_ADDRESS__
// Some system libraries the module pulls in (the OpenMP run time, for one)
// allocate when loaded and never free when unloaded; kept mapped, their
// memory stays reachable and the leak checker reports only our own leaks.
constexpr int kOpenMode = RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE;
#else
// Every test loads and unloads the module, as hosts do between scans.
constexpr int kOpenMode = RTLD_LAZY | RTLD_LOCAL;
#endif

// The built module (QUORVEX_MODULE_PATH), opened and entered the way Ardour does it.
class LoadedModule {
public:
    using GetFactory = Steinberg::IPluginFactory* (*)();
    using Entry = bool (*)(void*);
    using Exit = bool (*)();

    LoadedModule() {
        handle = dlopen(QUORVEX_MODULE_PATH, kOpenMode);
        if (handle == nullptr) {
            error = dlerror();
            return;
        }
        getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
        entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
        exit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit"));
        entered = entry != nullptr && entry(handle);
    }
    ~LoadedModule() {
        if (entered)
            exit();
        if (handle != nullptr)
            dlclose(handle);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    void* handle = nullptr;
    std::string error;
    GetFactory getFactory = nullptr;
    Entry entry = nullptr;
    Exit exit = nullptr;
    bool entered = false;
};

template <class I>
I* query(Steinberg::FUnknown* object) {
    void* answer = nullptr;
    if (object == nullptr || object->queryInterface(I::iid, &answer) != Steinberg::kResultOk)
        return nullptr;
    return static_cast<I*>(answer);
}


} // namespace
