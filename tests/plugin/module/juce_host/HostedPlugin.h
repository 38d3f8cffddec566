#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

// The bundle as a JUCE-based host holds it: found and created through
// AudioPluginFormatManager with JUCE's VST3 format, prepared, and fed blocks
// of a fixed size on the calling thread, which is also JUCE's message thread.
class HostedPlugin {
public:
    static constexpr double kSampleRate = 48000.0;

    // Empty when the bundle cannot be loaded; `loadError` says why.
    static std::unique_ptr<HostedPlugin> load(int blockSize, std::string& loadError);

    // Renders `input` (two channels of equal length) in blocks of the prepared
    // size, the last one shorter when the length is not a multiple of it.
    // `beforeBlock`, if given, runs before each block (a host writing its
    // automation lanes).
    std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& input,
                                           const std::function<void()>& beforeBlock = {});
    // One block of silence, to hand the host's pending parameter values to the processor.
    void processOneBlock();
    // Prepares the plug-in again for blocks of `size`, as a host that meets a
    // longer block than it prepared for does in the middle of a stream.
    void prepareAgain(int size);

    // Stops and restarts processing, active, as some hosts do while a
    // person edits (JUCE itself stops it only to deactivate).
    bool pauseProcessing();

    // The host's own parameter, looked up by the title the plug-in publishes.
    juce::AudioProcessorParameter& parameter(const juce::String& name);
    void set(const juce::String& name, float normalisedValue) { parameter(name).setValue(normalisedValue); }
    float value(const juce::String& name) { return parameter(name).getValue(); }

    // Runs the message loop until what the host and plug-in have handed each
    // other through it (controller updates, edits), and what those post in
    // turn, has arrived.
    static void pumpMessages();

    juce::AudioPluginInstance& instance() { return *plugin; }

    // A .vstpreset file of the plug-in's current state, and loading one, as
    // JUCE-based hosts write and load them (VST3PluginFormat's preset calls).
    juce::MemoryBlock savePresetFile();
    bool loadPresetFile(const juce::MemoryBlock& preset);

private:
    explicit HostedPlugin(std::unique_ptr<juce::AudioPluginInstance> instance, int blockSize);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
