#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/vst3host/HostApplication.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3/IAudioProcessor.h"
#include "platform/vst3/IComponent.h"
#include "platform/vst3/IConnectionPoint.h"
#include "platform/vst3/IEditController.h"
#include "tools/render/ComponentHandler.h"
#include "tools/render/Vst3Module.h"

namespace quorvex::tools {

// One plug-in instance driven the way a host drives it.
//
// The constructor creates the module's audio processor class (IComponent and
// its IAudioProcessor), initialises it with a host context, creates its edit
// controller from the class id the component names, initialises it, gives it a
// component handler, connects the two connection points, hands the
// component's state to the controller (getState into a memory stream, then
// setComponentState) and reads the published parameters.
// startProcessing() sets the buses up (stereo main buses), calls
// setupProcessing (offline, 32-bit float), activates the main audio buses,
// then setActive(true) and setProcessing(true). The destructor undoes all of
// it in reverse order; the module must outlive the instance.
//
// Main thread only; processBlock runs on the same thread (an offline render
// has no separate audio thread). Failures throw RenderError with a one-line
// message.
class PluginInstance {
public:
    struct Parameter {
        Steinberg::Vst::ParamID id = 0;
        std::string title; // UTF-8
        double defaultValue = 0.0;
        Steinberg::int32 stepCount = 0;
        Steinberg::int32 flags = 0;
    };

    explicit PluginInstance(Vst3Module& module);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // As the controller publishes them, in its order (empty without a controller).
    const std::vector<Parameter>& parameters() const { return published; }
    // What a controller publishes, in its order.
    static std::vector<Parameter> parametersOf(Steinberg::Vst::IEditController& controller);
    // The first parameter with exactly this title, or null.
    const Parameter* findParameter(std::string_view title) const;
    // Tells the controller a value the host is about to send to the processor.
    void setControllerValue(Steinberg::Vst::ParamID id, double normalized);
    double getControllerValue(Steinberg::Vst::ParamID id) const;

    // A set-up the plug-in refuses throws RenderError; when it is the rate it
    // refuses, the message says the rates it runs at.
    void startProcessing(double sampleRate, Steinberg::int32 maxBlockSize);
    // Empty when the plug-in takes a set-up at the rate (not processing,
    // before startProcessing); else why not, in the words startProcessing
    // would throw: for a plug-in that runs at other rates, which they are.
    std::string rateRefusal(double sampleRate, Steinberg::int32 maxBlockSize);
    // setProcessing(false), setActive(false); nothing when not started.
    void stopProcessing();

    // Valid once processing has started: the main buses' channel counts and
    // the latency the processor reports.
    Steinberg::int32 inputChannelCount() const { return inputChannels; }
    Steinberg::int32 outputChannelCount() const { return outputChannels; }
    Steinberg::uint32 latencySamples() const { return latency; }

    // The block a host hands to process, ready once processing has started:
    // inputChannelCount() input and outputChannelCount() output channels of
    // the maximum block size, and the input and output parameter changes.
    Steinberg::Vst::HostProcessData& block() { return hostBlock; }

    // Processes the first numSamples samples of block() (at most the maximum
    // block size) with its input parameter changes, then empties both change
    // lists. Output parameter changes the processor reports reach the
    // controller, as in a host. Throws RenderError when process fails.
    void processBlock(Steinberg::int32 numSamples);

private:
    void teardown();
    void createController(Vst3Module& module);
    void connectComponents();
    void synchroniseControllerState();
    void readParameters();
    void setUpBuses();
    // The message for a refused set-up, found by trying other rates.
    std::string refusedSetup(double sampleRate, Steinberg::int32 maxBlockSize, Steinberg::tresult result);

    Steinberg::Vst::HostApplication* hostContext = nullptr;
    ComponentHandler* componentHandler = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    bool controllerInitialised = false;
    bool componentInitialised = false;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    bool connected = false;

    std::vector<Parameter> published;

    bool active = false;
    bool processing = false;
    Steinberg::int32 inputChannels = 0;
    Steinberg::int32 outputChannels = 0;
    Steinberg::uint32 latency = 0;
    Steinberg::int64 position = 0;
    Steinberg::Vst::HostProcessData hostBlock;
};

} // namespace quorvex::tools
