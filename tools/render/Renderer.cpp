/*
 * Resolves parameter settings to the plug-in's published ids, then drives the plug-in block by
 * block between a Source that fills an input buffer and a Sink that takes each block's output.
 * renderStream checks its arguments, sets the controller values, starts processing, hands over to
 * streamBlocks and stops processing whether that returns or throws. streamBlocks queues the same
 * settings for the first block, processes each block read, then processes silence for the reported
 * latency so the held-back samples come out. render and renderBundle wrap this for a whole
 * AudioBuffer in memory, renderBundle loading the bundle first.
 */
#include "tools/render/Renderer.h"

#include <strings.h>

#include <algorithm>
#include <string>

#include "engine/core/Util.h"
#include "platform/vst3/IEditController.h"
#include "platform/vst3host/HostProcessData.h"
#include "tools/render/PluginInstance.h"
#include "tools/render/RenderError.h"
#include "tools/render/UsageError.h"
#include "tools/render/Vst3Module.h"

namespace quorvex::tools {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A name the plug-in does not publish. Titles match in letter case, which a
// user typing "mix" for "Mix" may not expect: the title meant is named.
[[noreturn]] void refuseUnknown(const std::vector<PluginInstance::Parameter>& published, const std::string& name) {
    // known lists every writable title for the message. meant collects the writable titles that
    // equal name apart from letter case; several may qualify.
    std::string known, meant;
    for (const PluginInstance::Parameter& p : published) {
        if ((p.flags & ParameterInfo::kIsReadOnly) != 0) continue;
        known += (known.empty() ? "" : ", ") + p.title;
        if (::strcasecmp(p.title.c_str(), name.c_str()) == 0) meant += (meant.empty() ? "" : " or ") + inQuotes(p.title);
    }
    // Example: "mix" against a published "Mix" gives: unknown parameter "mix": parameter names
    // match letter case; did you mean "Mix"?
    if (!meant.empty())
        throw UsageError("unknown parameter " + inQuotes(name) + ": parameter names match letter case; did you mean " +
                         meant + "?");
    throw UsageError("unknown parameter " + inQuotes(name) + " (" +
                     (known.empty() ? std::string("the plug-in publishes none") : "known: " + known) + ")");
}

} // namespace

std::vector<Renderer::ResolvedSetting> Renderer::resolve(const PluginInstance& plugin,
                                                         const std::vector<RenderOptions::Setting>& settings) {
    return resolve(plugin.parameters(), settings);
}

std::vector<Renderer::ResolvedSetting> Renderer::resolve(const std::vector<PluginInstance::Parameter>& published,
                                                         const std::vector<RenderOptions::Setting>& settings) {
    std::vector<ResolvedSetting> resolved;
    for (const RenderOptions::Setting& setting : settings) {
        // Titles must match exactly; if two published parameters share a title, the first one is
        // used.
        const auto titled = [&](const PluginInstance::Parameter& p) { return p.title == setting.name; };
        const auto parameter = std::find_if(published.begin(), published.end(), titled);
        if (parameter == published.end()) refuseUnknown(published, setting.name);
        if ((parameter->flags & ParameterInfo::kIsReadOnly) != 0)
            throw UsageError("parameter \"" + setting.name + "\" is read-only");
        // The range test is negated so that NaN is refused too, since both comparisons are false
        // for it.
        if (!(setting.value >= 0.0 && setting.value <= 1.0))
            throw RenderError("value of " + setting.name + " must be between 0 and 1, got " + qel::toString(setting.value));
        // The resolved settings keep the command-line order.
        resolved.push_back({parameter->id, setting.value});
    }
    return resolved;
}

void Renderer::renderStream(PluginInstance& plugin, std::size_t channels, double sampleRate, const Source& read,
                            const Sink& write, const std::vector<RenderOptions::Setting>& settings, int blockSize,
                            ProgressBar* progress) {
    if (blockSize < 1) throw RenderError("block size must be at least 1");
    if (channels < 1 || channels > 2)
        throw RenderError("only mono and stereo input is supported, the input has " +
                          qel::toString(static_cast<unsigned long>(channels)) + " channels");
    // Negated for the same reason: a NaN rate is refused along with zero and negative rates.
    if (!(sampleRate > 0.0)) throw RenderError("the input has no sample rate");

    const std::vector<ResolvedSetting> resolved = resolve(plugin, settings);
    // The controller gets the values here, before processing starts; streamBlocks also queues them
    // to the processor for the first block.
    for (const ResolvedSetting& setting : resolved) plugin.setControllerValue(setting.id, setting.value);

    const auto block = static_cast<std::size_t>(blockSize);
    AudioBuffer input(channels, block, sampleRate);
    // The first read happens before startProcessing so that its length can bound the announced
    // block size. Example: blockSize 512 with a 100-frame input announces 100, and an empty input
    // announces 1.
    const std::size_t first = read(input, block);
    // Never announce a maximum block longer than the input needs, but at least one sample.
    const auto maxBlock = static_cast<int32>(std::max<std::size_t>(1, std::min(block, first)));
    plugin.startProcessing(sampleRate, maxBlock);
    // stopProcessing is called on both paths so the plug-in is not left processing, and the
    // exception is rethrown unchanged.
    try {
        streamBlocks(plugin, input, first, read, write, resolved, maxBlock, progress);
        plugin.stopProcessing();
    } catch (...) {
        plugin.stopProcessing();
        throw;
    }
}

AudioBuffer Renderer::render(PluginInstance& plugin, const AudioBuffer& input,
                             const std::vector<RenderOptions::Setting>& settings, int blockSize, ProgressBar* progress) {
    const std::size_t frames = input.frameCount();
    // Starts empty and grows by each block the Sink receives; always two channels.
    AudioBuffer output(2, 0, input.sampleRate());
    std::size_t readAt = 0;
    std::size_t writeAt = 0;
    const Source read = [&](AudioBuffer& chunk, std::size_t maxFrames) {
        // readAt grows only by count, which is capped at what is left, so the subtraction stays in
        // range. At the end count is 0, which ends streaming.
        const std::size_t count = std::min(maxFrames, frames - readAt);
        for (std::size_t c = 0; c < input.channelCount(); ++c)
            std::copy(input.channel(c) + readAt, input.channel(c) + readAt + count, chunk.channel(c));
        readAt += count;
        return count;
    };
    const Sink write = [&](const AudioBuffer&, const AudioBuffer& out, std::size_t count) {
        output.resizeFrames(writeAt + count);
        for (std::size_t c = 0; c < 2; ++c) std::copy(out.channel(c), out.channel(c) + count, output.channel(c) + writeAt);
        writeAt += count;
    };
    renderStream(plugin, input.channelCount(), input.sampleRate(), read, write, settings, blockSize, progress);
    return output;
}

void Renderer::streamBlocks(PluginInstance& plugin, AudioBuffer& input, std::size_t firstFrames, const Source& read,
                            const Sink& write, const std::vector<ResolvedSetting>& resolved, int32 maxBlock,
                            ProgressBar* progress) {
    // These are the plug-in's own process buffers: inputs are filled here, and outputs are read
    // back after processBlock.
    HostProcessData& block = plugin.block();
    const int32 inChannels = plugin.inputChannelCount();
    const int32 outChannels = plugin.outputChannelCount();
    // Each setting is queued at sample offset 0, so it applies from the first sample of the first
    // block.
    for (const ResolvedSetting& setting : resolved)
        if (!block.inputChanges().addChange(setting.id, 0, setting.value))
            throw RenderError("cannot queue the parameter settings");

    // Known before the first block, so that a latency refused costs no render.
    const std::size_t tail = tailFrames(plugin, input.sampleRate());
    const auto longest = static_cast<std::size_t>(maxBlock);
    AudioBuffer output(2, longest, input.sampleRate());
    std::size_t done = 0;
    const auto processAndWrite = [&](std::size_t count) {
        // Outputs are zeroed over the full maxBlock, so a plug-in that writes fewer samples leaves
        // silence instead of the previous block's data.
        for (int32 c = 0; c < outChannels; ++c) std::fill(block.output(c), block.output(c) + maxBlock, 0.0f);

        // The settings go with the first block only: processBlock empties the lists.
        plugin.processBlock(static_cast<int32>(count));

        for (int32 c = 0; c < 2; ++c) {
            // A plug-in with one output channel has that channel copied to both left and right.
            const float* source = block.output(std::min(c, outChannels - 1));
            std::copy(source, source + count, output.channel(static_cast<std::size_t>(c)));
        }
        write(input, output, count);
        done += count;
        if (progress != nullptr) progress->update(done);
    };

    // The first block was read by renderStream. Each later read refills the same buffer, and a
    // read of 0 ends the loop.
    for (std::size_t count = firstFrames; count > 0; count = read(input, longest)) {
        for (int32 c = 0; c < inChannels; ++c) {
            // A mono input feeds every channel; a stereo one left and right.
            const float* source = input.channel(std::min<std::size_t>(c, input.channelCount() - 1));
            std::copy(source, source + count, block.input(c));
        }
        processAndWrite(count);
    }

    // The plug-in holds back its latency's worth of the input: silence after
    // the input brings the last samples out.
    for (int32 c = 0; c < inChannels; ++c) std::fill(block.input(c), block.input(c) + maxBlock, 0.0f);
    // The caller's input buffer is zeroed as well, because the Sink receives it with every tail
    // block.
    for (std::size_t channel = 0; channel < input.channelCount(); ++channel)
        std::fill(input.samples(channel).begin(), input.samples(channel).end(), 0.0f);
    // Example: a latency of 1000 with maxBlock 512 gives tail blocks of 512 and 488. done counts
    // these frames too, and ProgressBar caps them at its total.
    for (std::size_t left = tail; left > 0;) {
        const std::size_t count = std::min(left, longest);
        processAndWrite(count);
        left -= count;
    }
    if (progress != nullptr) progress->finish();
}

std::size_t Renderer::tailFrames(const PluginInstance& plugin, double sampleRate) {
    const std::size_t latency = plugin.latencySamples();
    // The limit is in seconds and the latency is in samples, so the limit is scaled by the rate.
    // The comparison is in double, so the product does not overflow.
    if (static_cast<double>(latency) > maxLatencySeconds * sampleRate)
        throw RenderError("the plug-in reports a latency of " + std::to_string(latency) + " samples, more than " +
                          std::to_string(maxLatencySeconds) + " seconds; such a render is refused");
    return latency;
}

AudioBuffer Renderer::renderBundle(const std::string& bundlePath, const AudioBuffer& input,
                                   const std::vector<RenderOptions::Setting>& settings, int blockSize,
                                   ProgressBar* progress) {
    // Declared first, module is destroyed after plugin, which is made from it.
    Vst3Module module(bundlePath);
    PluginInstance plugin(module);
    return render(plugin, input, settings, blockSize, progress);
}

} // namespace quorvex::tools
