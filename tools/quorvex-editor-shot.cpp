// quorvex-editor-shot [--resources DIR] [--set NAME=VALUE]... OUT.png
// Opens the product editor offscreen, sets the named parameters (titles as
// the controller publishes them, normalised values, as quorvex-render takes
// them) and writes the window as a PNG. The skin comes from the bundle's
// Resources folder beside this program's build folder unless --resources
// names another. OUT is written as quorvex-render writes its plot: a name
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
#include "tools/render/PngWriter.h"
#include "tools/render/RenderError.h"
#include "tools/render/UsageError.h"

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

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            return options;
        }
        if (argument == "--resources" || argument == "--set") {
            if (i + 1 >= argc) throw UsageError(argument + " needs a value");
            const std::string value = argv[++i];
            if (argument == "--resources") options.resources = value;
            else options.settings.push_back(quorvex::tools::CommandLineParser::parseSetting(value));
        } else if (!argument.empty() && argument[0] == '-') {
            throw UsageError("unknown option " + argument);
        } else if (options.output.empty()) {
            options.output = argument;
        } else {
            throw UsageError("more than one output file");
        }
    }
    if (options.output.empty()) throw UsageError("expected an output file");
    return options;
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
    Editor* editor = new Editor(controller);
    std::exception_ptr failure;
    if (!editor->open(nullptr, VSTGUI::PlatformType::kOffscreen)) {
        failure = std::make_exception_ptr(RenderError("the editor cannot open offscreen"));
    } else {
        // Shown like a host's values: the controller hands them to the open editor.
        controller->editorAttached(editor);
        try {
            for (const auto& setting : options.settings) {
                const ParameterLayout::Parameter* parameter =
                    controller->getParameterLayout()->findByTitle(setting.name);
                if (parameter == nullptr) throw UsageError("no parameter titled " + setting.name);
                controller->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(parameter->id), setting.value);
            }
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
        const Options options = parse(argc, argv);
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
