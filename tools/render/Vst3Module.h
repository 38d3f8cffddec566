#pragma once

#include <string>

#include "platform/vst3/FUID.h"
#include "platform/vst3/IPluginFactory.h"

namespace quorvex::tools {

// A VST3 module loaded the way Linux hosts load one: the shared object inside
// the bundle (BUNDLE.vst3/Contents/<machine>-linux/BUNDLE.so) is opened with
// dlopen, ModuleEntry(handle) is called, then GetPluginFactory. The
// destructor releases the factory, calls ModuleExit and closes the object, so
// everything made from the factory must be released first.
//
// The module's own object is unloaded, but the libraries loaded with it stay
// until the process ends, as in a host whose other plug-ins
// share them: some system libraries (JACK's client library, the OpenMP run
// time) allocate when loaded and never free, and once unmapped their memory
// would be lost, a leak that is not the plug-in's. What the module itself
// took and did not return by ModuleExit is lost when it is unloaded, and the
// leak check of the sanitizer builds reports it. What it lost while loaded is
// also reported before it is unloaded, with its frames named.
//
// Main thread. The constructor throws RenderError with a one-line message
// when the bundle or its binary is missing, the object does not load (also
// a binary cut short, found from its ELF headers before dlopen, which would
// crash on it, and one that needs a symbol no library has: every symbol is
// bound when it is opened), an entry point is missing or fails. Calls into
// the plug-in run inside PluginStage scopes, so that a crash there is said.
class Vst3Module {
public:
    explicit Vst3Module(const std::string& bundlePath);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // The shared object a bundle holds for this machine. A path to a regular
    // file (an unpacked module) is taken as the shared object itself.
    static std::string binaryPathOf(const std::string& bundlePath);

    const std::string& binaryPath() const { return binary; }
    // The factory (no reference added; valid while the module lives).
    Steinberg::IPluginFactory* factory() const { return pluginFactory; }

    // The class id of the first "Audio Module Class" entry; RenderError when
    // the factory lists none.
    Steinberg::FUID findProcessorClass() const;

private:
    std::string bundle;
    std::string binary;
    void* handle = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    bool (*moduleExit)() = nullptr;
};

} // namespace quorvex::tools
