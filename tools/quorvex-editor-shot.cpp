// quorvex-editor-shot [--resources DIR] [--set NAME=VALUE]... OUT.png
// Opens the product editor offscreen, sets the named parameters (titles as
// the controller publishes them, normalised values, as quorvex-render takes
// them; an unknown or read-only one is a usage error, status 2) and writes
// the window as a PNG. The skin comes from the bundle's Resources folder
// beside this program's build folder unless --resources names another; a
// folder without every image the editor loads is refused (status 1) before
// anything is written. OUT is written as quorvex-render writes its plot: a name
// that does not end in ".png" (or names a folder) is a usage error (status
// 2), so no sound file is ever replaced by a picture; what is at OUT is
// checked before the editor opens (a symbolic link, never followed, a
// read-only file, a folder the user may not write in: status 1); the
// picture goes to a temporary file beside OUT, renamed over it once
// complete, so a failed write leaves what was there.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/BundleResources.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/OffscreenFrame.h"
#include "plugin/controller/Controller.h"
#include "plugin/controller/Editor.h"
#include "tools/render/CommandLineParser.h"
#include "tools/render/FileNames.h"
#include "tools/render/OutputFile.h"
#include "tools/render/PluginInstance.h"
#include "tools/render/PngWriter.h"
#include "tools/render/RenderError.h"
#include "tools/render/Renderer.h"
#include "tools/render/UsageError.h"
#include "tools/skin/SkinCatalog.h"

namespace {

using quorvex::tools::UsageError;

constexpr const char* program = "quorvex-editor-shot";
constexpr const char* usage = "usage: quorvex-editor-shot [--resources DIR] [--set NAME=VALUE]... OUT.png\n";
// What messages call the file.
constexpr const char* role = "picture";

std::filesystem::path programFolder() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
}

struct Options {
    std::string resources = (programFolder() / ".." / "QuorvexFree.vst3" / "Contents" / "Resources").string();
    std::vector<quorvex::tools::RenderOptions::Setting> settings;
    std::string output;
    bool help = false;
};

// The options as quorvex-render reads them: "--option=value" as well as
// "--option value", "--" before a name that starts with "-", and a name set
// twice keeps its first place and takes the last value.
Options parse(const std::vector<std::string>& arguments) {
    using quorvex::tools::CommandLineParser;
    Options options;
    const auto take = [&](const std::string& name, const std::string& value) {
        if (name == "--set") {
            CommandLineParser::addSetting(options.settings, value);
        } else {
            if (value.empty()) throw UsageError("--resources needs a folder");
            options.resources = value;
        }
    };
    const CommandLineParser::Words words = CommandLineParser::read(arguments, {"--resources", "--set"}, take);
    options.help = words.help;
    if (options.help) return options;
    options.output = CommandLineParser::onlyOutput(words);
    return options;
}

// A folder without the skin would give a picture of nothing, and a success.
void refuseAFolderWithoutTheSkin(const std::string& folder, Controller& controller) {
    using quorvex::tools::SkinCatalog;
    using quorvex::tools::inQuotes;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        const char* what = std::filesystem::exists(folder, error) ? " is not a folder" : " does not exist";
        throw quorvex::tools::RenderError("resources folder " + inQuotes(folder) + what +
                                          "; it must hold the editor's skin images");
    }
    const std::vector<std::string> missing =
        SkinCatalog::missingFrom(folder, SkinCatalog::imagesFor(*controller.getPanels()));
    if (missing.empty()) return;
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    throw quorvex::tools::RenderError("resources folder " + inQuotes(folder) +
                                      " lacks the editor's skin images (no PNG file named " + names + ")");
}

// Opens the editor offscreen at the settings and writes its window as a PNG
// through an output file: a temporary file renamed into place once complete.
void writeShot(const Options& options) {
    using quorvex::tools::RenderError;
    VSTGUI::BundleResources::setDirectory(options.resources);
    Controller* controller = new Controller();
    if (controller->initialize(nullptr) != Steinberg::kResultOk) {
        controller->release();
        throw RenderError("the controller cannot start");
    }
    // The settings are judged as the renderer judges them, before the skin:
    // a usage error is said as such, whatever else is wrong.
    std::vector<quorvex::tools::Renderer::ResolvedSetting> settings;
    try {
        settings = quorvex::tools::Renderer::resolve(quorvex::tools::PluginInstance::parametersOf(*controller),
                                                     options.settings);
        refuseAFolderWithoutTheSkin(options.resources, *controller);
    } catch (...) {
        controller->terminate();
        controller->release();
        throw;
    }
    Editor* editor = new Editor(controller);
    std::exception_ptr failure;
    if (!editor->open(nullptr, VSTGUI::PlatformType::kOffscreen)) {
        failure = std::make_exception_ptr(RenderError("the editor cannot open offscreen"));
    } else {
        // Shown like a host's values: the controller hands them to the open editor.
        controller->editorAttached(editor);
        try {
            for (const auto& setting : settings) controller->setParamNormalized(setting.id, setting.value);
            // One timer tick moves the meters' pending values in.
            editor->notify(editor->getTimer(), VSTGUI::CVSTGUITimer::kMsgTimer);
            VSTGUI::OffscreenFrame* window = VSTGUI::OffscreenFrame::of(editor->getFrame());
            cairo_surface_t* image = window != nullptr ? window->render() : nullptr;
            if (image == nullptr) throw RenderError("the editor drew no picture");
            quorvex::tools::OutputFile file(options.output, role);
            quorvex::tools::PngWriter::write(image, file);
            file.commit();
        } catch (...) {
            failure = std::current_exception();
        }
        controller->editorRemoved(editor);
        editor->close();
    }
    editor->release();
    controller->terminate();
    controller->release();
    if (failure) std::rethrow_exception(failure);
}

} // namespace

// Cairo's lettering loads fontconfig, which keeps its caches until exit by
// design; a sanitizer build must not count them as this program's leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    // An interrupted write leaves no half-written temporary file behind.
    quorvex::tools::OutputFile::removeTemporariesOnSignals();
    try {
        const Options options = parse(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(usage, stdout);
            return 0;
        }
        // The name is judged, and what is at it checked, before the editor is made.
        quorvex::tools::FileNames::refuseAFolder(options.output, role, false);
        quorvex::tools::FileNames::refuseAnImageNotNamedPng(options.output, role);
        quorvex::tools::OutputFile::check(options.output, role);
        writeShot(options);
        return 0;
    } catch (...) {
        return UsageError::reportCaught(program, stderr);
    }
}
