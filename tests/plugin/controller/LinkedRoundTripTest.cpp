// The product's processor, controller and editor together under a small
// host of our own: values travel as a VST3 host carries them (edits to the
// processor with the next block, the processor's reports to the
// controller), and after every load the processor, the editor, the host's
// own parameter values and the saved state must hold the same settings.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/UIPanel.h"
#include "platform/gui/BundleResources.h"
#include "platform/gui/CControl.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3host/MemoryStream.h"
#include "plugin/controller/Controller.h"
#include "plugin/controller/Editor.h"
#include "plugin/processor/ComponentState.h"
#include "plugin/processor/ProductClassIds.h"
#include "plugin/processor/Processor.h"
#include "ProductEditorFixture.h"
#include "tests/plugin/processor/ProductParameterIds.h"
#include "tests/support/BuildSkin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VSTGUI;

namespace {

// The settings: every parameter before the meters.
constexpr int32 SettingCount = VUL;

class FakeHostContext : public OwnerManagedInterfaces<FUnknown> {};

// One plug-in instance in a host. The host keeps its own value of every
// parameter: the user's edits it receives (performEdit), which it sends to
// the processor with the next block. The processor's reports go to the
// controller only, as some hosts pass them, after the block and together
// with the host's own changes, in id order; `reportsAreHostValues` makes
// the host also take them as its own values, as others do.
class Rig : public OwnerManagedInterfaces<IComponentHandler> {
public:
    explicit Rig(bool withEditor, bool reportsAreHostValues = false) : reportsAreHostValues(reportsAreHostValues) {
        processor = new Processor(ControllerClassId);
        EXPECT_EQ(processor->initialize(&context), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(processor->setActive(true), kResultOk);
        block.prepare(2, 2, 64, 64);

        controller = new Controller();
        EXPECT_EQ(controller->initialize(nullptr), kResultOk);
        controller->setComponentHandler(this);
        for (int32 id = 0; id < SettingCount; ++id) host[id] = controller->getParamNormalized(static_cast<ParamID>(id));
        if (withEditor) {
            editor = dynamic_cast<Editor*>(controller->createView("editor"));
            EXPECT_NE(editor, nullptr);
            EXPECT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
            controller->editorAttached(editor);
        }
    }
    ~Rig() override {
        if (editor != nullptr) {
            controller->editorRemoved(editor);
            editor->close();
            editor->release();
        }
        controller->terminate();
        controller->release();
        processor->setActive(false);
        processor->terminate();
        processor->release();
    }

    tresult beginEdit(ParamID) override { return kResultOk; }
    // The controller's edits: the host's own value, and to the processor with the next block.
    tresult performEdit(ParamID id, ParamValue value) override {
        host[static_cast<int32>(id)] = value;
        toProcessor[id] = value;
        ++edits;
        return kResultOk;
    }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32) override { return kResultOk; }

    // The host sets a value of its own (automation, its generic editor):
    // to the processor with the next block, and to the controller.
    void hostSets(int32 id, double value) {
        host[id] = value;
        toProcessor[static_cast<ParamID>(id)] = value;
        toController[static_cast<ParamID>(id)] = value;
    }

    // Automation lanes: the host sends each of their values with the next
    // block, and hands it to the controller at once, in id order, as a host
    // does whose controller runs on the thread that sets the values.
    void hostPlaysLanes(const std::map<int32, double>& lanes) {
        for (const auto& [id, value] : lanes) {
            host[id] = value;
            toProcessor[static_cast<ParamID>(id)] = value;
            controller->setParamNormalized(static_cast<ParamID>(id), value);
        }
    }

    // One block with what waits for the processor; then the controller
    // hears the host's values and the reports.
    void runBlock() {
        block.clearChanges();
        for (const auto& [id, value] : toProcessor) block.inputChanges().addChange(id, 0, value);
        toProcessor.clear();
        block.setNumSamples(64);
        ASSERT_EQ(processor->process(block.data()), kResultOk);
        ParameterChanges& reports = block.outputChanges();
        for (int32 i = 0; i < reports.getParameterCount(); ++i) {
            IParamValueQueue* queue = reports.getParameterData(i);
            int32 offset = 0;
            ParamValue value = 0;
            if (queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk) continue;
            const auto id = static_cast<int32>(queue->getParameterId());
            toController[static_cast<ParamID>(id)] = value;
            if (reportsAreHostValues && id != VUL && id != VUR) host[id] = value;
        }
        const std::map<ParamID, double> heard = std::move(toController);
        toController.clear();
        for (const auto& [id, value] : heard) controller->setParamNormalized(id, value);
    }

    // Blocks until nothing waits any more; false when it never settles.
    bool settle() {
        for (int k = 0; k < 8; ++k) {
            runBlock();
            if (toProcessor.empty() && toController.empty()) return true;
        }
        return false;
    }

    // The user moves a control in the editor: one gesture.
    void userSets(int32 id, float value) {
        CControl* view = editor->getViewById(id);
        ASSERT_NE(view, nullptr);
        view->setValue(value);
        editor->controlBeginEdit(view);
        editor->valueChanged(view);
        editor->controlEndEdit(view);
    }

    std::vector<uint8> state() {
        MemoryStream stream;
        EXPECT_EQ(processor->getState(&stream), kResultOk);
        return stream.getData();
    }
    // The host restores a state: into the processor, into the controller,
    // and it reads its parameter values back from the controller.
    void restore(const std::vector<uint8>& bytes) {
        MemoryStream forProcessor(bytes);
        EXPECT_EQ(processor->setState(&forProcessor), kResultOk);
        MemoryStream forController(bytes);
        EXPECT_EQ(controller->setComponentState(&forController), kResultOk);
        for (int32 id = 0; id < SettingCount; ++id) host[id] = controller->getParamNormalized(static_cast<ParamID>(id));
    }

    // Every setting as the processor's saved state holds it.
    std::map<int32, float> savedSettings() {
        std::map<int32, float> values;
        MemoryStream stream(state());
        ComponentState::read(&stream, [&](int32 id, float value) {
            if (id >= 0 && id < SettingCount) values[id] = value;
        });
        return values;
    }

    FakeHostContext context;
    Processor* processor = nullptr;
    Controller* controller = nullptr;
    Editor* editor = nullptr;
    HostProcessData block;
    bool reportsAreHostValues = false;
    std::map<int32, double> host;
    std::map<ParamID, double> toProcessor;
    std::map<ParamID, double> toController;
    int edits = 0;
};

// Checks that everybody holds `expected` for every setting.
void expectEverybodyHolds(Rig& rig, const std::map<int32, float>& expected, const std::string& what) {
    const std::map<int32, float> saved = rig.savedSettings();
    for (const auto& [id, value] : expected) {
        SCOPED_TRACE(what + ", parameter " + std::to_string(id));
        EXPECT_EQ(saved.at(id), value) << "the processor's saved state";
        EXPECT_EQ(static_cast<float>(rig.controller->getParamNormalized(static_cast<ParamID>(id))), value)
            << "the controller";
        EXPECT_EQ(static_cast<float>(rig.host.at(id)), value) << "the host's own value";
        if (rig.editor != nullptr) {
            EXPECT_EQ(rig.editor->getViewById(id)->getValue(), value) << "the editor";
        }
    }
}

class LinkedRoundTrip : public ::testing::Test {
protected:
    void SetUp() override { BundleResources::setDirectory(BuildSkin::folder().string()); }
    void TearDown() override { BundleResources::setDirectory(""); }
};

// The settings saved in each mode: in dual the pairs differ, in the linked
// positions they are equal, as a linked plug-in holds them.
std::map<int32, float> savedIn(float mode) {
    if (mode == 0.5f)
        return {{InputGainL, 0.6f}, {InputGainR, 0.4f}, {BassL, 0.3f}, {BassR, 0.7f}, {PeakL, 0.5f},
                {PeakR, 0.5f},      {HighL, 0.8f},      {HighR, 0.5f}, {OutR, 0.45f}, {OutL, 0.55f}, {Mode, 0.5f}};
    return {{InputGainL, 0.6f}, {InputGainR, 0.6f}, {BassL, 0.3f}, {BassR, 0.3f}, {PeakL, 0.5f},
            {PeakR, 0.5f},      {HighL, 0.8f},      {HighR, 0.8f}, {OutR, 0.45f}, {OutL, 0.45f}, {Mode, mode}};
}

// From mono, dual and linked into a preset and into a state saved in each:
// afterwards the processor, the editor, the host's values and the saved
// state hold the saved settings. (A dual preset loaded into a linked
// instance must not end with the right values on both sides in the
// processor while the editor and the host show the preset's.)
TEST_F(LinkedRoundTrip, EveryLoadFromEveryModeEndsWithTheSameValuesEverywhere) {
    // One instance with its editor open takes every load in turn, as in a
    // long session.
    Rig rig(true);
    const float modes[] = {0.0f, 0.5f, 1.0f};
    for (const float savedMode : modes) {
        // The source instance, set by its host in one block; its state and
        // a preset of the same settings (values in parameter order, which
        // is the editor's order) are saved from it.
        Rig source(false);
        const std::map<int32, float> settings = savedIn(savedMode);
        for (const auto& [id, value] : settings) source.hostSets(id, value);
        ASSERT_TRUE(source.settle());
        expectEverybodyHolds(source, settings, "the source saved in mode " + std::to_string(savedMode));
        const std::vector<uint8> state = source.state();
        std::vector<float> preset;
        for (CControl* view : rig.editor->getViews()) {
            const int32 id = view->getTag();
            const bool setting = id >= 0 && id < SettingCount;
            preset.push_back(setting ? static_cast<float>(source.controller->getParamNormalized(static_cast<ParamID>(id)))
                                     : 0.0f);
        }

        for (const float fromMode : modes) {
            for (const bool asPreset : {true, false}) {
                const std::string what = std::string(asPreset ? "preset" : "state") + " saved in mode " +
                                         std::to_string(savedMode) + " loaded in mode " + std::to_string(fromMode);
                // Settings of its own, then the mode switch, as the user sets them.
                rig.userSets(Mode, 0.5f);
                rig.userSets(HighL, 0.2f);
                rig.userSets(HighR, 0.9f);
                rig.userSets(InputGainL, 0.1f);
                rig.userSets(OutR, 0.7f);
                rig.userSets(Mode, fromMode);
                ASSERT_TRUE(rig.settle()) << what;
                ASSERT_EQ(rig.editor->isLinked(), fromMode != 0.5f);

                if (asPreset) {
                    rig.editor->applyValues(preset);
                } else {
                    rig.restore(state);
                }
                ASSERT_TRUE(rig.settle()) << what;
                expectEverybodyHolds(rig, settings, what);
                EXPECT_EQ(rig.processor->isLinked(), savedMode != 0.5f) << what;
            }
        }
    }
}

// A host that learns values only through the controller's edits: after
// "Mode" 1 and InputGainL 0.9 it must read InputGainR 0.9, as the processor
// holds it, and nothing may keep bouncing between them.
TEST_F(LinkedRoundTrip, AHostThatHearsOnlyTheControllersEditsLearnsTheProcessorsCopies) {
    for (const bool reportsAreHostValues : {false, true}) {
        Rig rig(false, reportsAreHostValues);
        rig.hostSets(Mode, 1.0);
        rig.hostSets(InputGainL, 0.9);
        rig.runBlock();
        EXPECT_FLOAT_EQ(static_cast<float>(rig.host[InputGainR]), 0.9f);
        ASSERT_TRUE(rig.settle());
        const int editsBefore = rig.edits;
        // The host's automation moves the left channel; the right follows everywhere.
        rig.hostSets(HighL, 0.25);
        ASSERT_TRUE(rig.settle());
        rig.hostSets(HighL, 0.75);
        ASSERT_TRUE(rig.settle());
        EXPECT_LE(rig.edits - editsBefore, 2) << "one edit per copy, no echo";
        expectEverybodyHolds(rig, {{InputGainL, 0.9f}, {InputGainR, 0.9f}, {HighL, 0.75f}, {HighR, 0.75f}, {Mode, 1.0f}},
                             reportsAreHostValues ? "reports taken by the host" : "reports to the controller only");
    }
}

// A value the controller's own side sets (the editor, a component state) is
// never handed back to the host as a copy, and nothing is handed back or
// mirrored while the channels are apart.
TEST_F(LinkedRoundTrip, TheControllerHandsBackOnlyValuesFromTheHostWhileLinked) {
    Rig rig(true);
    rig.restore(rig.state());
    rig.userSets(BassL, 0.5f); // equal to BassR already
    rig.userSets(BassR, 0.3f);
    rig.userSets(BassL, 0.3f); // now equal to its partner: the user's edit alone
    EXPECT_EQ(rig.edits, 3);
    // Dual: the host's values stay its own.
    rig.controller->setParamNormalized(PeakR, 0.1);
    rig.controller->setParamNormalized(PeakL, 0.1); // equal to its partner now
    rig.controller->setParamNormalized(HighL, 0.7); // unlike its partner
    EXPECT_EQ(rig.edits, 3);
    EXPECT_EQ(rig.controller->getParamNormalized(HighR), 0.5);

    // Blocks go by; the host links the channels; the processor's copy of
    // HighL reaches the controller and is handed back.
    rig.controller->setParamNormalized(VUL, 0.1);
    rig.controller->setParamNormalized(Mode, 1.0);
    rig.controller->setParamNormalized(HighR, 0.7);
    EXPECT_EQ(rig.edits, 4);
    EXPECT_EQ(rig.toProcessor.at(HighR), 0.7);
    rig.controller->setParamNormalized(PeakR, 0.1); // the host, no change
    EXPECT_EQ(rig.edits, 4);
    rig.controller->setParamNormalized(VUL, 0.2); // a block's meters: the host's moment ends
    rig.controller->setParamNormalized(PeakL, 0.2); // the host moves one half: mirrored to the other,
    EXPECT_EQ(rig.edits, 4);
    rig.controller->setParamNormalized(VUL, 0.3); // as the moment ends
    EXPECT_EQ(rig.edits, 5);
    EXPECT_EQ(rig.toProcessor.at(PeakR), 0.2);
    EXPECT_EQ(rig.controller->getParamNormalized(PeakR), 0.2);
    rig.controller->setParamNormalized(PeakR, 0.2); // the host reads the mirror back: no echo
    EXPECT_EQ(rig.edits, 5);
}

// Hosts that send every automated lane in every block, linked: over fifty
// blocks a pair follows the lane that moves (the left one when both or
// neither do), never flutters, and after every block the processor, the
// controller and the host hold the same value.
TEST_F(LinkedRoundTrip, LanesSentEveryBlockSettleEveryPairOnOneValue) {
    using Lane = double (*)(int);
    struct Case {
        const char* what;
        Lane left, right;
    };
    const Case cases[] = {
        {"both moving", [](int k) { return 0.2 + 0.01 * k; }, [](int k) { return 0.7 - 0.01 * k; }},
        {"the right one constant", [](int k) { return 0.3 + 0.01 * k; }, [](int) { return 0.5; }},
        {"the left one constant", [](int) { return 0.5; }, [](int k) { return 0.25 + 0.01 * k; }},
        {"both constant", [](int) { return 0.3; }, [](int) { return 0.6; }},
        {"taking turns", [](int k) { return 0.3 + 0.01 * (k / 2); },
         [](int k) { return 0.59 + 0.01 * ((k + 1) / 2); }},
    };
    struct HostKind {
        const char* what;
        bool reportsAreHostValues;
        bool lanesReachTheControllerAtOnce; // else after the block, with the reports
    };
    const HostKind hosts[] = {
        {"edits only", false, true},
        {"reports taken", true, true},
        {"reports taken, lanes after the block", true, false},
    };
    for (const HostKind& kind : hosts) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + ", " + kind.what;
            Rig rig(false, kind.reportsAreHostValues);
            rig.hostSets(Mode, 1.0);
            ASSERT_TRUE(rig.settle()) << what;
            // Where the pair must end after block k: the lane that moved
            // since the block before (both start from the defaults, 0.5).
            auto expected = [&](int k) {
                const bool leftMoved = c.left(k) != (k == 0 ? 0.5 : c.left(k - 1));
                const bool rightMoved = c.right(k) != (k == 0 ? 0.5 : c.right(k - 1));
                return static_cast<float>(rightMoved && !leftMoved ? c.right(k) : c.left(k));
            };
            for (int k = 0; k < 50; ++k) {
                const std::string block = what + ", block " + std::to_string(k);
                const std::map<int32, double> lanes{{HighL, c.left(k)}, {HighR, c.right(k)}, {Mode, 1.0}};
                if (kind.lanesReachTheControllerAtOnce) {
                    rig.hostPlaysLanes(lanes);
                } else {
                    for (const auto& [id, value] : lanes) rig.hostSets(id, value);
                }
                rig.runBlock();
                for (const int32 id : {HighL, HighR}) {
                    const float held = rig.savedSettings().at(id);
                    EXPECT_EQ(held, expected(k)) << block << ", the processor's " << id;
                    EXPECT_EQ(static_cast<float>(rig.controller->getParamNormalized(static_cast<ParamID>(id))), held)
                        << block << ", the controller's " << id;
                    EXPECT_EQ(static_cast<float>(rig.host.at(id)), held) << block << ", the host's " << id;
                }
            }
        }
    }
}

} // namespace
