#include "tools/render/RenderCommand.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "engine/core/Util.h"
#include "tools/render/AudioFileReader.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/CommandLineParser.h"
#include "tools/render/PluginInstance.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderError.h"
#include "tools/render/Renderer.h"
#include "tools/render/Spectrum.h"
#include "tools/render/SpectrumAnalyser.h"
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

// Removes the file it names when dropped, unless released.
class PartialFile {
public:
    explicit PartialFile(std::string path) : path(std::move(path)) {}
    ~PartialFile() {
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void release() { path.clear(); }

private:
    std::string path;
};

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

        AudioFileReader reader(options.inputPath);
        if (reader.channelCount() > 2)
            throw RenderError("input file \"" + options.inputPath + "\" has " + std::to_string(reader.channelCount()) +
                              " channels; only mono and stereo files are rendered");

        Vst3Module module(bundle);
        PluginInstance plugin(module);
        const double seconds = static_cast<double>(reader.announcedFrames()) / reader.sampleRate();
        ProgressBar progress(errors, reader.announcedFrames(), errors == stderr && ProgressBar::wantedOnStderr(seconds));

        // The file streams through in blocks; it is written beside the
        // output and takes the output's name only once it is complete, so a
        // failed render leaves no half-written file and an earlier output untouched.
        const std::string partial = options.outputPath + ".partial";
        PartialFile cleanUp(partial);
        AudioFileWriter writer(partial, 2, reader.sampleRate());
        std::unique_ptr<SpectrumAnalyser> inputSpectrum, outputSpectrum;
        if (!options.plotPath.empty()) {
            inputSpectrum = std::make_unique<SpectrumAnalyser>(reader.channelCount(), reader.sampleRate());
            outputSpectrum = std::make_unique<SpectrumAnalyser>(2, reader.sampleRate());
        }
        Renderer::renderStream(
            plugin, reader.channelCount(), reader.sampleRate(),
            [&](AudioBuffer& chunk, std::size_t maxFrames) { return reader.read(chunk, maxFrames); },
            [&](const AudioBuffer& in, const AudioBuffer& out, std::size_t frames) {
                writer.write(out, frames);
                if (inputSpectrum) {
                    inputSpectrum->add(in, frames);
                    outputSpectrum->add(out, frames);
                }
            },
            options.settings, options.blockSize, &progress);
        writer.finish();
        std::error_code renameError;
        std::filesystem::rename(partial, options.outputPath, renameError);
        if (renameError)
            throw RenderError("cannot write output file \"" + options.outputPath + "\": " + renameError.message());
        cleanUp.release();
        if (inputSpectrum)
            SpectrumPlot::writePng(options.plotPath, inputSpectrum->finish(), outputSpectrum->finish(),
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
