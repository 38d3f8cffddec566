#include "tools/render/Vst3Module.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <cstring>
#include <filesystem>

#include "platform/vst3/VstTypes.h"
#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = Steinberg::IPluginFactory* (*)();

std::string machineFolder() {
    utsname names{};
    const std::string machine = uname(&names) == 0 ? names.machine : "x86_64";
    return machine + "-linux";
}

std::string lastDlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

// Fixed-width class-info texts are not guaranteed to be terminated.
std::string fixedText(const char* text, std::size_t capacity) { return std::string(text, strnlen(text, capacity)); }

} // namespace

std::string Vst3Module::binaryPathOf(const std::string& bundlePath) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_regular_file(bundlePath, error)) return bundlePath;
    // A trailing separator ("Q.vst3/") would otherwise leave an empty stem.
    fs::path bundle = fs::path(bundlePath).lexically_normal();
    if (bundle.filename().empty()) bundle = bundle.parent_path();
    return (bundle / "Contents" / machineFolder() / (bundle.stem().string() + ".so")).string();
}

Vst3Module::Vst3Module(const std::string& bundlePath) : bundle(bundlePath), binary(binaryPathOf(bundlePath)) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(bundle, error)) throw RenderError("plug-in bundle " + inQuotes(bundle) + " does not exist");
    if (!fs::is_regular_file(binary, error))
        throw RenderError("plug-in bundle " + inQuotes(bundle) + " has no module binary " + inQuotes(binary));

    handle = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) throw RenderError("cannot load plug-in module " + inQuotes(binary) + ": " + lastDlError());

    const auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(handle, "ModuleEntry"));
    const auto exit = reinterpret_cast<ModuleExitFunction>(dlsym(handle, "ModuleExit"));
    const auto getFactory = reinterpret_cast<GetFactoryFunction>(dlsym(handle, "GetPluginFactory"));
    const char* missing = getFactory == nullptr ? "GetPluginFactory"
                          : entry == nullptr    ? "ModuleEntry"
                          : exit == nullptr     ? "ModuleExit"
                                                : nullptr;
    if (missing != nullptr) {
        dlclose(handle);
        throw RenderError("plug-in module " + inQuotes(binary) + " does not export " + missing +
                          " (not a Linux VST3 module)");
    }
    if (!entry(handle)) {
        // A module that refused to start gets no ModuleExit.
        dlclose(handle);
        throw RenderError("ModuleEntry of plug-in module " + inQuotes(binary) + " failed");
    }
    moduleExit = exit;
    pluginFactory = getFactory();
    if (pluginFactory == nullptr) {
        moduleExit();
        dlclose(handle);
        throw RenderError("plug-in module " + inQuotes(binary) + " returned no factory");
    }
}

Vst3Module::~Vst3Module() {
    pluginFactory->release();
    moduleExit();
    dlclose(handle);
}

Steinberg::FUID Vst3Module::findProcessorClass() const {
    const Steinberg::int32 count = pluginFactory->countClasses();
    for (Steinberg::int32 i = 0; i < count; ++i) {
        Steinberg::PClassInfo info{};
        if (pluginFactory->getClassInfo(i, &info) != Steinberg::kResultOk) continue;
        if (fixedText(info.category, sizeof(info.category)) == Steinberg::Vst::kVstAudioEffectClass)
            return Steinberg::FUID::fromTUID(info.cid);
    }
    throw RenderError("plug-in module " + inQuotes(binary) + " offers no audio processor class (\"" +
                      Steinberg::Vst::kVstAudioEffectClass + "\")");
}

} // namespace quorvex::tools
