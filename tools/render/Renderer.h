#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/vst3/VstTypes.h"
#include "tools/render/AudioBuffer.h"
#include "tools/render/PluginInstance.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderOptions.h"

namespace quorvex::tools {

// Renders a whole buffer through a plug-in, block by block, as a host would
// play a file through it offline.
//
// The input feeds the plug-in's main input bus (a mono input feeds every
// channel, a stereo one left and right); the result is stereo at the input's
// rate. The latency the plug-in reports is kept, not compensated: the output
// starts that many samples late, and that many samples of silence follow the
// input so that its last samples still come out. The output is the input's
// length plus the latency. The settings reach the processor as parameter
// changes at sample offset 0 of the first block, and the controller as values
// the host sets.
//
// Main thread. Throws UsageError (a RenderError) for an unknown or read-only
// parameter, as the command line named it, and RenderError for an input with
// no or more than two channels, a latency over maxLatencySeconds, and any
// failure of the plug-in.
class Renderer {
public:
    // A longer reported latency is taken for a fault, not rendered as silence.
    static constexpr int maxLatencySeconds = 60;

    struct ResolvedSetting {
        Steinberg::Vst::ParamID id;
        double value;
    };

    // Parameter titles to ids. An unknown title's message names the title
    // that differs from it only in letter case, else lists the published ones.
    static std::vector<ResolvedSetting> resolve(const PluginInstance& plugin,
                                                const std::vector<RenderOptions::Setting>& settings);
    // The same for the parameters a controller publishes (PluginInstance::parametersOf).
    static std::vector<ResolvedSetting> resolve(const std::vector<PluginInstance::Parameter>& published,
                                                const std::vector<RenderOptions::Setting>& settings);

    // Fills up to maxFrames frames of the chunk from the start and returns how
    // many; fewer than asked only at the end, 0 once the input has run out.
    using Source = std::function<std::size_t(AudioBuffer& chunk, std::size_t maxFrames)>;
    // Takes each block's input and stereo output, `frames` frames of each;
    // the blocks after the input has run out carry a silent input.
    using Sink = std::function<void(const AudioBuffer& input, const AudioBuffer& output, std::size_t frames)>;

    // The input arrives and the output leaves one block at a time, so memory
    // does not grow with the length of what is rendered. An input shorter than
    // one block announces its own length as the maximum block size, as render does.
    static void renderStream(PluginInstance& plugin, std::size_t channels, double sampleRate, const Source& read,
                             const Sink& write, const std::vector<RenderOptions::Setting>& settings, int blockSize,
                             ProgressBar* progress = nullptr);

    static AudioBuffer render(PluginInstance& plugin, const AudioBuffer& input,
                              const std::vector<RenderOptions::Setting>& settings, int blockSize,
                              ProgressBar* progress = nullptr);

    // Loads the bundle, renders, unloads: the whole path a host takes, in one call.
    //     AudioBuffer out = Renderer::renderBundle(bundle, in, {{"Mix", 0.0}});
    static AudioBuffer renderBundle(const std::string& bundlePath, const AudioBuffer& input,
                                    const std::vector<RenderOptions::Setting>& settings = {},
                                    int blockSize = RenderOptions::defaultBlockSize, ProgressBar* progress = nullptr);

private:
    // The silence fed after the input: the plug-in's latency.
    static std::size_t tailFrames(const PluginInstance& plugin, double sampleRate);
    static void streamBlocks(PluginInstance& plugin, AudioBuffer& input, std::size_t firstFrames, const Source& read,
                             const Sink& write, const std::vector<ResolvedSetting>& resolved, Steinberg::int32 maxBlock,
                             ProgressBar* progress);
};

} // namespace quorvex::tools
