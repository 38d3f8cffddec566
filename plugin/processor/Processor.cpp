#include "plugin/processor/Processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/core/Element.h"
#include "engine/core/Filter.h"
#include "engine/core/Graph.h"
#include "engine/core/Property.h"
#include "engine/core/QELException.h"
#include "engine/ui/UIControl.h"
#include "engine/ui/UIPanel.h"
#include "engine/core/Util.h"
#include "plugin/processor/BiquadRBJPropertiesHandler.h"
#include "plugin/processor/ControlValueTransforms.h"
#include "plugin/processor/ProductDescriptions.h"
#include "plugin/processor/QelFlushToZeroGuard.h"
#include "plugin/processor/TubeStageVoutTable.h"
#include "plugin/processor/VUMeterFilter.h"
#include "platform/vst3/IParameterChanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The biquads that get a coefficient handler, as (graph, element).
const std::array<std::pair<const char*, const char*>, 8> RbjBiquadElements{{
    {"BassLiftL", "BassLift"},
    {"BassLiftR", "BassLift"},
    {"EQL", "Bass"},
    {"EQL", "Peak"},
    {"EQL", "High"},
    {"EQR", "Bass"},
    {"EQR", "Peak"},
    {"EQR", "High"},
}};

using TransformAssignment = Processor::TransformAssignment;

// The right channel's audio graphs run in every mode, their output unheard
// while mono: leaving mono then continues a live signal, where a chain held
// still would resume from a past one, which its DC blocker takes a quarter
// of a second to forget. Only the right meter stops.
float keepRunning(float) { return 0.0f; }

using T = ControlValueTransforms;
const TransformAssignment TransformAssignments[] = {
    {{"InputGainL", "InputGainR"}, {{"Gain"}}, T::inputGainToLinear},
    {{"BassLiftL", "BassLiftR"}, {{"Bypass"}}, T::bassLiftToBypass},
    {{"BassL", "PeakL", "HighL", "BassR", "PeakR", "HighR"}, {{"Gain"}}, T::eqGainToDecibels},
    {{"VolumeL", "VolumeR"}, {{"Gain"}}, T::volumeToGain},
    // The dry fader of each mixer; the wet one ("1") follows the value as it is.
    {{"Mix"}, {{"0"}}, T::mixToDryFader},
    {{"Mode"},
     {{"Off", "GainR"},
      {"Off", "InterpolatorR"},
      {"Off", "BassLiftR"},
      {"Off", "EQR"},
      {"Off", "TubeStageR"},
      {"Off", "DecimatorR"},
      {"Off", "DC blockR"},
      {"Off", "DryWetVolumeR"}},
     keepRunning},
    {{"Mode"}, {{"Off", "VUR"}}, T::modeToRightChainOff},
    {{"ClassicPopL", "ClassicPopR"}, {{"Frequency"}}, T::classicPopToHighFrequency},
};

bool assignedTo(const TransformAssignment& row, const std::string& controlName) {
    for (const char* name : row.controls)
        if (controlName == name) return true;
    return false;
}

bool matchesTarget(const Processor::TransformTarget& wanted, const qel::Property& target) {
    return target.getName() == wanted.property && (wanted.graph == nullptr || target.getGraphName() == wanted.graph);
}

std::shared_ptr<std::vector<char>> bytesOf(const std::string& text) {
    return std::make_shared<std::vector<char>>(text.begin(), text.end());
}

qel::Element* elementOf(qel::Driver& driver, const char* graph, const char* element) {
    return driver.getGraph(graph)->getContext()->getElement(element);
}

void reportValue(IParameterChanges* changes, int32 id, double value) {
    int32 queueIndex = 0;
    IParamValueQueue* queue = changes->addParameterData(static_cast<ParamID>(id), queueIndex);
    if (queue == nullptr) return;
    int32 pointIndex = 0;
    queue->addPoint(0, value, pointIndex);
}

// The engine controls by parameter id, as LinkedValues reads and writes them.
class EngineControls final : public LinkedValues::Controls {
public:
    using ControlMap = std::unordered_map<int32, std::shared_ptr<qel::Control>>;
    EngineControls(const ControlMap& controls, QelVst3Processor::ControlWrite path)
        : controls(controls), path(path) {}

    float value(LinkedValues::Id id) const override {
        const auto found = controls.find(id);
        return found == controls.end() ? std::nanf("") : found->second->getValue();
    }
    void write(LinkedValues::Id id, float value) override {
        const auto found = controls.find(id);
        if (found != controls.end()) QelVst3Processor::writeControl(*found->second, value, path);
    }

private:
    const ControlMap& controls;
    QelVst3Processor::ControlWrite path;
};

// The host's output parameter changes, at offset 0.
class HostReports final : public LinkedValues::Reports {
public:
    explicit HostReports(IParameterChanges* changes) : changes(changes) {}
    void report(LinkedValues::Id id, double value) override { reportValue(changes, id, value); }

private:
    IParameterChanges* changes;
};

} // namespace

std::span<const std::pair<const char*, const char*>> Processor::rbjBiquadElements() { return RbjBiquadElements; }

std::span<const Processor::TransformAssignment> Processor::transformAssignments() { return TransformAssignments; }

Processor::Processor(const FUID& controllerClassId) : QelVst3Processor(controllerClassId) {}

Processor::~Processor() = default;

const QelDSPElementFactory::CreatorMap& Processor::pluginCreators() {
    static const QelDSPElementFactory::CreatorMap creators{{"VUMeterFilter", &Processor::createVUMeterFilter}};
    return creators;
}

qel::Filter* Processor::createVUMeterFilter() { return new VUMeterFilter(VUMeterFilter::DefaultMeterScale, 1.0f); }

std::shared_ptr<qel::PluginDSPElementFactory> Processor::createElementFactory() {
    auto factory = std::make_shared<QelDSPElementFactory>();
    factory->setCreators(pluginCreators());
    return factory;
}

std::shared_ptr<QelVst3Processor::Bytes> Processor::getSystemDescription() {
    return bytesOf(ProductDescriptions::systemDescription());
}

std::shared_ptr<QelVst3Processor::Bytes> Processor::getUIDescription() {
    return bytesOf(ProductDescriptions::uiDescription());
}

int32 Processor::getRampBlocks() { return 10; }

int64_t Processor::getSettleSamples() {
    // The tube stage idles at a steady voltage that the DC blockers take
    // time to settle on: without this an activation would start with a thump.
    // Their pole is fixed per sample, so they settle in a number of samples,
    // whatever the rate: as many as the warm-up runs.
    return SettleSamples;
}

uint32 Processor::getLatencySamples() { return 11; }

// --- Engine configuration ---------------------------------------------------------------

void Processor::initControls() {
    if (!controls) return;
    for (const auto& control : *controls) {
        for (const TransformAssignment& row : TransformAssignments) {
            if (!assignedTo(row, control->getName())) continue;
            const auto& targets = control->getProperties();
            if (!targets) throw qel::QELException("Control: Properties are not set.");
            for (const TransformTarget& wanted : row.targets) {
                bool found = false;
                for (const auto& target : *targets) {
                    if (!matchesTarget(wanted, *target)) continue;
                    control->setScalarConverter(target, row.transform);
                    found = true;
                }
                if (!found)
                    throw qel::QELException("Processor: control " + control->getName() + " has no target " +
                                            wanted.property + (wanted.graph ? std::string(" of graph ") + wanted.graph
                                                                            : std::string()));
            }
        }
    }
}

void Processor::configureGraph() {
    // Ids from an earlier description must not stand in for missing meters.
    vuLeftId = -1;
    vuRightId = -1;
    if (panels) {
        for (const auto& panel : *panels) {
            if (!panel || !panel->controls) continue;
            for (const auto& uiControl : *panel->controls) {
                if (uiControl->name == "VUL") vuLeftId = uiControl->id;
                if (uiControl->name == "VUR") vuRightId = uiControl->id;
            }
        }
    }
    // The UI description is QuorvexUI.xml; the message names it
    // system-ui.xml, as callers may match that text.
    if (vuLeftId < 0 || vuRightId < 0)
        throw qel::QELException("Didn't find left and right VU metere in system-ui.xml. VULId=" +
                                qel::toString(vuLeftId) + " VURId=" + qel::toString(vuRightId));

    for (const auto& [graph, element] : RbjBiquadElements) {
        auto* filter = dynamic_cast<qel::Filter*>(elementOf(*driver, graph, element));
        if (filter == nullptr)
            throw qel::QELException(std::string("Processor: not a filter: ") + graph + "/" + element);
        filter->setPropertiesHandler(std::make_shared<BiquadRBJPropertiesHandler>(filter));
    }

    const qel::PropertyMap range{{"VinMin", "-1"}, {"VinMax", "1"}, {"DeltaV", "0.005"}};
    const auto& values = TubeStageVoutTable::values();
    auto table = std::make_shared<std::vector<qel::scalar>>(values.begin(), values.end());
    for (const char* graph : {"TubeStageL", "TubeStageR"}) {
        qel::Element* tubeStage = elementOf(*driver, graph, "TubeStage");
        tubeStage->propertyChanged("Vout", table);
        tubeStage->propertiesChanged(range);
    }
    prepareLinking();
}

void Processor::setClassicPop(float value) {
    if (!controls) return;
    for (const auto& control : *controls)
        if (control->getName() == "ClassicPopL" || control->getName() == "ClassicPopR")
            writeControl(*control, value, ControlWrite::Immediate);
}

long long Processor::warmUpBlockCount(float rate, int64_t blockSize) {
    const double blocks = static_cast<double>(rate) * 0.3 / static_cast<double>(static_cast<float>(blockSize));
    return static_cast<long long>(blocks) + 1;
}

void Processor::warmUp() {
    QelFlushToZeroGuard floatingPointMode;
    driver->setSuspend(false);
    if (!(driver->getSamplingRate() >= 0.0f)) driver->setSamplingRate(48000.0f);
    if (driver->getMaxBlockSize() < 0) driver->setMaxBlockSize(480);

    const int64_t blockSize = driver->getMaxBlockSize();
    const std::vector<qel::scalar> zeros(static_cast<std::size_t>(blockSize), 0.0f);
    const InputList silentStereo{zeros.data(), zeros.data()};
    const long long blocks = warmUpBlockCount(driver->getSamplingRate(), blockSize);

    // The treble shelves run at 7000 Hz while warming up; the first host
    // block hands them the classic-pop frequency again.
    setClassicPop(0.0f);
    for (long long b = 0; b < blocks; ++b) driver->process(silentStereo, static_cast<uint64_t>(blockSize));
    setClassicPop(1.0f);
}

// --- Parameters and linking ------------------------------------------------------------------

void Processor::prepareLinking() {
    int32 size = 0;
    for (const auto& [id, uiControl] : uiControlsById) size = std::max(size, id + 1);
    auto idOf = [this](const std::string& name) {
        const auto found = uiControlsByName.find(name);
        return found == uiControlsByName.end() ? -1 : found->second->id;
    };
    linking.prepare(size, idOf("Mode"), LinkedValues::productPairs(idOf));
}

// The break is marked once the base has taken it: a block that starts
// before (on another thread) belongs to the stream that ends, and must not
// use the break up. An activation marks it again, as a block that meets its
// restart plays silence and reports nothing.
tresult Processor::setActive(TBool state) {
    const bool activating = state != 0 && !active.load();
    const tresult result = QelVst3Processor::setActive(state);
    active.store(state != 0);
    if (state == 0 || activating) linking.streamEnded();
    return result;
}

tresult Processor::setProcessing(TBool state) {
    const tresult result = QelVst3Processor::setProcessing(state);
    if (state == 0) linking.streamEnded();
    return result;
}

tresult Processor::setupProcessing(ProcessSetup& setup) {
    const tresult result = QelVst3Processor::setupProcessing(setup);
    if (result == kResultOk) linking.streamEnded();
    return result;
}

void Processor::restoreParameter(int32 id, float value) {
    // Mirroring here would copy each right value over its left partner read
    // just before it; the mode is evaluated once the whole state is in.
    writeParameter(id, value, ControlWrite::Immediate);
}

void Processor::stateRestored() {
    // The stored values are what the controller reads from the same stream:
    // copying a pair here would leave the two disagreeing.
    const auto mode = controlsByName.find("Mode");
    if (mode == controlsByName.end()) return;
    linking.restored(mode->second->getValue());
    mono.store(linking.mono());
}

float Processor::savedValue(const qel::Control& control) {
    return linking.savedValue(control.getId(), EngineControls(controlsById, ControlWrite::Immediate));
}

bool Processor::processParameterChanges(ProcessData& data) {
    EngineControls engine(controlsById, ControlWrite::Posted);
    linking.beginBlock(isRightOutputHidden(), engine);
    const bool proceed = forEachLastValue(data.inputParameterChanges, [this](int32 id, double value) {
        if (bypassId >= 0 && id == bypassId)
            bypass.store(value > 0.5);
        else
            linking.take(id, value);
    });
    try {
        linking.apply(engine);
    } catch (...) {
        // The changes written before the failure stay.
    }
    mono.store(linking.mono());
    // A bypassed block does not reach the reports after the engine: it
    // sends them here, the values the linking made of its own and the
    // meters as they stand, which end the controller's moment for it.
    if (bypass.load() && data.outputParameterChanges != nullptr) report(data.outputParameterChanges, false);
    return proceed;
}

Processor::int32 Processor::pauseAt(int32 numSamples) {
    if (!linking.waitsForRightHidden()) return 0;
    const int64_t hiddenAfter = samplesUntilRightHidden();
    return hiddenAfter > 0 && hiddenAfter < numSamples ? static_cast<int32>(hiddenAfter) : 0;
}

void Processor::paused() {
    EngineControls engine(controlsById, ControlWrite::Posted);
    linking.rightHidden(engine);
}

bool Processor::processOutputParameterChanges(ProcessData& data) {
    if (data.outputParameterChanges != nullptr) report(data.outputParameterChanges, true);
    return true;
}

void Processor::report(IParameterChanges* reports, bool measured) {
    // Meters: the first samples of system outputs 2 and 3 after the last
    // engine block that succeeded.
    if (vuLeftId >= 0 && vuRightId >= 0) {
        if (measured) {
            const float left = getLastOutputHead(2);
            meterLeft.store(left);
            meterRight.store(mono.load() ? left : getLastOutputHead(3));
        }
        reportValue(reports, vuLeftId, meterLeft.load());
        reportValue(reports, vuRightId, meterRight.load());
    }
    EngineControls engine(controlsById, ControlWrite::Posted);
    HostReports host(reports);
    linking.report(engine, host);
}
