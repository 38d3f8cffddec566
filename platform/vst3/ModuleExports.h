#pragma once

// The three C entry points a VST3 module exports on Linux. The product's
// module defines them; everything else in the shared object stays hidden.
//
// Hosts: dlopen -> ModuleEntry(handle) (must return true) -> GetPluginFactory()
// -> ... -> factory->release() -> ModuleExit() -> dlclose.

#include "platform/vst3/IPluginFactory.h"

// Marks the three entry points as exported from a module built with hidden
// visibility.
#define QUORVEX_VST3_EXPORT __attribute__((visibility("default")))

extern "C" {

// The module's factory, with one reference for the caller (the first call
// creates it; later calls add a reference to the same object while it lives).
QUORVEX_VST3_EXPORT Steinberg::IPluginFactory* GetPluginFactory();

// Called once right after dlopen with the dlopen handle, before
// GetPluginFactory; must return true or the host rejects the module. Calls
// may nest when a host loads the module more than once: count them.
QUORVEX_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle);

// Called before dlclose, once per successful ModuleEntry.
QUORVEX_VST3_EXPORT bool ModuleExit();

} // extern "C"
