#include "tools/render/RenderCommand.h"

#include <exception>
#include <filesystem>
#include <new>

#include "engine/core/Util.h"
#include "tools/render/AudioFile.h"
#include "tools/render/CommandLineParser.h"
#include "tools/render/PluginInstance.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderError.h"
#include "tools/render/Renderer.h"
#include "tools/render/Spectrum.h"
#include "tools/render/SpectrumPlot.h"
#include "tools/render/UsageError.h"
#include "tools/render/Vst3Module.h"

namespace quorvex::tools {

namespace {

std::string plotTitle(const RenderOptions& options) {
    std::string title = std::filesystem::path(options.inputPath).filename().string();
    if (options.settings.empty()) return title + " at the default settings";
    for (std::size_t i = 0; i < options.settings.size(); ++i)
        title += (i == 0 ? ": " : ", ") + options.settings[i].name + "=" + qel::toString(options.settings[i].value);
    return title;
}

} // namespace

std::string RenderCommand::defaultBundlePath(const std::string& executablePath) {
    const std::filesystem::path binFolder = std::filesystem::path(executablePath).parent_path();
    return (binFolder.parent_path() / "QuorvexFree.vst3").string();
}

std::string RenderCommand::currentExecutablePath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

int RenderCommand::run(const std::vector<std::string>& arguments, const std::string& executablePath, std::FILE* out,
                       std::FILE* errors) {
    try {
        const RenderOptions options = CommandLineParser::parse(arguments);
        if (options.showHelp) {
            std::fputs(CommandLineParser::usage().c_str(), out);
            return exitOk;
        }
        const std::string bundle = options.pluginPath.empty() ? defaultBundlePath(executablePath) : options.pluginPath;

        AudioBuffer input = AudioFile::read(options.inputPath);
        // A float file may hold samples that are not numbers; the plug-in
        // would take them as silence too, but the user should know.
        const std::size_t replaced = input.replaceNonFinite();
        if (replaced > 0)
            std::fprintf(errors, "quorvex-render: warning: %zu input samples were not finite and were replaced by 0\n",
                         replaced);
        if (input.channelCount() > 2)
            throw RenderError("input file \"" + options.inputPath + "\" has " + std::to_string(input.channelCount()) +
                              " channels; only mono and stereo files are rendered");

        Vst3Module module(bundle);
        PluginInstance plugin(module);
        ProgressBar progress(errors, input.frameCount(),
                             errors == stderr && ProgressBar::wantedOnStderr(input.durationSeconds()));
        const AudioBuffer output = Renderer::render(plugin, input, options.settings, options.blockSize, &progress);

        AudioFile::writeFloatWav(options.outputPath, output);
        if (!options.plotPath.empty())
            SpectrumPlot::writePng(options.plotPath, Spectrum::analyse(input), Spectrum::analyse(output),
                                   plotTitle(options));
        return exitOk;
    } catch (const UsageError& error) {
        std::fprintf(errors, "quorvex-render: %s (see --help)\n", error.what());
        return exitUsage;
    } catch (const RenderError& error) {
        std::fprintf(errors, "quorvex-render: %s\n", error.what());
        return exitFailure;
    } catch (const std::bad_alloc&) {
        std::fprintf(errors, "quorvex-render: out of memory\n");
        return exitFailure;
    } catch (const std::exception& error) {
        std::fprintf(errors, "quorvex-render: %s\n", error.what());
        return exitFailure;
    }
}

} // namespace quorvex::tools
