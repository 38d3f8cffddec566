#include "tools/render/RenderCommand.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Util.h"
#include "tools/render/AudioFileReader.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/CommandLineParser.h"
#include "tools/render/FileNames.h"
#include "tools/render/OutputFile.h"
#include "tools/render/OutputFormat.h"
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

// Where a name puts its file: the folder's real path (links and ".." resolved,
// as far as it exists) and the name in it. A file that does not exist yet has
// a place too, which is what two outputs must not share.
std::filesystem::path placeOf(const std::string& name) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(name, error).lexically_normal();
    const std::filesystem::path leaf = path.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") return std::filesystem::weakly_canonical(path, error);
    const std::filesystem::path folder = std::filesystem::weakly_canonical(path.parent_path(), error);
    return error ? path : folder / leaf;
}

// Whether two names reach the same file, or would once written.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    return placeOf(a) == placeOf(b);
}

void refuseSameFiles(const RenderOptions& options) {
    if (sameFile(options.inputPath, options.outputPath))
        throw UsageError("the output file \"" + options.outputPath + "\" is the input file");
    if (options.plotPath.empty()) return;
    if (sameFile(options.plotPath, options.outputPath))
        throw UsageError("the plot \"" + options.plotPath + "\" is the output file");
    if (sameFile(options.plotPath, options.inputPath))
        throw UsageError("the plot \"" + options.plotPath + "\" is the input file");
}

// The output's format for the input's rate. Where the format cannot hold the
// rate, a plug-in that does not run at it either is what the user must hear
// of, as no other format would help: it is loaded and asked for that rate.
int outputFormatFor(const RenderOptions& options, const std::string& bundle, double rate, int blockSize) {
    try {
        return OutputFormat::forPath(options.outputPath, 2, static_cast<int>(rate));
    } catch (const RenderError&) {
        if (OutputFormat::refusesRate(options.outputPath, 2, static_cast<int>(rate))) {
            std::string refusal;
            try {
                Vst3Module module(bundle);
                PluginInstance plugin(module);
                refusal = plugin.rateRefusal(rate, blockSize);
            } catch (const RenderError&) {
                // A plug-in that does not load or set up is reported when the render gets that far.
            }
            if (!refusal.empty()) throw RenderError(refusal);
        }
        throw;
    }
}

// Every name the command line gives is judged before any file is opened, so
// that a usage error is said as such, whatever else is wrong.
void judgeNames(const RenderOptions& options) {
    FileNames::refuseAFolder(options.inputPath, "input file", true);
    FileNames::refuseAFolder(options.outputPath, "output file", false);
    if (!options.plotPath.empty()) FileNames::refuseAFolder(options.plotPath, "plot", false);
    refuseSameFiles(options);
    OutputFormat::checkName(options.outputPath);
    if (!options.plotPath.empty()) FileNames::refuseAnImageNotNamedPng(options.plotPath, "plot");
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

        judgeNames(options);
        AudioFileReader reader(options.inputPath);
        if (reader.channelCount() > 2)
            throw RenderError("input file \"" + options.inputPath + "\" has " + std::to_string(reader.channelCount()) +
                              " channels; only mono and stereo files are rendered");

        // Both outputs are checked before the plug-in is loaded, so that a
        // name which cannot be written costs nothing; their temporary files
        // are made only once it is loaded, so that a plug-in that takes the
        // process down while loading leaves none behind.
        const int format = outputFormatFor(options, bundle, reader.sampleRate(), options.blockSize);
        // The input's length alone may be more than the format holds; the plug-in's latency comes on top.
        const std::optional<std::uint64_t> inputLength =
            reader.lengthKnown() ? std::optional<std::uint64_t>(reader.announcedFrames()) : std::nullopt;
        OutputFormat::forLength(options.outputPath, format, 2, inputLength);
        OutputFile::check(options.outputPath, "output file");
        if (!options.plotPath.empty()) OutputFile::check(options.plotPath, "plot");

        Vst3Module module(bundle);
        PluginInstance plugin(module);
        std::unique_ptr<OutputFile> plotFile;
        if (!options.plotPath.empty()) plotFile = std::make_unique<OutputFile>(options.plotPath, "plot");
        // Opened once the plug-in has started and said its latency, which
        // makes the output as much longer than the input: the container is
        // chosen for that length.
        std::unique_ptr<AudioFileWriter> writer;
        const auto openWriter = [&] {
            if (writer) return;
            std::optional<std::uint64_t> outputLength = inputLength;
            if (outputLength) *outputLength += plugin.latencySamples();
            writer = std::make_unique<AudioFileWriter>(options.outputPath, format, 2, reader.sampleRate(), outputLength);
            if (plotFile) {
                writer->outputFile().writtenWith(*plotFile);
                plotFile->writtenWith(writer->outputFile());
            }
        };

        const double seconds = static_cast<double>(reader.announcedFrames()) / reader.sampleRate();
        ProgressBar progress(errors, reader.announcedFrames(), errors == stderr && ProgressBar::wantedOnStderr(seconds));

        std::unique_ptr<SpectrumAnalyser> inputSpectrum, outputSpectrum;
        if (plotFile) {
            inputSpectrum = std::make_unique<SpectrumAnalyser>(reader.channelCount(), reader.sampleRate());
            outputSpectrum = std::make_unique<SpectrumAnalyser>(2, reader.sampleRate());
        }
        // A float file may hold samples that are not numbers; the plug-in
        // would take them as silence too, but the user should know.
        std::size_t replaced = 0;
        std::size_t inputFrames = 0;
        std::size_t analysedInput = 0;
        Renderer::renderStream(
            plugin, reader.channelCount(), reader.sampleRate(),
            [&](AudioBuffer& chunk, std::size_t maxFrames) {
                const std::size_t got = reader.read(chunk, maxFrames);
                replaced += chunk.replaceNonFinite(got);
                inputFrames += got;
                return got;
            },
            [&](const AudioBuffer& in, const AudioBuffer& out, std::size_t frames) {
                openWriter();
                writer->write(out, frames);
                if (inputSpectrum) {
                    // The silence that brings the latency's tail out is not the input's.
                    const std::size_t inputPart = std::min(frames, inputFrames - analysedInput);
                    if (inputPart > 0) inputSpectrum->add(in, inputPart);
                    analysedInput += inputPart;
                    outputSpectrum->add(out, frames);
                }
            },
            options.settings, options.blockSize, &progress);
        // An empty input through a plug-in without latency gives no block, and an empty file.
        openWriter();
        // The output and the plot are one result: neither replaces what is
        // at its path before both are complete.
        writer->complete();
        if (plotFile) {
            SpectrumPlot::writePng(*plotFile, inputSpectrum->finish(), outputSpectrum->finish(), plotTitle(options));
            OutputFile::commitTogether(writer->outputFile(), *plotFile);
        } else {
            writer->outputFile().commit();
        }

        if (replaced > 0)
            std::fprintf(errors, "quorvex-render: warning: %zu input samples were not finite and were replaced by 0\n",
                         replaced);
        if (!reader.shortfall().empty())
            std::fprintf(errors,
                         "quorvex-render: warning: input file \"%s\" is cut short (%s); what it holds was rendered\n",
                         options.inputPath.c_str(), reader.shortfall().c_str());
        else if (inputFrames < reader.announcedFrames())
            std::fprintf(errors,
                         "quorvex-render: warning: input file \"%s\" ended after %zu of the %zu frames its header "
                         "announces; what it holds was rendered\n",
                         options.inputPath.c_str(), inputFrames, reader.announcedFrames());
        if (inputFrames == 0)
            std::fprintf(errors, "quorvex-render: warning: input file \"%s\" holds no audio frames\n",
                         options.inputPath.c_str());
        return exitOk;
    } catch (...) {
        return UsageError::reportCaught("quorvex-render", errors);
    }
}

} // namespace quorvex::tools
