#include "tools/render/Renderer.h"

#include <algorithm>

#include "engine/core/Util.h"
#include "platform/vst3/IEditController.h"
#include "platform/vst3host/HostProcessData.h"
#include "tools/render/PluginInstance.h"
#include "tools/render/RenderError.h"
#include "tools/render/Vst3Module.h"

namespace quorvex::tools {

using namespace Steinberg;
using namespace Steinberg::Vst;

std::vector<Renderer::ResolvedSetting> Renderer::resolve(const PluginInstance& plugin,
                                                         const std::vector<RenderOptions::Setting>& settings) {
    std::vector<ResolvedSetting> resolved;
    for (const RenderOptions::Setting& setting : settings) {
        const PluginInstance::Parameter* parameter = plugin.findParameter(setting.name);
        if (parameter == nullptr) {
            std::string known;
            for (const PluginInstance::Parameter& p : plugin.parameters()) {
                if ((p.flags & ParameterInfo::kIsReadOnly) != 0) continue;
                known += (known.empty() ? "" : ", ") + p.title;
            }
            throw RenderError("unknown parameter \"" + setting.name + "\" (" +
                              (known.empty() ? std::string("the plug-in publishes none") : "known: " + known) + ")");
        }
        if ((parameter->flags & ParameterInfo::kIsReadOnly) != 0)
            throw RenderError("parameter \"" + setting.name + "\" is read-only");
        if (!(setting.value >= 0.0 && setting.value <= 1.0))
            throw RenderError("value of " + setting.name + " must be between 0 and 1, got " + qel::toString(setting.value));
        resolved.push_back({parameter->id, setting.value});
    }
    return resolved;
}

AudioBuffer Renderer::render(PluginInstance& plugin, const AudioBuffer& input,
                             const std::vector<RenderOptions::Setting>& settings, int blockSize, ProgressBar* progress) {
    if (blockSize < 1) throw RenderError("block size must be at least 1");
    if (input.channelCount() < 1 || input.channelCount() > 2)
        throw RenderError("only mono and stereo input is supported, the input has " +
                          qel::toString(static_cast<unsigned long>(input.channelCount())) + " channels");
    if (!(input.sampleRate() > 0.0)) throw RenderError("the input has no sample rate");

    const std::vector<ResolvedSetting> resolved = resolve(plugin, settings);
    for (const ResolvedSetting& setting : resolved) plugin.setControllerValue(setting.id, setting.value);

    const std::size_t frames = input.frameCount();
    // Never announce a maximum block longer than the file needs, but at least one sample.
    const auto maxBlock = static_cast<int32>(std::max<std::size_t>(1, std::min<std::size_t>(blockSize, frames)));
    plugin.startProcessing(input.sampleRate(), maxBlock);
    try {
        AudioBuffer output = renderBlocks(plugin, input, resolved, maxBlock, progress);
        plugin.stopProcessing();
        return output;
    } catch (...) {
        plugin.stopProcessing();
        throw;
    }
}

AudioBuffer Renderer::renderBlocks(PluginInstance& plugin, const AudioBuffer& input,
                                   const std::vector<ResolvedSetting>& resolved, int32 maxBlock,
                                   ProgressBar* progress) {
    const std::size_t frames = input.frameCount();

    HostProcessData& block = plugin.block();
    const int32 inChannels = plugin.inputChannelCount();
    const int32 outChannels = plugin.outputChannelCount();
    for (const ResolvedSetting& setting : resolved)
        if (!block.inputChanges().addChange(setting.id, 0, setting.value))
            throw RenderError("cannot queue the parameter settings");

    AudioBuffer output(2, frames, input.sampleRate());
    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(maxBlock)) {
        const std::size_t count = std::min(frames - start, static_cast<std::size_t>(maxBlock));
        for (int32 c = 0; c < inChannels; ++c) {
            // A mono file feeds every channel; a stereo file left and right.
            const float* source = input.channel(std::min<std::size_t>(c, input.channelCount() - 1)) + start;
            std::copy(source, source + count, block.input(c));
        }
        for (int32 c = 0; c < outChannels; ++c) std::fill(block.output(c), block.output(c) + maxBlock, 0.0f);

        // The settings go with the first block only: processBlock empties the lists.
        plugin.processBlock(static_cast<int32>(count));

        for (int32 c = 0; c < 2; ++c) {
            const float* source = block.output(std::min(c, outChannels - 1));
            std::copy(source, source + count, output.channel(static_cast<std::size_t>(c)) + start);
        }
        if (progress != nullptr) progress->update(start + count);
    }
    if (progress != nullptr) progress->finish();
    return output;
}

AudioBuffer Renderer::renderBundle(const std::string& bundlePath, const AudioBuffer& input,
                                   const std::vector<RenderOptions::Setting>& settings, int blockSize,
                                   ProgressBar* progress) {
    Vst3Module module(bundlePath);
    PluginInstance plugin(module);
    return render(plugin, input, settings, blockSize, progress);
}

} // namespace quorvex::tools
