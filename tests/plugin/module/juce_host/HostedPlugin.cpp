#include "tests/plugin/module/juce_host/HostedPlugin.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

std::unique_ptr<HostedPlugin> HostedPlugin::load(int blockSize, std::string& loadError) {
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat(0)->findAllTypesForFile(types, QUORVEX_BUNDLE_PATH);
    if (types.isEmpty()) {
        loadError = "JUCE finds no plug-in in " QUORVEX_BUNDLE_PATH;
        return nullptr;
    }
    juce::String error;
    auto instance = formats.createPluginInstance(*types[0], kSampleRate, blockSize, error);
    if (instance == nullptr) {
        loadError = error.toStdString();
        return nullptr;
    }
    if (instance->getTotalNumInputChannels() != 2 || instance->getTotalNumOutputChannels() != 2) {
        loadError = "the plug-in does not offer a stereo input and output";
        return nullptr;
    }
    return std::unique_ptr<HostedPlugin>(new HostedPlugin(std::move(instance), blockSize));
}

HostedPlugin::HostedPlugin(std::unique_ptr<juce::AudioPluginInstance> instance, int size)
    : plugin(std::move(instance)), blockSize(size), buffer(2, size) {
    plugin->setNonRealtime(true);
    plugin->prepareToPlay(kSampleRate, blockSize);
}

std::vector<std::vector<float>> HostedPlugin::render(const std::vector<std::vector<float>>& input,
                                                     const std::function<void()>& beforeBlock) {
    const auto length = input.at(0).size();
    std::vector<std::vector<float>> output(2, std::vector<float>(length));
    for (std::size_t start = 0; start < length; start += static_cast<std::size_t>(blockSize)) {
        const auto count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(blockSize), length - start));
        buffer.setSize(2, count, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom(channel, 0, input[static_cast<std::size_t>(channel)].data() + start, count);
        if (beforeBlock)
            beforeBlock();
        plugin->processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n(buffer.getReadPointer(channel), count, output[static_cast<std::size_t>(channel)].data() + start);
    }
    return output;
}

void HostedPlugin::prepareAgain(int size) {
    plugin->releaseResources();
    blockSize = size;
    buffer.setSize(2, size);
    plugin->prepareToPlay(kSampleRate, blockSize);
}

void HostedPlugin::processOneBlock() {
    buffer.setSize(2, blockSize, false, false, true);
    buffer.clear();
    plugin->processBlock(buffer, midi);
}

juce::AudioProcessorParameter& HostedPlugin::parameter(const juce::String& name) {
    for (auto* candidate : plugin->getParameters())
        if (candidate->getName(64) == name)
            return *candidate;
    throw std::runtime_error("the plug-in publishes no parameter " + name.toStdString());
}

void HostedPlugin::pumpMessages() {
    // What the host and the plug-in hand each other here goes through JUCE's
    // message queue (its asynchronous updates, a restart the plug-in asks
    // for): a marker posted behind them runs once they all have, and each
    // further round lets through what those posted in turn. The host's 60 Hz
    // hand-over of parameter values to the controller does not wait for its
    // timer on this thread, the message thread.
    for (int round = 0; round < 3; ++round) {
        auto reached = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([reached] { *reached = true; });
        // False once the loop was told to quit: nothing more will arrive.
        while (!*reached)
            if (!juce::MessageManager::getInstance()->runDispatchLoopUntil(1))
                return;
    }
}

namespace {

// Runs `use` on the VST3 side of the instance, as JUCE hands it to hosts
// (only for the length of the visit).
template <typename Use>
void withVst3Client(juce::AudioPluginInstance& plugin, Use&& use) {
    struct Visitor : juce::ExtensionsVisitor {
        explicit Visitor(Use& use) : use(use) {}
        void visitVST3Client(const VST3Client& client) override { use(client); }
        Use& use;
    } visitor(use);
    plugin.getExtensions(visitor);
}

} // namespace

juce::MemoryBlock HostedPlugin::savePresetFile() {
    juce::MemoryBlock preset;
    withVst3Client(*plugin, [&](const juce::ExtensionsVisitor::VST3Client& client) { preset = client.getPreset(); });
    return preset;
}

bool HostedPlugin::loadPresetFile(const juce::MemoryBlock& preset) {
    bool loaded = false;
    withVst3Client(*plugin,
                   [&](const juce::ExtensionsVisitor::VST3Client& client) { loaded = client.setPreset(preset); });
    return loaded;
}

bool HostedPlugin::pauseProcessing() {
    bool paused = false;
    withVst3Client(*plugin, [&](const juce::ExtensionsVisitor::VST3Client& client) {
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        auto* component = client.getIComponentPtr();
        if (component == nullptr ||
            component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) !=
                Steinberg::kResultOk ||
            processor == nullptr)
            return;
        paused = processor->setProcessing(false) == Steinberg::kResultOk &&
                 processor->setProcessing(true) == Steinberg::kResultOk;
        processor->release();
    });
    return paused;
}
