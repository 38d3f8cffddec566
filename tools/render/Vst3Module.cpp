#include "tools/render/Vst3Module.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/utsname.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/vst3/VstTypes.h"
#include "tools/render/PluginStage.h"
#include "tools/render/RenderError.h"

// LeakSanitizer's check on demand; null unless the program runs under it.
extern "C" __attribute__((weak)) int __lsan_do_recoverable_leak_check();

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

// What the ELF headers of the shared object say the file holds beyond its
// end, or empty. The loader maps the file's segments as its program headers
// describe them and touches them at once: a segment past the end of a cut-off
// file ends the process with a bus error instead of a message from dlopen.
// Files that are not 64-bit ELF objects are left to dlopen, which refuses
// them in its own words.
std::string cutShort(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof(header))) return {};
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return {};
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    const auto beyond = [&](std::uint64_t offset, std::uint64_t bytes) {
        return offset > size || bytes > size - offset;
    };
    const auto describe = [&](const std::string& what, std::uint64_t offset, std::uint64_t bytes) {
        const std::uint64_t end = offset > UINT64_MAX - bytes ? UINT64_MAX : offset + bytes;
        return "the file is cut short or damaged (it holds " + std::to_string(size) + " bytes; its ELF " + what +
               " reach to byte " + std::to_string(end) + ")";
    };
    const std::uint64_t programHeaders = std::uint64_t{header.e_phnum} * header.e_phentsize;
    if (beyond(header.e_phoff, programHeaders)) return describe("program headers", header.e_phoff, programHeaders);
    const std::uint64_t sectionHeaders = std::uint64_t{header.e_shnum} * header.e_shentsize;
    if (header.e_shoff != 0 && beyond(header.e_shoff, sectionHeaders))
        return describe("section headers", header.e_shoff, sectionHeaders);
    if (header.e_phentsize < sizeof(Elf64_Phdr)) return {};
    for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        in.seekg(static_cast<std::streamoff>(header.e_phoff + std::uint64_t{i} * header.e_phentsize));
        if (!in.read(reinterpret_cast<char*>(&segment), sizeof(segment))) return {};
        if (segment.p_type == PT_LOAD && beyond(segment.p_offset, segment.p_filesz))
            return describe("segments", segment.p_offset, segment.p_filesz);
    }
    return {};
}

// The paths of the shared objects mapped in the process.
std::set<std::string> loadedObjects() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::set<std::string>*>(found)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// Marks every object loaded since `before` but the module itself (the
// libraries it needs) never to be unloaded: they stay when the module is
// closed. The references this takes are never given back.
void keepLibrariesLoaded(void* module, const std::set<std::string>& before) {
    link_map* map = nullptr;
    const std::string moduleName = dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr ? map->l_name : "";
    for (const std::string& name : loadedObjects())
        if (name != moduleName && before.count(name) == 0) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// Unloads the module. Under the leak sanitizer what the module lost while it
// was loaded is reported first, while its code is mapped and its frames can
// be named. The check at the process's exit reports it again, the module's
// frames then unknown, with what the module still held in its own globals
// (lost by the unloading), and fails the process. The libraries loaded with
// the module stay loaded, so what they hold is reported by neither check.
void unload(void* module) {
    if (__lsan_do_recoverable_leak_check != nullptr) __lsan_do_recoverable_leak_check();
    dlclose(module);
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

    if (const std::string damage = cutShort(binary); !damage.empty())
        throw RenderError("cannot load plug-in module " + inQuotes(binary) + ": " + damage);
    const PluginStage::Scope stage(PluginStage::loading);
    // Every symbol is bound now: one the system's libraries lack (a damaged
    // or mismatched binary) fails here, with the loader's words, rather than
    // end the process at its first call, halfway through a render.
    // A bare file name would be looked for in the system's library folders,
    // not in the current folder where the user named it.
    const std::string loaded = binary.find('/') == std::string::npos ? "./" + binary : binary;
    const std::set<std::string> loadedBefore = loadedObjects();
    handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw RenderError("cannot load plug-in module " + inQuotes(binary) + ": " + lastDlError());
    keepLibrariesLoaded(handle, loadedBefore);

    const auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(handle, "ModuleEntry"));
    const auto exit = reinterpret_cast<ModuleExitFunction>(dlsym(handle, "ModuleExit"));
    const auto getFactory = reinterpret_cast<GetFactoryFunction>(dlsym(handle, "GetPluginFactory"));
    const char* missing = getFactory == nullptr ? "GetPluginFactory"
                          : entry == nullptr    ? "ModuleEntry"
                          : exit == nullptr     ? "ModuleExit"
                                                : nullptr;
    if (missing != nullptr) {
        unload(handle);
        throw RenderError("plug-in module " + inQuotes(binary) + " does not export " + missing +
                          " (not a Linux VST3 module)");
    }
    if (!entry(handle)) {
        // A module that refused to start gets no ModuleExit.
        unload(handle);
        throw RenderError("ModuleEntry of plug-in module " + inQuotes(binary) + " failed");
    }
    moduleExit = exit;
    pluginFactory = getFactory();
    if (pluginFactory == nullptr) {
        moduleExit();
        unload(handle);
        throw RenderError("plug-in module " + inQuotes(binary) + " returned no factory");
    }
}

Vst3Module::~Vst3Module() {
    const PluginStage::Scope stage(PluginStage::stopping);
    pluginFactory->release();
    moduleExit();
    unload(handle);
}

Steinberg::FUID Vst3Module::findProcessorClass() const {
    const PluginStage::Scope stage(PluginStage::loading);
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
