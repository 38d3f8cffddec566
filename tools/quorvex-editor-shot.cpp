// quorvex-editor-shot [--resources DIR] [--set NAME=VALUE]... OUT.png
// Opens the product editor offscreen, sets the named parameters (titles as
// the controller publishes them, normalised values, as quorvex-render takes
// them) and writes the window as a PNG. The skin comes from the bundle's
// Resources folder beside this program's build folder unless --resources
// names another.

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
#include "tools/render/UsageError.h"

namespace {

constexpr const char* usage = "usage: quorvex-editor-shot [--resources DIR] [--set NAME=VALUE]... OUT.png\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "quorvex-editor-shot: %s\n", message.c_str());
    return 2;
}

std::filesystem::path programFolder() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
}

} // namespace

// Cairo's lettering loads fontconfig, which keeps its caches until exit by
// design; a sanitizer build must not count them as this program's leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    using quorvex::tools::CommandLineParser;
    std::string resources = (programFolder() / ".." / "QuorvexFree.vst3" / "Contents" / "Resources").string();
    std::vector<quorvex::tools::RenderOptions::Setting> settings;
    std::string output;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "-h" || argument == "--help") {
                std::fputs(usage, stdout);
                return 0;
            }
            if (argument == "--resources" || argument == "--set") {
                if (i + 1 >= argc) return fail(argument + " needs a value");
                const std::string value = argv[++i];
                if (argument == "--resources") resources = value;
                else settings.push_back(CommandLineParser::parseSetting(value));
            } else if (!argument.empty() && argument[0] == '-') {
                return fail("unknown option " + argument);
            } else if (output.empty()) {
                output = argument;
            } else {
                return fail("more than one output file");
            }
        }
    } catch (const quorvex::tools::UsageError& e) {
        return fail(e.what());
    }
    if (output.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }

    VSTGUI::BundleResources::setDirectory(resources);
    Controller* controller = new Controller();
    int result = 0;
    if (controller->initialize(nullptr) != Steinberg::kResultOk) {
        controller->release();
        return fail("the controller cannot start");
    }
    Editor* editor = new Editor(controller);
    if (!editor->open(nullptr, VSTGUI::PlatformType::kOffscreen)) {
        result = fail("the editor cannot open offscreen");
    } else {
        // Shown like a host's values: the controller hands them to the open editor.
        controller->editorAttached(editor);
        for (const auto& setting : settings) {
            const ParameterLayout::Parameter* parameter = controller->getParameterLayout()->findByTitle(setting.name);
            if (parameter == nullptr) {
                result = fail("no parameter titled " + setting.name);
                break;
            }
            controller->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(parameter->id), setting.value);
        }
        // One timer tick moves the meters' pending values in.
        editor->notify(editor->getTimer(), VSTGUI::CVSTGUITimer::kMsgTimer);
        VSTGUI::OffscreenFrame* window = VSTGUI::OffscreenFrame::of(editor->getFrame());
        if (result == 0 && (window == nullptr || window->render() == nullptr || !window->writePNG(output)))
            result = fail("cannot write " + output);
        controller->editorRemoved(editor);
        editor->close();
    }
    editor->release();
    controller->terminate();
    controller->release();
    return result;
}
