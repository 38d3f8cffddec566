#include "plugin/processor/Processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/core/Element.h"
#include "engine/core/Filter.h"
#include "engine/core/Graph.h"
#include "engine/core/QELException.h"
#include "engine/ui/UIControl.h"
#include "engine/ui/UIPanel.h"
#include "engine/core/Util.h"
#include "plugin/processor/BiquadRBJPropertiesHandler.h"
#include "plugin/processor/ControlValueTransforms.h"
#include "plugin/processor/LinkedControlPairs.h"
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
    {{"InputGainL", "InputGainR"}, {0}, T::inputGainToLinear},
    {{"BassLiftL", "BassLiftR"}, {0}, T::bassLiftToBypass},
    {{"BassL", "PeakL", "HighL", "BassR", "PeakR", "HighR"}, {0}, T::eqGainToDecibels},
    {{"VolumeL", "VolumeR"}, {0}, T::volumeToGain},
    {{"Mix"}, {0, 2}, T::mixToDryFader},
    {{"Mode"}, {0, 1, 2, 3, 4, 5, 6, 7}, keepRunning},
    {{"Mode"}, {8}, T::modeToRightChainOff},
    {{"ClassicPopL", "ClassicPopR"}, {0}, T::classicPopToHighFrequency},
};

bool assignedTo(const TransformAssignment& row, const std::string& controlName) {
    for (const char* name : row.controls)
        if (controlName == name) return true;
    return false;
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

// Values that are not numbers count as equal, so they are never copied.
bool differ(float a, float b) { return a < b || a > b; }

} // namespace

std::span<const std::pair<const char*, const char*>> Processor::rbjBiquadElements() { return RbjBiquadElements; }

std::span<const Processor::TransformAssignment> Processor::transformAssignments() { return TransformAssignments; }

Processor::Processor(const FUID& controllerClassId) : QelVst3Processor(controllerClassId) {
    // Built here, on the main thread, rather than on first use in a block.
    LinkedControlPairs::partners();
}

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

tresult Processor::notify(IMessage* message) { return QelVst3Processor::notify(message); }

// --- Engine configuration ---------------------------------------------------------------

void Processor::initControls() {
    if (!controls) return;
    for (const auto& control : *controls) {
        for (const TransformAssignment& row : TransformAssignments) {
            if (!assignedTo(row, control->getName())) continue;
            const auto& targets = control->getProperties();
            if (!targets) throw qel::QELException("Control: Properties are not set.");
            for (const std::size_t index : row.targets) control->setScalarConverter(targets->at(index), row.transform);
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
    modeId = -1;
    int32 size = 0;
    for (const auto& [id, uiControl] : uiControlsById) size = std::max(size, id + 1);
    blockEntries.assign(static_cast<std::size_t>(size), BlockEntry{});
    partnerIds.assign(static_cast<std::size_t>(size), -1);
    leftHalves.assign(static_cast<std::size_t>(size), false);
    lastSent.assign(static_cast<std::size_t>(size), std::nan(""));
    const auto& pairs = LinkedControlPairs::list();
    for (const auto& [id, uiControl] : uiControlsById) {
        if (id < 0) continue;
        if (uiControl->name == "Mode") modeId = id;
        const std::string* partner = LinkedControlPairs::partnerOf(uiControl->name);
        if (partner == nullptr) continue;
        const auto found = uiControlsByName.find(*partner);
        if (found != uiControlsByName.end()) partnerIds[static_cast<std::size_t>(id)] = found->second->id;
        // Each left-to-right pair comes first, its twin after it.
        for (std::size_t k = 0; k < pairs.size(); k += 2)
            if (pairs[k].first == uiControl->name) leftHalves[static_cast<std::size_t>(id)] = true;
    }
}

Processor::BlockEntry* Processor::blockEntry(int32 id) {
    if (id < 0 || static_cast<std::size_t>(id) >= blockEntries.size()) return nullptr;
    return &blockEntries[static_cast<std::size_t>(id)];
}

int32 Processor::partnerIdOf(int32 id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= partnerIds.size()) return -1;
    return partnerIds[static_cast<std::size_t>(id)];
}

void Processor::applyMode(float value, ControlWrite path, bool copyPairs) {
    if (ControlValueTransforms::isLinked(value)) {
        linked.store(true);
        linkSyncRequested.store(true);
        if (copyPairs) {
            for (const auto& [first, second] : LinkedControlPairs::list()) {
                const auto left = controlsByName.find(first);
                const auto right = controlsByName.find(second);
                if (left == controlsByName.end() || right == controlsByName.end()) continue;
                const float leftValue = left->second->getValue();
                if (differ(leftValue, right->second->getValue())) writeControl(*right->second, leftValue, path);
            }
        }
    } else {
        linked.store(false);
    }
    mono.store(ControlValueTransforms::isMono(value));
}

void Processor::setParameter(int32 id, float value) {
    const auto uiControl = uiControlsById.find(id);
    if (uiControl == uiControlsById.end()) {
        QelVst3Processor::setParameter(id, value);
        return;
    }
    if (uiControl->second->name == "Mode") {
        // Already applied ahead of the block's other changes.
        if (applyingBlock && modeTakenFirst) return;
        applyMode(value, ControlWrite::Posted, true);
    }
    if (!linked.load()) {
        QelVst3Processor::setParameter(id, value);
        return;
    }
    const auto control = controlsById.find(id);
    if (control == controlsById.end()) return;
    BlockEntry* own = applyingBlock ? blockEntry(id) : nullptr;
    if (own != nullptr && own->replaced) value = static_cast<float>(own->value);
    const int32 partnerId = partnerIdOf(id);
    const BlockEntry* partnerEntry = applyingBlock ? blockEntry(partnerId) : nullptr;
    // A partner that comes in the same block takes its own value.
    if (partnerId >= 0 && (partnerEntry == nullptr || !partnerEntry->given)) {
        const auto partnerControl = controlsById.find(partnerId);
        if (partnerControl != controlsById.end()) {
            writeControl(*partnerControl->second, value, ControlWrite::Posted);
            if (own != nullptr) own->mirrored = true;
        }
    }
    QelVst3Processor::setParameter(id, value);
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
    if (mode != controlsByName.end()) applyMode(mode->second->getValue(), ControlWrite::Immediate, false);
}

void Processor::gatherBlockChanges(IParameterChanges* changes) {
    for (BlockEntry& entry : blockEntries) entry = BlockEntry{};
    // The same reading as the framework's, which stops the block at a
    // missing queue: what follows it never applies.
    forEachLastValue(changes, [this](int32 id, double value) {
        if (BlockEntry* entry = blockEntry(id)) {
            entry->given = true;
            entry->value = value;
            entry->sent = value;
        }
    });
}

bool Processor::halfChanged(int32 id, const BlockEntry& entry) const {
    const auto control = controlsById.find(id);
    if (control == controlsById.end()) return false;
    const auto value = static_cast<float>(entry.value);
    const double sent = lastSent[static_cast<std::size_t>(id)];
    const bool sentBefore = !std::isnan(sent);
    return (!sentBefore || differ(value, static_cast<float>(sent))) && differ(value, control->second->getValue());
}

void Processor::resolveEchoes() {
    for (int32 id = 0; static_cast<std::size_t>(id) < blockEntries.size(); ++id) {
        const int32 partnerId = partnerIdOf(id);
        if (partnerId <= id) continue; // each pair once
        BlockEntry* a = blockEntry(id);
        BlockEntry* b = blockEntry(partnerId);
        if (b == nullptr || !a->given || !b->given) continue;
        if (!differ(static_cast<float>(a->value), static_cast<float>(b->value))) continue;
        const bool aChanged = halfChanged(id, *a);
        const bool bChanged = halfChanged(partnerId, *b);
        const bool aWins = aChanged == bChanged ? leftHalves[static_cast<std::size_t>(id)] : aChanged;
        BlockEntry* loser = aWins ? b : a;
        loser->replaced = true;
        loser->value = aWins ? a->value : b->value;
    }
}

bool Processor::movesMode(float value) const {
    return ControlValueTransforms::isLinked(value) != linked.load() ||
           ControlValueTransforms::isMono(value) != mono.load();
}

void Processor::rememberSent() {
    for (std::size_t id = 0; id < blockEntries.size(); ++id)
        if (blockEntries[id].given) lastSent[id] = blockEntries[id].sent;
}

bool Processor::processParameterChanges(ProcessData& data) {
    linkSyncRequested.store(false);
    gatherBlockChanges(data.inputParameterChanges);
    const BlockEntry* mode = blockEntry(modeId);
    modeTakenFirst = mode != nullptr && mode->given;
    const bool moved = modeTakenFirst && movesMode(static_cast<float>(mode->value));
    if (modeTakenFirst) {
        try {
            if (moved)
                setParameter(modeId, static_cast<float>(mode->value));
            else
                QelVst3Processor::setParameter(modeId, static_cast<float>(mode->value));
        } catch (...) {
            // As any failed change: dropped, the others still apply.
        }
    }
    // A block that moved the switch applies its pairs as given.
    if (!moved && linked.load()) resolveEchoes();
    rememberSent();
    applyingBlock = true;
    bool proceed = true;
    try {
        proceed = QelVst3Processor::processParameterChanges(data);
    } catch (...) {
        applyingBlock = false;
        throw;
    }
    applyingBlock = false;
    return proceed;
}

bool Processor::processOutputParameterChanges(ProcessData& data) {
    IParameterChanges* reports = data.outputParameterChanges;

    // Meters: the first samples of system outputs 2 and 3 after the last
    // engine block that succeeded.
    if (reports != nullptr && vuLeftId >= 0 && vuRightId >= 0) {
        const float left = getLastOutputHead(2);
        const float right = mono.load() ? left : getLastOutputHead(3);
        reportValue(reports, vuLeftId, left);
        reportValue(reports, vuRightId, right);
    }

    if (linked.load() && linkSyncRequested.load()) {
        for (const auto& pair : LinkedControlPairs::list()) {
            const auto control = controlsByName.find(pair.first);
            if (control != controlsByName.end() && reports != nullptr)
                reportValue(reports, control->second->getId(), control->second->getValue());
        }
    }
    linkSyncRequested.store(false);

    // The values this block's changes ended on elsewhere than the host sent
    // them: the partners mirrored, and echoes that yielded. Reported as the
    // controls took them (clamped; a value that is not finite changed nothing).
    IParameterChanges* changes = data.inputParameterChanges;
    if (changes == nullptr || reports == nullptr) return true;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) break;
        const int32 id = static_cast<int32>(queue->getParameterId());
        BlockEntry* entry = blockEntry(id);
        if (entry == nullptr) continue;
        if (entry->replaced) reportValue(reports, id, entry->value);
        const int32 partnerId = partnerIdOf(id);
        if (entry->mirrored && partnerId >= 0) reportValue(reports, partnerId, entry->value);
        // One report per change, also when a host lists a parameter twice.
        entry->replaced = false;
        entry->mirrored = false;
    }
    return true;
}
