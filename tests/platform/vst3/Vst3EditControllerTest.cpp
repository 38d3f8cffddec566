// The edit controller base: its parameter container as the host sees it,
// the text conversions, the calls to the host's component handler, the knob
// mode, units, and editor views reporting attachment and destruction.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vst3/EditControllerEx1.h"
#include "platform/vst3/EditorView.h"
#include "platform/vst3host/HostApplication.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "platform/vst3/StringConvert.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Controller that builds one root unit and three parameters on each successful initialize. It
// records attached editor views and counts removals.
class TestController : public EditControllerEx1 {
public:
    tresult initialize(FUnknown* context) override {
        // The base initialize runs first; if it fails, no unit or parameter is added.
        const tresult result = EditControllerEx1::initialize(context);
        if (result != kResultOk)
            return result;
        addUnit(u"Root", kRootUnitId);
        // Arguments are title, units, step count, default normalized value, flags and id, then
        // optionally unit and short title. Null units read back as an empty string.
        parameters.addParameter(u"InputGainL", nullptr, 0, 0.5, ParameterInfo::kCanAutomate, 0);
        parameters.addParameter(u"VUL", u"dB", 0, 0.25, ParameterInfo::kIsReadOnly, 16, kRootUnitId, u"VU");
        parameters.addParameter(u"Bypass", nullptr, 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass,
                                19);
        return kResultOk;
    }

    void editorAttached(EditorView* view) override { attached.push_back(view); }
    // Erases only the first match, and counts a removal even when the view was not listed.
    void editorRemoved(EditorView* view) override {
        for (auto it = attached.begin(); it != attached.end(); ++it) {
            if (*it == view) {
                attached.erase(it);
                break;
            }
        }
        ++removals;
    }

    using EditController::parameters;
    std::vector<EditorView*> attached;
    int removals = 0;
};

// Records what the controller tells the host.
class RecordingHandler : public OwnerManagedInterfaces<IComponentHandler, IComponentHandler2> {
public:
    tresult beginEdit(ParamID id) override { return record("begin", id, 0); }
    tresult performEdit(ParamID id, ParamValue value) override { return record("perform", id, value); }
    tresult endEdit(ParamID id) override { return record("end", id, 0); }
    // The restart flags are stored in the id slot.
    tresult restartComponent(int32 flags) override { return record("restart", static_cast<ParamID>(flags), 0); }
    // The dirty state is stored in the id slot.
    tresult setDirty(TBool state) override { return record("dirty", state, 0); }
    // Not recorded; every other call is logged and answered with kResultOk.
    tresult requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult startGroupEdit() override { return record("startGroup", 0, 0); }
    tresult finishGroupEdit() override { return record("finishGroup", 0, 0); }

    struct Call {
        std::string what;
        ParamID id;
        ParamValue value;
    };
    std::vector<Call> calls;

private:
    tresult record(const char* what, ParamID id, ParamValue value) {
        calls.push_back({what, id, value});
        return kResultOk;
    }
};

struct ControllerFixture : ::testing::Test {
    TestController* controller = new TestController;
    HostApplication* host = new HostApplication;
    // An ASSERT here ends the test before its body runs.
    void SetUp() override { ASSERT_EQ(controller->initialize(host), kResultOk); }
    // terminate runs before the releases, so the controller lets go of the handler and host first.
    void TearDown() override {
        controller->terminate();
        controller->release();
        host->release();
    }
};

using Vst3EditController = ControllerFixture;

TEST_F(Vst3EditController, ListsParametersWithTheirInfo) {
    ASSERT_EQ(controller->getParameterCount(), 3);
    struct Case {
        ParamID id;
        const char16_t* title;
        const char16_t* shortTitle;
        const char16_t* units;
        int32 stepCount;
        ParamValue defaultValue;
        int32 flags;
    } const cases[] = {
        {0, u"InputGainL", u"", u"", 0, 0.5, ParameterInfo::kCanAutomate},
        {16, u"VUL", u"VU", u"dB", 0, 0.25, ParameterInfo::kIsReadOnly},
        {19, u"Bypass", u"", u"", 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass},
    };
    // Parameter indices follow the order of addition, not the ids.
    for (int32 i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, c.id);
        EXPECT_EQ(std::u16string(info.title), c.title);
        EXPECT_EQ(std::u16string(info.shortTitle), c.shortTitle);
        EXPECT_EQ(std::u16string(info.units), c.units);
        EXPECT_EQ(info.stepCount, c.stepCount);
        EXPECT_EQ(info.defaultNormalizedValue, c.defaultValue);
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(controller->getParamNormalized(c.id), c.defaultValue); // starts at the default
    }
    ParameterInfo info{};
    EXPECT_EQ(controller->getParameterInfo(3, info), kInvalidArgument);
    // Indices 3 and -1 both lie outside 0..2.
    EXPECT_EQ(controller->getParameterInfo(-1, info), kInvalidArgument);
}

TEST_F(Vst3EditController, RefusesASecondParameterWithTheSameId) {
    // A duplicate id 16 yields null and leaves the container unchanged.
    EXPECT_EQ(controller->parameters.addParameter(u"Again", nullptr, 0, 0.1, 0, 16), nullptr);
    EXPECT_EQ(controller->getParameterCount(), 3);
    ParameterInfo info{};
    // Index 1 still holds the original parameter with id 16.
    controller->getParameterInfo(1, info);
    EXPECT_EQ(std::u16string(info.title), u"VUL");
}

TEST_F(Vst3EditController, SetsNormalizedValuesClampedAndRefusesUnknownIdsAndNaN) {
    struct Case {
        ParamID id;
        ParamValue value;
        tresult expected;
        ParamValue stored;
    } const cases[] = {
        {0, 0.75, kResultOk, 0.75},
        {0, 1.5, kResultOk, 1.0},
        {0, -0.25, kResultOk, 0.0},
        {0, std::numeric_limits<double>::quiet_NaN(), kInvalidArgument, 0.0}, // keeps the previous value
        {16, 0.125, kResultOk, 0.125},
        {99, 0.5, kResultFalse, 0.0},
    };
    // 1.5 is clamped to 1.0 and -0.25 to 0.0. NaN is refused and the 0.0 from the previous case
    // stays. Unknown id 99 returns kResultFalse and reads back 0.0.
    for (const Case& c : cases) {
        EXPECT_EQ(controller->setParamNormalized(c.id, c.value), c.expected) << c.id << " " << c.value;
        EXPECT_EQ(controller->getParamNormalized(c.id), c.stored) << c.id << " " << c.value;
    }
}

TEST_F(Vst3EditController, ConvertsValuesToTextAndBack) {
    struct ToText {
        ParamID id;
        ParamValue value;
        const char16_t* text;
    } const toText[] = {
        {0, 0.5, u"0.5000"}, {0, 1.0 / 3.0, u"0.3333"}, {0, 0.0, u"0.0000"},
        {19, 0.5, u"Off"},   {19, 0.51, u"On"},         {19, 1.0, u"On"},
    };
    // Continuous values print four decimals, so 1/3 gives "0.3333". The stepped bypass prints
    // "Off" at 0.5 and "On" at 0.51.
    for (const ToText& c : toText) {
        String128 text = {};
        ASSERT_EQ(controller->getParamStringByValue(c.id, c.value, text), kResultOk);
        EXPECT_EQ(std::u16string(text), c.text);
    }
    String128 text = {};
    // Unknown id 7 has no text.
    EXPECT_EQ(controller->getParamStringByValue(7, 0.5, text), kResultFalse);

    struct FromText {
        ParamID id;
        const char16_t* text;
        tresult expected;
        ParamValue value;
    } const fromText[] = {
        {0, u"0.25", kResultOk, 0.25}, {0, u" 0.75 ", kResultOk, 0.75}, {0, u"+1", kResultOk, 1.0},
        {0, u"abc", kResultFalse, 0},  {0, u"0.5x", kResultFalse, 0},   {0, u"", kResultFalse, 0},
        {0, u"nan", kResultFalse, 0},  {0, u"inf", kResultFalse, 0},    {19, u"On", kResultOk, 1.0},
        {19, u"Off", kResultOk, 0.0},  {0, u"On", kResultFalse, 0},     {7, u"0.5", kResultFalse, 0},
    };
    // Spaces around the number and a leading + are accepted. Trailing junk, empty text, nan and
    // inf are refused, and "On"/"Off" parse only for the stepped parameter 19.
    for (const FromText& c : fromText) {
        std::u16string input = c.text;
        // The -1 sentinel is checked only for cases that succeed.
        ParamValue value = -1;
        EXPECT_EQ(controller->getParamValueByString(c.id, input.data(), value), c.expected)
            << StringConvert::toUtf8(c.text);
        if (c.expected == kResultOk) {
            EXPECT_EQ(value, c.value) << StringConvert::toUtf8(c.text);
        }
    }
    ParamValue value = 0;
    // A null string is refused.
    EXPECT_EQ(controller->getParamValueByString(0, nullptr, value), kResultFalse);
    // Normalized and plain values are the same here: 0.3 stays 0.3, even for an unknown id such as
    // 99.
    EXPECT_EQ(controller->normalizedParamToPlain(0, 0.3), 0.3);
    EXPECT_EQ(controller->plainParamToNormalized(99, 0.3), 0.3);
}

TEST_F(Vst3EditController, ForwardsEditsAndRestartsToTheComponentHandler) {
    // With no handler set, edits and restarts fail.
    EXPECT_EQ(controller->beginEdit(0), kResultFalse); // no handler yet
    EXPECT_EQ(controller->restartComponent(kLatencyChanged), kResultFalse);

    RecordingHandler handler;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultTrue);
    // The controller holds one reference besides the handler's own.
    EXPECT_EQ(handler.getRefCount(), 2u);
    EXPECT_EQ(controller->getComponentHandler(), &handler);
    controller->beginEdit(0);
    controller->performEdit(0, 0.7);
    controller->endEdit(0);
    controller->restartComponent(kLatencyChanged);
    // setDirty goes to the handler's second interface.
    controller->setDirty(1);
    controller->startGroupEdit();
    controller->finishGroupEdit();
    // Calls arrive in the order made, with restart flags and the dirty state in the id slot.
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"begin", 0}, {"perform", 0}, {"end", 0}, {"restart", kLatencyChanged}, {"dirty", 1},
        {"startGroup", 0}, {"finishGroup", 0},
    };
    ASSERT_EQ(handler.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(handler.calls[i].what, expected[i].first);
        EXPECT_EQ(handler.calls[i].id, expected[i].second);
    }
    // Only performEdit carries a value.
    EXPECT_EQ(handler.calls[1].value, 0.7);

    // Clearing the handler (as hosts do on teardown) releases every reference taken.
    EXPECT_EQ(controller->setComponentHandler(nullptr), kResultTrue);
    EXPECT_EQ(handler.getRefCount(), 1u);
    // With the handler cleared, edits fail again.
    EXPECT_EQ(controller->endEdit(0), kResultFalse);
}

TEST_F(Vst3EditController, TerminateDropsParametersUnitsAndHandler) {
    RecordingHandler handler;
    controller->setComponentHandler(&handler);
    controller->setDirty(0); // takes the second interface too
    EXPECT_EQ(controller->terminate(), kResultOk);
    // Both references the controller took are gone.
    EXPECT_EQ(handler.getRefCount(), 1u);
    EXPECT_EQ(controller->getParameterCount(), 0);
    EXPECT_EQ(controller->getUnitCount(), 0);
    // terminate also drops the host context.
    EXPECT_EQ(controller->getHostContext(), nullptr);
    // A new initialize builds everything again.
    EXPECT_EQ(controller->initialize(host), kResultOk);
    EXPECT_EQ(controller->getParameterCount(), 3);
}

TEST_F(Vst3EditController, KeepsTheKnobModeItIsGiven) {
    // The knob mode starts as circular.
    EXPECT_EQ(controller->getKnobMode(), kCircularMode);
    EXPECT_EQ(controller->setKnobMode(kLinearMode), kResultTrue);
    EXPECT_EQ(controller->getKnobMode(), kLinearMode);
    // Mode 3 is refused and the linear mode is kept.
    EXPECT_EQ(controller->setKnobMode(3), kInvalidArgument);
    EXPECT_EQ(controller->getKnobMode(), kLinearMode);
    EXPECT_EQ(controller->openHelp(1), kResultFalse);
    // The base controller creates no editor view.
    EXPECT_EQ(controller->createView(ViewType::kEditor), nullptr);
}

TEST_F(Vst3EditController, ListsItsUnits) {
    ASSERT_EQ(controller->getUnitCount(), 1);
    UnitInfo info{};
    ASSERT_EQ(controller->getUnitInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, kRootUnitId);
    EXPECT_EQ(info.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(std::u16string(info.name), u"Root");
    EXPECT_EQ(info.programListId, kNoProgramListId);
    EXPECT_EQ(controller->getUnitInfo(1, info), kInvalidArgument);
    // A unit with an id already in use is refused with null.
    EXPECT_EQ(controller->addUnit(u"Twin", kRootUnitId), nullptr);
    EXPECT_EQ(controller->getProgramListCount(), 0);
    // Unknown unit 5 is refused and the selection stays on the root.
    EXPECT_EQ(controller->selectUnit(5), kInvalidArgument);
    EXPECT_EQ(controller->getSelectedUnit(), kRootUnitId);
}

// A view that accepts X11 parents, as a real editor does.
class X11View : public EditorView {
public:
    using EditorView::EditorView;
    // Accepts only the X11 embed type; a null type is refused.
    tresult isPlatformTypeSupported(FIDString type) override {
        return type != nullptr && std::string(type) == kPlatformTypeX11EmbedWindowID ? kResultTrue : kResultFalse;
    }
};

TEST_F(Vst3EditController, EditorViewsReportAttachmentRemovalAndDestruction) {
    const ViewRect size{0, 0, 400, 300};
    // The view keeps the controller and starts at 400x300.
    auto* view = new X11View(controller, &size);
    void* window = reinterpret_cast<void*>(0x4A00007);

    // An unsupported platform type fails before the controller is told.
    EXPECT_EQ(view->attached(window, "HWND"), kResultFalse);
    EXPECT_TRUE(controller->attached.empty());
    ASSERT_EQ(view->attached(window, kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(controller->attached.size(), 1u);
    EXPECT_EQ(controller->attached[0], view);
    // Attaching again while attached is refused.
    EXPECT_EQ(view->attached(window, kPlatformTypeX11EmbedWindowID), kResultFalse); // already attached
    ViewRect reported{};
    ASSERT_EQ(view->getSize(&reported), kResultOk);
    EXPECT_EQ(reported.getWidth(), 400);
    EXPECT_EQ(reported.getHeight(), 300);

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(controller->attached.empty());
    // A second removal without an attach in between is refused.
    EXPECT_EQ(view->removed(), kResultFalse);

    // Destroyed while attached: the controller is told, and loses the view.
    ASSERT_EQ(view->attached(window, kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(controller->attached.size(), 1u);
    const int removalsBefore = controller->removals;
    // Releasing the view while attached destroys it, which reports the removal to the controller.
    view->release();
    EXPECT_TRUE(controller->attached.empty());
    EXPECT_EQ(controller->removals, removalsBefore + 1);
}

// An editor whose window construction or teardown throws.
class ThrowingView : public X11View {
public:
    using X11View::X11View;
    // Throws during attach, with the message standing for an editor whose construction fails.
    bool attachedToParent(void*, FIDString) override { throw std::runtime_error("Invalid ControlType knob"); }
    void removedFromParent() override { throw std::runtime_error("teardown"); }
};

TEST_F(Vst3EditController, EditorViewExceptionsNeverReachTheHost) {
    auto* view = new ThrowingView(controller);
    void* window = reinterpret_cast<void*>(0x4A00007);
    // The exception is caught inside attached, which reports kResultFalse.
    EXPECT_EQ(view->attached(window, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_TRUE(controller->attached.empty());
    // A failed attach leaves the view unattached.
    EXPECT_FALSE(view->isAttached());
    view->release();
}

TEST_F(Vst3EditController, EditorViewKeepsItsControllerAlive) {
    auto* view = new EditorView(controller);
    // The plain EditorView refuses the X11 type, so attaching fails.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(1), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(controller->addRef(), 3u); // the fixture's, the view's, this one
    controller->release();
    view->release();
    // Releasing the view drops its reference to the controller.
    EXPECT_EQ(controller->addRef(), 2u);
    controller->release();
}

} // namespace
