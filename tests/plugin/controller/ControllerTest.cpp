/*
 * Tests the product's VST3 edit controller: the parameters and UI control records it publishes
 * from its UI description, its unit and string queries, refused or failed initialisation, how it
 * reads the processor's state stream, which values it passes to attached editors, and which
 * restart requests it sends the host. Most tests share a fixture that initialises one controller
 * against a host application in SetUp and terminates it in TearDown. Tests that need a clean
 * controller make and terminate their own. State streams are built with StateBytes as a count
 * followed by id and float pairs. Editors and component handlers record what the controller calls
 * on them, so tests can compare those logs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst3host/HostApplication.h"
#include "platform/vst3/IComponentHandler.h"
#include "platform/vst3/IUnitInfo.h"
#include "platform/vst3host/MemoryStream.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "platform/vst3/StringConvert.h"
#include "plugin/controller/Controller.h"
#include "plugin/controller/QelVst3Editor.h"
#include "RecordingComponentHandler.h"
#include "tests/plugin/processor/ProductParameterIds.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// --- Helpers ----------------------------------------------------------------------------

std::string toUtf8(const String128 text) { return StringConvert::toUtf8(StringConvert::view(text, 128)); }

// The processor's state stream written byte by byte, little-endian.
class StateBytes {
public:
    // count writes an int32 as four bytes, and entry writes the id followed by the float's raw
    // bits. Each entry is 8 bytes, so a stream of n entries is 4 + 8n bytes.
    StateBytes& count(int32 n) { return word(static_cast<uint32>(n)); }
    StateBytes& entry(int32 id, float value) {
        uint32 bits = 0;
        std::memcpy(&bits, &value, 4);
        word(static_cast<uint32>(id));
        return word(bits);
    }
    // Truncates to the first size bytes to make a stream that ends early. For example,
    // count(1).cut(2) keeps only half of the count.
    StateBytes& cut(std::size_t size) {
        bytes.resize(size);
        return *this;
    }
    std::vector<uint8> get() const { return bytes; }
    std::size_t size() const { return bytes.size(); }

private:
    // Pushes the lowest byte first: 0x01020304 is written as 04 03 02 01.
    StateBytes& word(uint32 w) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8>(w >> shift));
        return *this;
    }
    std::vector<uint8> bytes;
};

// One value the controller passed to an editor: which editor (by its test number), the parameter
// id, and the value.
struct EditorCall {
    int editor;
    int32 id;
    double value;
};

// An editor that accepts the Linux window type, so a test can attach it, and
// records every value the controller hands it in a log that outlives it.
class RecordingEditor : public QelVst3Editor {
public:
    RecordingEditor(QelVst3Controller* controller, std::vector<EditorCall>* log, int number)
        : QelVst3Editor(controller), log(log), number(number) {}

    // Accepts only the X11 embed window type. A null type is refused before strcmp would see it.
    tresult isPlatformTypeSupported(FIDString type) override {
        return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    }
    // Logs the value instead of updating a control, so tests see exactly what the controller
    // forwarded and in what order.
    void setControlValue(int32 id, double value) override { log->push_back({number, id, value}); }

protected:
    // No window: only the controller's bookkeeping is under test here.
    bool attachedToParent(void*, FIDString) override { return true; }
    void removedFromParent() override {}

private:
    std::vector<EditorCall>* log;
    int number;
};

// A view that is not a QelVst3Editor.
class OtherView : public EditorView {
public:
    // Accepts every platform type so it attaches like an editor while not being a QelVst3Editor.
    explicit OtherView(EditController* controller) : EditorView(controller) {}
    tresult isPlatformTypeSupported(FIDString) override { return kResultTrue; }
};

// Gives each editor a distinct non-null handle. RecordingEditor's attachedToParent ignores it.
void* fakeWindow(std::uintptr_t id) { return reinterpret_cast<void*>(id); }

// Owns one reference to a reference-counted plug-in object.
template <class T>
struct Ref {
    // Takes over the reference the caller got from new without adding one, and releases it once on
    // destruction. Copying is deleted so two Refs never release the same reference.
    explicit Ref(T* object) : p(object) {}
    ~Ref() {
        if (p != nullptr)
            p->release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p; }
    T* get() const { return p; }
    T* p;
};

// host is declared before controller, so the controller is released first, after TearDown has
// already terminated it.
class ProductController : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(controller->initialize(host.get()), kResultOk); }
    void TearDown() override { controller->terminate(); }

    // Feeds the bytes to setComponentState through an in-memory stream and checks the result it
    // returns.
    void setState(const StateBytes& state, tresult expected) {
        MemoryStream stream(state.get());
        EXPECT_EQ(controller->setComponentState(&stream), expected);
    }

    Ref<HostApplication> host{new HostApplication()};
    Ref<Controller> controller{new Controller()};
};

constexpr int32 kBypassId = Bypass;

// --- Published parameters -------------------------------------------------------------------

TEST_F(ProductController, PublishesItsParametersInUIDescriptionOrderThenBypass) {
    struct Expected {
        const char* title;
        double defaultValue;
        int32 stepCount;
        int32 flags;
    };
    constexpr int32 automate = ParameterInfo::kCanAutomate;
    constexpr int32 readOnly = ParameterInfo::kIsReadOnly;
    // One row per parameter in index order, because each parameter's id must equal its index. The
    // bypass comes last, with a step count of 1 and a default of 0.
    const Expected expected[] = {
        {"InputGainL", 0.5, 0, automate},  {"InputGainR", 0.5, 0, automate}, {"BassLiftL", 0.0, 0, automate},
        {"BassLiftR", 0.0, 0, automate},   {"ClassicPopL", 1.0, 0, automate}, {"ClassicPopR", 1.0, 0, automate},
        {"BassL", 0.5, 0, automate},       {"BassR", 0.5, 0, automate},       {"PeakL", 0.5, 0, automate},
        {"PeakR", 0.5, 0, automate},       {"HighL", 0.5, 0, automate},       {"HighR", 0.5, 0, automate},
        {"Mix", 1.0, 0, automate},         {"Mode", 0.5, 0, automate},        {"OutR", 0.5, 0, automate},
        {"OutL", 0.5, 0, automate},        {"VUL", 0.5, 0, readOnly},         {"VUR", 0.5, 0, readOnly},
        // UI-only but not read-only: the host may automate it.
        {"DonateButton", 0.5, 0, automate},
        {"Bypass", 0.0, 1, 65537},
    };
    ASSERT_EQ(controller->getParameterCount(), ProductParameterCount);
    // Catches a parameter added without a row here, before the loop would read past the table.
    ASSERT_EQ(std::size(expected), static_cast<size_t>(ProductParameterCount)) << "a parameter without its row above";
    EXPECT_EQ(controller->getBypassId(), kBypassId);
    for (int32 index = 0; index < ProductParameterCount; ++index) {
        SCOPED_TRACE(expected[index].title);
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(index));
        EXPECT_EQ(toUtf8(info.title), expected[index].title);
        EXPECT_EQ(toUtf8(info.shortTitle), "");
        EXPECT_EQ(toUtf8(info.units), "");
        EXPECT_EQ(info.stepCount, expected[index].stepCount);
        EXPECT_EQ(info.defaultNormalizedValue, expected[index].defaultValue);
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(info.flags, expected[index].flags);
        // Each current value starts at the default the parameter publishes.
        EXPECT_EQ(controller->getParamNormalized(info.id), expected[index].defaultValue);
    }
}

TEST_F(ProductController, SharesTheUIControlRecordsItPublished) {
    const auto panels = controller->getPanels();
    ASSERT_TRUE(panels);
    // Every call returns the same shared record, not a new one.
    EXPECT_EQ(panels, controller->getPanels());
    ASSERT_EQ(panels->size(), 1u);
    // Control records are indexed by parameter id, so VUL's record sits at index VUL.
    ASSERT_EQ(panels->front()->controls->size(), static_cast<size_t>(Bypass)); // every parameter but the bypass
    EXPECT_EQ(panels->front()->controls->at(VUL)->name, "VUL");
}

TEST_F(ProductController, ListsOneRootUnitAndNoProgramLists) {
    IUnitInfo* units = nullptr;
    // queryInterface adds a reference to the returned interface, which is released at the end of
    // the test.
    ASSERT_EQ(controller->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)), kResultOk);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->getUnitCount(), 1);
    UnitInfo info{};
    ASSERT_EQ(units->getUnitInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, 0);
    EXPECT_EQ(info.parentUnitId, -1);
    EXPECT_EQ(toUtf8(info.name), "Root");
    EXPECT_EQ(info.programListId, -1);
    EXPECT_EQ(units->getProgramListCount(), 0);
    units->release();
}

TEST_F(ProductController, SetsTheLinearKnobMode) { EXPECT_EQ(controller->getKnobMode(), kLinearMode); }

TEST_F(ProductController, RefusesASecondInitializeAndKeepsItsParameters) {
    controller->setParamNormalized(Mix, 0.25);
    // The second call is refused and rebuilds nothing, so Mix keeps 0.25 instead of going back to
    // its default of 1.0.
    EXPECT_EQ(controller->initialize(host.get()), kResultFalse);
    EXPECT_EQ(controller->getParameterCount(), ProductParameterCount);
    EXPECT_EQ(controller->getParamNormalized(Mix), 0.25);
}

TEST_F(ProductController, ShowsOnOffForTheBypassAndFourDecimalsOtherwise) {
    struct Case {
        ParamID id;
        double value;
        const char* text;
    };
    // The bypass reads On only above 0.5, so 0.5 gives Off and 0.51 gives On. Other parameters
    // print their normalized value with four decimals.
    const Case cases[] = {{kBypassId, 0.5, "Off"}, {kBypassId, 0.51, "On"}, {Mix, 0.5, "0.5000"}, {Mode, 1.0, "1.0000"}};
    for (const Case& c : cases) {
        String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(c.id, c.value, text), kResultOk);
        EXPECT_EQ(toUtf8(text), c.text) << c.id << " " << c.value;
    }
    String128 text{};
    // ProductParameterCount is one past the last id, so both conversions fail for it.
    EXPECT_EQ(controller->getParamStringByValue(ProductParameterCount, 0.5, text), kResultFalse);
    ParamValue value = -1.0;
    EXPECT_EQ(controller->getParamValueByString(ProductParameterCount, text, value), kResultFalse);
}

// --- Failed initialisation ------------------------------------------------------------------

enum class Description { Malformed, Missing, Throwing };

class BrokenDescriptionController : public QelVst3Controller {
public:
    explicit BrokenDescriptionController(Description kind) : kind(kind) {}
    // Makes the UI description unreadable in one of three ways: a cut-off XML text, no description
    // at all, or an exception.
    std::shared_ptr<Bytes> getUIDescription() override {
        switch (kind) {
        case Description::Malformed: {
            const std::string text = "<System><Panels><Panel";
            return std::make_shared<Bytes>(text.begin(), text.end());
        }
        case Description::Missing:
            return nullptr;
        case Description::Throwing:
            break;
        }
        throw std::runtime_error("no description");
    }

private:
    Description kind;
};

TEST(ControllerInitialize, FailsWithoutUnitsOrParametersWhenTheUIDescriptionCannotBeRead) {
    for (Description kind : {Description::Malformed, Description::Missing, Description::Throwing}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Ref<HostApplication> host(new HostApplication());
        Ref<BrokenDescriptionController> controller(new BrokenDescriptionController(kind));
        // Whatever the failure, initialisation publishes no parameters, units or panels.
        EXPECT_EQ(controller->initialize(host.get()), kResultFalse);
        EXPECT_EQ(controller->getParameterCount(), 0);
        EXPECT_EQ(controller->getUnitCount(), 0);
        EXPECT_FALSE(controller->getPanels());
        // The context stays taken: the host cannot retry on a half-made controller.
        EXPECT_EQ(controller->initialize(host.get()), kResultFalse);
        controller->terminate();
    }
}

// The controller reads the layout the processor reads: a description in which
// two panels' controls share an id publishes nothing and says why.
TEST(ControllerInitialize, RefusesAUIDescriptionWithARepeatedId) {
    class TwoPanels : public QelVst3Controller {
    public:
        std::shared_ptr<Bytes> getUIDescription() override {
            // Each panel numbers its controls from 0, so Gain and Trim both get id 0 and the error
            // names both of them.
            const std::string text = R"(<System><Panels>
                <Panel Name="A" Background="a.png"><UIControls><Control Name="Gain" Value="1"/></UIControls></Panel>
                <Panel Name="B" Background="b.png"><UIControls><Control Name="Trim" Value="0"/></UIControls></Panel>
                </Panels></System>)";
            return std::make_shared<Bytes>(text.begin(), text.end());
        }
    };
    Ref<HostApplication> host(new HostApplication());
    Ref<TwoPanels> controller(new TwoPanels());
    EXPECT_EQ(controller->initialize(host.get()), kResultFalse);
    EXPECT_EQ(controller->getLoadError(), "UI description: parameter id 0 is used by both \"Gain\" and \"Trim\"");
    EXPECT_EQ(controller->getParameterCount(), 0);
    EXPECT_FALSE(controller->getParameterLayout());
    controller->terminate();
}

// --- Component state --------------------------------------------------------------------------

TEST_F(ProductController, AppliesStateEntriesByIdAndSkipsNegativeIds) {
    // Of the four entries, Mix, OutL and the bypass are applied by id. The entry with id -2 is
    // skipped without ending the read.
    setState(StateBytes().count(4).entry(Mix, 0.25f).entry(-2, 0.75f).entry(OutL, 0.125f).entry(kBypassId, 1.0f),
             kResultOk);
    EXPECT_EQ(controller->getParamNormalized(Mix), 0.25);
    EXPECT_EQ(controller->getParamNormalized(OutL), 0.125);
    EXPECT_EQ(controller->getParamNormalized(OutR), 0.5); // untouched
    EXPECT_EQ(controller->getParamNormalized(kBypassId), 1.0);
}

// A host that loads a preset file and never reads the values back is asked
// to, once it sends a value again (never inside the state load, where hosts
// that lock around it would hang); a host that reads values back (Ardour
// sets some of them while it reads, inside its lock), and a state that
// changes nothing, cause no request.
TEST_F(ProductController, AsksAHostThatDidNotReadTheStateBackToReadItOutsideTheLoad) {
    struct Case {
        const char* what;
        bool readsBack; // whether the host reads every value after the load
        float highL;    // the state's value of HighL (the default is 0.5)
        bool asked;
    };
    // The third case stores the defaults (HighL 0.5, Mix 1.0, bypass 0.0), so the load changes
    // nothing. The other two cases store HighL 0.8, Mix 0.25 and bypass 1.0.
    const Case cases[] = {
        {"a host that reads nothing back", false, 0.8f, true},
        {"a host that reads every value back", true, 0.8f, false},
        {"a state that changes nothing", false, 0.5f, false},
    };
    for (const Case& c : cases) {
        RecordingComponentHandler handler;
        Ref<Controller> fresh{new Controller()};
        ASSERT_EQ(fresh->initialize(host.get()), kResultOk);
        // Without a component handler the controller has nobody to ask, so every case attaches
        // one.
        ASSERT_EQ(fresh->setComponentHandler(&handler), kResultOk);
        MemoryStream stream(StateBytes().count(3).entry(HighL, c.highL).entry(Mix, c.highL == 0.5f ? 1.0f : 0.25f)
                                .entry(kBypassId, c.highL == 0.5f ? 0.0f : 1.0f).get());
        EXPECT_EQ(fresh->setComponentState(&stream), kResultOk) << c.what;
        EXPECT_TRUE(handler.restarts.empty()) << c.what << ": asked inside the load";
        for (int32 id = 0; c.readsBack && id < ProductParameterCount; ++id) {
            fresh->getParamNormalized(static_cast<ParamID>(id));
            // As Ardour sets what differs from its own value while it reads.
            if (id == HighL) fresh->setParamNormalized(HighL, c.highL);
        }
        EXPECT_TRUE(handler.restarts.empty()) << c.what << ": asked while the host reads";
        fresh->setParamNormalized(VUL, 0.3); // the host hands on a meter value after a block
        fresh->setParamNormalized(VUR, 0.3);
        // Only the host that skipped reading the new values gets a request: one
        // kParamValuesChanged, sent once a value arrives after the load.
        EXPECT_EQ(handler.restarts, c.asked ? std::vector<int32>{kParamValuesChanged} : std::vector<int32>{})
            << c.what;
        // No edits are reported; the controller's only calls on the handler are restart requests.
        EXPECT_TRUE(handler.edits.empty()) << c.what;
        // The handler lives on the stack, so it is detached before the controller is terminated
        // and released.
        fresh->setComponentHandler(nullptr);
        fresh->terminate();
    }
}

TEST_F(ProductController, ReadsTheStreamUpToItsEnd) {
    struct Case {
        const char* name;
        StateBytes state;
        tresult result;
        double mix, mode, outL; // their values afterwards
    };
    // Each entry takes 8 bytes after the 4-byte count. Cutting at 4 + 3 * 8 = 28 keeps three whole
    // entries. Cutting at 4 + 24 + 6 = 34 keeps the fourth entry's id and only two bytes of its
    // value.
    const StateBytes threeOfFour = StateBytes().count(4).entry(Mix, 0.1f).entry(Mode, 0.2f).entry(OutL, 0.3f).entry(InputGainL, 0.4f);
    // Expectations are written as floats because stored values come from floats, and 0.1f widened
    // to double is not equal to 0.1. A count of 0 or below reads no entries and succeeds. A short
    // stream fails but keeps the entries read before the cut. Bytes after the counted entries are
    // ignored. Values are clamped, so 1.5 becomes 1.0 and -3 becomes 0.0.
    const Case cases[] = {
        {"count 0", StateBytes().count(0).entry(Mix, 0.1f), kResultOk, 1.0, 0.5, 0.5},
        {"negative count", StateBytes().count(-1).entry(Mix, 0.1f), kResultOk, 1.0, 0.5, 0.5},
        {"empty stream", StateBytes(), kResultFalse, 1.0, 0.5, 0.5},
        {"cut inside the count", StateBytes().count(1).cut(2), kResultFalse, 1.0, 0.5, 0.5},
        {"cut after the third entry", StateBytes(threeOfFour).cut(4 + 3 * 8), kResultFalse, 0.1f, 0.2f, 0.3f},
        {"cut inside the fourth value", StateBytes(threeOfFour).cut(4 + 3 * 8 + 6), kResultFalse, 0.1f, 0.2f, 0.3f},
        {"bytes after the last entry", StateBytes().count(1).entry(Mix, 0.1f).entry(Mode, 0.2f), kResultOk, 0.1f, 0.5,
         0.5},
        {"out of range values clamp", StateBytes().count(2).entry(Mix, 1.5f).entry(Mode, -3.0f), kResultOk, 1.0, 0.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<Controller> fresh(new Controller());
        ASSERT_EQ(fresh->initialize(host.get()), kResultOk);
        MemoryStream stream(c.state.get());
        EXPECT_EQ(fresh->setComponentState(&stream), c.result);
        // The defaults are 1.0 for Mix and 0.5 for Mode and OutL.
        EXPECT_EQ(fresh->getParamNormalized(Mix), c.mix);
        EXPECT_EQ(fresh->getParamNormalized(Mode), c.mode);
        EXPECT_EQ(fresh->getParamNormalized(OutL), c.outL);
        EXPECT_EQ(fresh->getParamNormalized(InputGainL), 0.5); // the fourth entry never applies
        fresh->terminate();
    }
}

TEST_F(ProductController, IgnoresStateValuesThatAreNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and both infinities are skipped, so those parameters keep their defaults; the bypass
    // stays at 0.0.
    setState(StateBytes().count(5).entry(Mode, nan).entry(BassL, inf).entry(InputGainL, -inf).entry(kBypassId, nan).entry(OutL, 0.75f),
             kResultOk);
    EXPECT_EQ(controller->getParamNormalized(Mode), 0.5);
    EXPECT_EQ(controller->getParamNormalized(BassL), 0.5);
    EXPECT_EQ(controller->getParamNormalized(InputGainL), 0.5);
    EXPECT_EQ(controller->getParamNormalized(kBypassId), 0.0);
    EXPECT_EQ(controller->getParamNormalized(OutL), 0.75); // later entries still apply
}

// A null stream is accepted rather than treated as an error.
TEST_F(ProductController, AcceptsANullStateStream) { EXPECT_EQ(controller->setComponentState(nullptr), kResultOk); }

// --- Editors ---------------------------------------------------------------------------------------

class ControllerWithEditors : public ProductController {
protected:
    RecordingEditor* attach(int number) {
        // Each editor gets the shared call log and its own window handle, 0x100 plus its number.
        // The caller holds the reference from new and must remove and release the editor.
        auto* editor = new RecordingEditor(controller.get(), &calls, number);
        EXPECT_EQ(editor->attached(fakeWindow(0x100 + number), kPlatformTypeX11EmbedWindowID), kResultOk);
        return editor;
    }
    std::vector<EditorCall> calls;
};

TEST_F(ControllerWithEditors, TellsEveryAttachedEditorInAttachOrderExceptForTheBypass) {
    RecordingEditor* first = attach(1);
    RecordingEditor* second = attach(2);
    EXPECT_EQ(controller->setParamNormalized(VUL, 0.875), kResultOk);  // a meter value from the processor
    EXPECT_EQ(controller->setParamNormalized(kBypassId, 1.0), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kBypassId), 1.0);
    EXPECT_EQ(controller->setParamNormalized(ProductParameterCount, 0.5), kResultFalse); // no parameter: still told
    // Four calls in total: VUL to editors 1 and 2, then the unknown id to both. The bypass change
    // is applied (1.0 reads back) but no editor is told of it.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].editor, 1);
    EXPECT_EQ(calls[0].id, VUL);
    EXPECT_EQ(calls[0].value, 0.875);
    EXPECT_EQ(calls[1].editor, 2);
    EXPECT_EQ(calls[2].editor, 1);
    EXPECT_EQ(calls[2].id, ProductParameterCount);
    EXPECT_EQ(calls[3].editor, 2);
    first->removed();
    second->removed();
    first->release();
    second->release();
}

TEST_F(ControllerWithEditors, RefusesValuesThatAreNotFiniteAndTellsNobody) {
    RecordingEditor* editor = attach(1);
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        // A value that is not finite is refused with kInvalidArgument, Mix keeps its default of
        // 1.0, and no editor is called.
        EXPECT_EQ(controller->setParamNormalized(Mix, value), kInvalidArgument);
        EXPECT_EQ(controller->getParamNormalized(Mix), 1.0);
    }
    EXPECT_TRUE(calls.empty());
    editor->removed();
    editor->release();
}

TEST_F(ControllerWithEditors, ShowsRestoredStateInTheEditorsExceptTheBypass) {
    RecordingEditor* editor = attach(1);
    setState(StateBytes().count(3).entry(Mix, 0.25f).entry(-5, 0.5f).entry(kBypassId, 1.0f), kResultOk);
    // Of the three entries only Mix reaches the editor: id -5 is skipped and the bypass is never
    // shown.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, Mix);
    EXPECT_EQ(calls[0].value, 0.25);
    editor->removed();
    editor->release();
}

TEST_F(ControllerWithEditors, ForgetsEditorsThatAreRemovedOrDestroyedWhileAttached) {
    RecordingEditor* removedOne = attach(1);
    RecordingEditor* destroyedOne = attach(2);
    RecordingEditor* remaining = attach(3);
    EXPECT_EQ(controller->getAttachedEditorCount(), 3u);

    // Both removed() and a release without removal take an editor off the list. The count drops
    // from 3 to 1, and only editor 3 hears the next value.
    EXPECT_EQ(removedOne->removed(), kResultOk);
    // The host drops its view without removing it first.
    destroyedOne->release();
    EXPECT_EQ(controller->getAttachedEditorCount(), 1u);

    controller->setParamNormalized(InputGainL, 0.25);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].editor, 3);

    // A removed editor can be attached again.
    EXPECT_EQ(removedOne->attached(fakeWindow(0x200), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(controller->getAttachedEditorCount(), 2u);
    removedOne->removed();
    removedOne->release();
    remaining->removed();
    remaining->release();
}

TEST_F(ControllerWithEditors, ListsOnlyItsOwnEditorKindAndForgetsAllEditorsOnTerminate) {
    auto* other = new OtherView(controller.get());
    ASSERT_EQ(other->attached(fakeWindow(0x300), kPlatformTypeX11EmbedWindowID), kResultOk);
    // OtherView is attached but is not a QelVst3Editor, so the controller does not list it.
    EXPECT_EQ(controller->getAttachedEditorCount(), 0u);

    RecordingEditor* editor = attach(1);
    EXPECT_EQ(controller->getAttachedEditorCount(), 1u);
    controller->terminate();
    // After terminate the controller lists no editors, and a later value reaches none of them.
    EXPECT_EQ(controller->getAttachedEditorCount(), 0u);
    controller->setParamNormalized(InputGainL, 0.25);
    EXPECT_TRUE(calls.empty());

    // Views outliving the controller's terminate still tear down cleanly.
    editor->release();
    other->release();
}

// --- Messages --------------------------------------------------------------------------------------

TEST_F(ProductController, AsksTheHostToRereadTheLatencyOnlyForUpdateDelay) {
    RecordingComponentHandler handler;
    EXPECT_EQ(controller->receiveText("UpdateDelay"), kResultOk); // no handler yet: nothing to ask
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    // Only the exact text "UpdateDelay" counts. Other case, a trailing space, an empty text and a
    // null pointer are all accepted but ask nothing, so exactly one kLatencyChanged request
    // results.
    for (const char* text : {"UpdateDelay", "updatedelay", "UpdateDelay ", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(controller->receiveText(text), kResultOk);
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_EQ(handler.restarts[0], kLatencyChanged);
    controller->setComponentHandler(nullptr);
    // Detaching takes the controller's reference to the handler back to 1, so the controller no
    // longer holds a reference to the stack object.
    EXPECT_EQ(handler.getRefCount(), 1u);
}

} // namespace
