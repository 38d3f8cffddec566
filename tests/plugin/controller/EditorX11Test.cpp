// The product editor in a real X11 window (a private Xvfb) of the toolkit's
// test host: its size, the skin on screen as the offscreen frame draws it,
// clicks reaching the host, the meters moving with the values the
// processor sends, the keyboard focus left to the host, and the preset
// dialogs run by a scripted dialog program while the host's loop goes on.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/BundleResources.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/OffscreenFrame.h"
#include "platform/vst3/IPlugView.h"
#include "plugin/controller/Controller.h"
#include "plugin/controller/Editor.h"
#include "plugin/controller/PresetFile.h"
#include "plugin/controller/PresetsManager.h"
#include "plugin/controller/QELAlert.h"
#include "FileContents.h"
#include "ProductEditorFixture.h"
#include "RecordingComponentHandler.h"
#include "tests/platform/vst3/X11TestHost.h"
#include "tests/tools/TempDir.h"
#include "tests/plugin/processor/ProductParameterIds.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 700;

using Pixels = std::vector<std::uint32_t>;

// The pixels of a rectangle of the window, row by row.
Pixels region(const Pixels& window, int left, int top, int width, int height) {
    Pixels out;
    if (window.size() != static_cast<std::size_t>(kWidth * kHeight)) return out;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) out.push_back(window[static_cast<std::size_t>(y * kWidth + x)]);
    return out;
}

std::size_t differing(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

// The product editor of a fresh controller, drawn offscreen.
Pixels offscreenEditor() {
    auto* controller = new Controller();
    controller->initialize(nullptr);
    auto* editor = new Editor(controller);
    Pixels out;
    if (editor->open(nullptr, VSTGUI::PlatformType::kOffscreen)) {
        VSTGUI::OffscreenFrame* screen = VSTGUI::OffscreenFrame::of(editor->getFrame());
        // One tick shows the meters' first values, as the window's timer does.
        editor->notify(editor->getTimer(), VSTGUI::CVSTGUITimer::kMsgTimer);
        screen->render();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const VSTGUI::CColor c = screen->getPixel(x, y);
                out.push_back(static_cast<std::uint32_t>(c.red) << 16 | static_cast<std::uint32_t>(c.green) << 8 | c.blue);
            }
        editor->close();
    }
    editor->release();
    controller->terminate();
    controller->release();
    return out;
}

TEST(ProductEditorX11, OpensWithItsSkinTakesClicksAndShowsTheMeters) {
    x11test::XvfbDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << "X11 editor test skipped: " << display.problem;
    if (!ProductEditorFixture::useTheBuildsImages()) return;

    auto* controller = new Controller();
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    RecordingComponentHandler handler;
    controller->setComponentHandler(&handler);
    x11test::TestPlugFrame plugFrame;
    x11test::ParentWindow parent(kWidth, kHeight);
    ASSERT_TRUE(parent.isOpen());

    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&plugFrame), kResultOk);
    ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(controller->getAttachedEditorCount(), 1u);
    ViewRect size{};
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), kWidth);
    EXPECT_EQ(size.getHeight(), kHeight);
    // The host knew the size from getSize before attaching: no resize needed.
    for (const ViewRect& resize : plugFrame.resizes) {
        EXPECT_EQ(resize.getWidth(), kWidth);
        EXPECT_EQ(resize.getHeight(), kHeight);
    }
    EXPECT_EQ(plugFrame.timerIntervals(), (std::vector<Linux::TimerInterval>{50}));

    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    const xcb_window_t plug = children[0];
    auto pixels = [&] { return parent.pixels(plug, kWidth, kHeight); };
    const Pixels expected = offscreenEditor();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return pixels() == expected; }))
        << "the window shows the whole panel as the offscreen frame draws it: " << differing(pixels(), expected)
        << " pixels differ";

    // A click on the left bass-lift button: one whole edit at the host.
    ASSERT_TRUE(parent.click(51, 544));
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return handler.editsOf(BassLiftL).size() >= 3; }));
    const auto liftEdits = handler.editsOf(BassLiftL);
    EXPECT_EQ(liftEdits[0].kind, HostEdit::Begin);
    EXPECT_EQ(liftEdits[1].kind, HostEdit::Perform);
    EXPECT_EQ(liftEdits[1].value, 1.0);
    EXPECT_EQ(liftEdits[2].kind, HostEdit::End);
    EXPECT_EQ(controller->getParamNormalized(BassLiftL), 1.0);

    // A click on a knob begins and ends an edit of its parameter.
    ASSERT_TRUE(parent.click(52, 427));
    ASSERT_TRUE(plugFrame.pumpUntil([&] {
        const auto edits = handler.editsOf(BassL);
        return !edits.empty() && edits.back().kind == HostEdit::End;
    }));
    EXPECT_EQ(handler.editsOf(BassL).front().kind, HostEdit::Begin);

    // The mode switch's right position links the channels; the meters then run fast.
    ASSERT_TRUE(parent.click(400, 334));
    ASSERT_TRUE(plugFrame.pumpUntil([&] {
        const auto edits = handler.editsOf(Mode);
        return !edits.empty() && edits.back().kind == HostEdit::End;
    })) << "the press and the release of the switch (a release read by xcb while the window drew must not wait)";
    EXPECT_EQ(controller->getParamNormalized(Mode), 1.0);
    EXPECT_EQ(plugFrame.timerIntervals(), (std::vector<Linux::TimerInterval>{2}));
    EXPECT_EQ(controller->getParamNormalized(BassLiftR), 1.0) << "the right bass lift follows the left";

    // The processor's meter values arrive through the host; the timer draws them.
    const Pixels leftBefore = region(pixels(), 28, 13, 160, 160);
    controller->setParamNormalized(VUL, 0.95);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return region(pixels(), 28, 13, 160, 160) != leftBefore; }))
        << "the left meter's needle moves";
    const Pixels rightBefore = region(pixels(), 261, 13, 160, 160);
    controller->setParamNormalized(VUR, 0.05);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return region(pixels(), 261, 13, 160, 160) != rightBefore; }))
        << "the right meter's needle moves";
    EXPECT_TRUE(handler.gesturesAreClosed());

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(controller->getAttachedEditorCount(), 0u);
    EXPECT_EQ(plugFrame.eventHandlerCount() + plugFrame.timerCount(), 0u);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return parent.children().empty(); })) << "the window is destroyed";
    view->setFrame(nullptr);
    view->release();
    controller->terminate();
    controller->release();
    VSTGUI::BundleResources::setDirectory("");
}

// ------------------------------------------------ the editor attached in the test host

// Where the preset strip's buttons are in the window, and a knob.
constexpr int kSaveX = 232 + 155 + 20;
constexpr int kDisplayX = 232 + 40;
constexpr int kStripY = 665 + 14;
constexpr int kKnobX = 52;
constexpr int kKnobY = 427;

std::string sleepProgram() { return std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep"; }

bool processIsGone(pid_t pid) {
    // A child of this process is reaped here; any other ends as a zombie until its new parent reaps it.
    int status = 0;
    waitpid(pid, &status, WNOHANG);
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The product editor attached to a parent window of the test host, with a
// scratch home (its music folder holds the presets) and a folder put first
// on PATH for scripted dialog programs.
class ProductEditorInHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.isRunning()) GTEST_SKIP() << "X11 editor test skipped: " << display.problem;
        if (!ProductEditorFixture::useTheBuildsImages()) return;
        remember("HOME");
        remember("PATH");
        remember("XDG_CONFIG_HOME");
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        std::filesystem::create_directories(bin());
        // Only the scripted dialog programs: a zenity or kdialog installed on
        // the machine must not answer instead.
        setenv("PATH", bin().c_str(), 1);

        controller = new Controller();
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);
        controller->setComponentHandler(&handler);
        ASSERT_TRUE(parent.isOpen());
        view = controller->createView("editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&plugFrame), kResultOk);
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        ASSERT_EQ(parent.children().size(), 1u);
        plug = parent.children()[0];
        ASSERT_TRUE(plugFrame.pumpUntil([&] { return parent.isViewable(plug); })) << "mapped: clicks reach it";
    }

    void TearDown() override {
        closeEditor();
        if (controller != nullptr) {
            controller->terminate();
            controller->release();
        }
        for (const auto& [name, value] : savedEnvironment) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        VSTGUI::BundleResources::setDirectory("");
    }

    void closeEditor() {
        if (view == nullptr) return;
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
    }

    void remember(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        savedEnvironment.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }

    std::string bin() const { return home.file("bin"); }
    std::string presetFolder() const { return home.file("Music/Vellmoor/QuorvexFree/Presets"); }
    std::string record(const std::string& name) const { return fileContents(bin() + "/" + name); }

    // A dialog program named `name` on PATH that logs its arguments, its pid
    // and its helper's pid, takes `seconds` and answers `answer` (as zenity
    // and kdialog answer: the chosen path on standard output, status 0), or
    // nothing with status 1 (cancelled) when `answer` is empty.
    void installDialog(const std::string& name, const std::string& seconds, const std::string& answer) {
        const std::string program = bin() + "/" + name;
        const std::string dir = bin();
        const std::string sleep = sleepProgram();
        std::ofstream(program) << "#!/bin/sh\n"
                                  "dir='" << dir << "'\n"
                                  "printf '%s\\n' \"$@\" >> \"$dir/args\"\n"
                                  "echo run >> \"$dir/runs\"\n"
                               << sleep << " " << seconds << " &\n"
                                  "echo $! > \"$dir/helper.pid\"\n"
                                  "echo $$ > \"$dir/dialog.pid\"\n"
                                  "wait\n"
                               << (answer.empty() ? std::string("exit 1\n") : "echo '" + answer + "'\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }

    // Shell lines that wait until the test opens the gate (or 60 s have
    // passed): a dialog that stays open for as long as the test needs it, on
    // a machine of any speed.
    std::string waitForGate() const {
        return "i=0; while [ ! -e '" + bin() + "/gate' ] && [ $i -lt 600 ]; do " + sleepProgram() +
               " 0.1; i=$((i+1)); done\n";
    }
    void openGate() const { std::ofstream(bin() + "/gate") << "open"; }
    void closeGate() const { std::filesystem::remove(bin() + "/gate"); }

    // Runs the loop until every process of `pids` has ended, or for 10 s.
    void waitUntilGone(const std::vector<pid_t>& pids) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::all_of(pids.begin(), pids.end(), processIsGone) && std::chrono::steady_clock::now() < deadline)
            plugFrame.pump(10);
    }

    // The first drawing of the whole window is not what the loop's call times measure.
    bool waitUntilDrawn() {
        const Pixels drawn = offscreenEditor();
        return plugFrame.pumpUntil([&] { return parent.pixels(plug, kWidth, kHeight) == drawn; });
    }

    Editor* editor() const { return dynamic_cast<Editor*>(view); }
    PresetsManager* strip() const {
        auto* panel = dynamic_cast<VSTGUI::CViewContainer*>(editor()->getFrame()->getView(0));
        return dynamic_cast<PresetsManager*>(panel->getView(panel->getNbViews() - 1));
    }
    std::vector<QELAlert*> alerts() const {
        std::vector<QELAlert*> list;
        for (VSTGUI::int32 i = 0; i < editor()->getFrame()->getNbViews(); ++i)
            if (auto* alert = dynamic_cast<QELAlert*>(editor()->getFrame()->getView(i))) list.push_back(alert);
        return list;
    }

    x11test::XvfbDisplay display;
    quorvex::tools::test::TempDir home;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment;
    RecordingComponentHandler handler;
    x11test::TestPlugFrame plugFrame;
    x11test::ParentWindow parent{kWidth, kHeight};
    Controller* controller = nullptr;
    IPlugView* view = nullptr;
    xcb_window_t plug = 0;
};

TEST_F(ProductEditorInHost, SavesThroughADialogThatLeavesTheHostsLoopRunning) {
    // The dialog answers "Warm" once the test opens the gate.
    std::ofstream(bin() + "/zenity") << "#!/bin/sh\n"
                                        "printf '%s\\n' \"$@\" >> '" << bin() << "/args'\n"
                                        "echo run >> '" << bin() << "/runs'\n"
                                        "echo $$ > '" << bin() << "/dialog.pid'\n"
                                     << waitForGate() << "echo Warm\n";
    std::filesystem::permissions(bin() + "/zenity", std::filesystem::perms::owner_all);
    ASSERT_TRUE(waitUntilDrawn());
    plugFrame.longestCall = {};
    plugFrame.timerCalls = 0;
    ASSERT_TRUE(parent.click(kSaveX, kStripY));
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return std::filesystem::exists(bin() + "/dialog.pid"); }));
    // While it runs, further clicks on SAVE and LOAD open no second dialog,
    // the editor's timer keeps firing and a knob still reaches the host.
    ASSERT_TRUE(parent.click(kSaveX, kStripY));
    ASSERT_TRUE(parent.click(kDisplayX, kStripY));
    ASSERT_TRUE(parent.click(kKnobX, kKnobY));
    EXPECT_TRUE(plugFrame.pumpUntil([&] {
        const auto edits = handler.editsOf(BassL);
        return !edits.empty() && edits.back().kind == HostEdit::End;
    })) << "a knob's edit while the dialog is open";
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return plugFrame.timerCalls >= 20; }))
        << "the editor's 50 ms timer kept firing while the dialog was open";
    EXPECT_NE(strip()->getOpenDialog(), nullptr) << "the dialog is still open";
    EXPECT_FALSE(std::filesystem::exists(presetFolder() + "/Warm.xml")) << "nothing saved before the answer";
    openGate();
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return std::filesystem::exists(presetFolder() + "/Warm.xml"); }, 20000))
        << "the bare name the dialog answered is saved with \".xml\" in the preset folder";
    // A call that waited for the dialog would have lasted until its own 60 s limit.
    EXPECT_LT(plugFrame.longestCall, std::chrono::seconds(30)) << "no call from the host's loop waits for the dialog";
    EXPECT_EQ(record("runs"), "run\n") << "one dialog only";
    const std::string args = record("args");
    EXPECT_NE(args.find("--save\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--attach=" + std::to_string(parent.window) + "\n"), std::string::npos)
        << "transient for the host's window: " << args;
    const auto preset = PresetFile::read(presetFolder() + "/Warm.xml", editor()->getViews().size());
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(preset->name, "Warm");
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Warm");
    EXPECT_EQ(strip()->getOpenDialog(), nullptr);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(ProductEditorInHost, ReplacingAPresetFileUnderANameTypedWithoutItsExtensionIsAskedFirst) {
    // zenity asked about "Warm" when saving; the file saving replaces is "Warm.xml".
    const std::string existing = presetFolder() + "/Warm.xml";
    const std::string old = "<?xml version=\"1.0\"?>\n<Preset Name=\"Old\" Values=\"1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1\" />\n";
    std::filesystem::create_directories(presetFolder());
    std::ofstream(existing) << old;
    ASSERT_TRUE(waitUntilDrawn());
    for (const int replace : {1, 0}) {
        SCOPED_TRACE(replace == 0 ? "replace" : "keep");
        std::filesystem::remove(bin() + "/args");
        closeGate();
        // The file dialog answers "Warm" at once; the question once the test opens the gate.
        std::ofstream(bin() + "/zenity") << "#!/bin/sh\n"
                                            "printf '%s\\n' \"$@\" >> '" << bin() << "/args'\n"
                                            "if [ \"$1\" = --question ]; then " << waitForGate() << "exit " << replace << "; fi\n"
                                            "echo '" << presetFolder() << "/Warm'\n";
        std::filesystem::permissions(bin() + "/zenity", std::filesystem::perms::owner_all);
        plugFrame.longestCall = {};
        ASSERT_TRUE(parent.click(kSaveX, kStripY));
        ASSERT_TRUE(plugFrame.pumpUntil([&] { return record("args").find("--question\n") != std::string::npos; }));
        plugFrame.timerCalls = 0;
        EXPECT_TRUE(plugFrame.pumpUntil([&] { return plugFrame.timerCalls >= 10; }))
            << "the editor's timer kept firing while the question was open";
        EXPECT_NE(strip()->getOpenDialog(), nullptr) << "open until the question is answered";
        EXPECT_EQ(fileContents(existing), old) << "nothing replaced before the answer";
        openGate();
        ASSERT_TRUE(plugFrame.pumpUntil([&] { return strip()->getOpenDialog() == nullptr; }));
        // A call that waited for the question would have lasted until its own 60 s limit.
        EXPECT_LT(plugFrame.longestCall, std::chrono::seconds(30)) << "no call from the host's loop waits for the question";

        const std::string args = record("args");
        const std::string question = args.substr(args.find("--question\n"));
        EXPECT_NE(question.find("\"Warm.xml\" already exists in \"Presets\""), std::string::npos) << question;
        EXPECT_NE(question.find("--attach=" + std::to_string(parent.window) + "\n"), std::string::npos)
            << "transient for the host's window: " << question;
        EXPECT_FALSE(std::filesystem::exists(presetFolder() + "/Warm"));
        EXPECT_TRUE(alerts().empty());
        if (replace != 0) {
            EXPECT_EQ(fileContents(existing), old);
            EXPECT_EQ(strip()->getNameLabel()->getText(), "Load Presets");
        } else {
            const auto preset = PresetFile::read(existing, editor()->getViews().size());
            ASSERT_TRUE(preset.has_value());
            EXPECT_EQ(preset->name, "Warm");
            EXPECT_EQ(strip()->getNameLabel()->getText(), "Warm");
        }
    }
}

TEST_F(ProductEditorInHost, ClosingTheEditorWhileTheReplaceQuestionIsOpenEndsItAndReplacesNothing) {
    const std::string existing = presetFolder() + "/Warm.xml";
    std::filesystem::create_directories(presetFolder());
    std::ofstream(existing) << "old";
    const std::string sleep = sleepProgram();
    // The question would answer "replace" long after the window has gone.
    std::ofstream(bin() + "/zenity") << "#!/bin/sh\n"
                                        "if [ \"$1\" = --question ]; then\n"
                                        "  " << sleep << " 30 &\n"
                                        "  echo $! > '" << bin() << "/helper.pid'\n"
                                        "  echo $$ > '" << bin() << "/dialog.pid'\n"
                                        "  wait; exit 0\n"
                                        "fi\n"
                                        "echo '" << presetFolder() << "/Warm'\n";
    std::filesystem::permissions(bin() + "/zenity", std::filesystem::perms::owner_all);
    ASSERT_TRUE(parent.click(kSaveX, kStripY));
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return !record("dialog.pid").empty() && !record("helper.pid").empty(); }));
    const pid_t question = std::stoi(record("dialog.pid"));
    const pid_t helper = std::stoi(record("helper.pid"));

    closeEditor();
    waitUntilGone({question, helper});
    EXPECT_TRUE(processIsGone(question)) << "the question is ended by its pid";
    EXPECT_TRUE(processIsGone(helper));
    EXPECT_EQ(plugFrame.eventHandlerCount() + plugFrame.timerCount(), 0u);
    plugFrame.pump(200);
    EXPECT_EQ(fileContents(existing), "old");
}

TEST_F(ProductEditorInHost, ClosingTheEditorEndsAnOpenDialog) {
    installDialog("zenity", "2", "Late");
    ASSERT_TRUE(parent.click(kSaveX, kStripY));
    ASSERT_TRUE(plugFrame.pumpUntil([&] {
        return !record("dialog.pid").empty() && !record("helper.pid").empty();
    }));
    const pid_t dialog = std::stoi(record("dialog.pid"));
    const pid_t helper = std::stoi(record("helper.pid"));
    ASSERT_NE(strip()->getOpenDialog(), nullptr);

    closeEditor();
    waitUntilGone({dialog, helper});
    EXPECT_TRUE(processIsGone(dialog)) << "the dialog is ended by its pid";
    EXPECT_TRUE(processIsGone(helper)) << "and what it started with it";
    EXPECT_EQ(plugFrame.eventHandlerCount() + plugFrame.timerCount(), 0u);
    // Past the time the dialog would have answered: nothing is called back.
    plugFrame.pump(2300);
    EXPECT_FALSE(std::filesystem::exists(presetFolder() + "/Late.xml"));
    EXPECT_EQ(controller->getAttachedEditorCount(), 0u);
}

TEST_F(ProductEditorInHost, ACancelledDialogEndsEvenWhenTheHostReportsOnlyReadableDescriptors) {
    // kdialog alone, cancelled: its pipe closes without output, which the
    // test host (it polls for input only) never reports.
    installDialog("kdialog", "0.3", "");
    ASSERT_TRUE(parent.click(kDisplayX, kStripY));
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return !record("dialog.pid").empty(); }));
    ASSERT_NE(strip()->getOpenDialog(), nullptr);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return strip()->getOpenDialog() == nullptr; }));
    const std::string args = record("args");
    EXPECT_EQ(args.rfind("--attach\n" + std::to_string(parent.window) + "\n", 0), 0u) << args;
    EXPECT_NE(args.find("--getopenfilename\n"), std::string::npos) << args;
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Load Presets");
    EXPECT_TRUE(alerts().empty());
    // The next click opens a dialog again.
    ASSERT_TRUE(parent.click(kDisplayX, kStripY));
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return record("runs") == "run\nrun\n"; }));
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return strip()->getOpenDialog() == nullptr; }));
}

TEST_F(ProductEditorInHost, WithoutADialogProgramAnAlertSaysWhatIsNeededAndWhereThePresetsAre) {
    // Only the scratch folder on PATH, without a program: neither zenity nor kdialog.
    ASSERT_TRUE(parent.click(kSaveX, kStripY));
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return !alerts().empty(); }));
    const std::string message = alerts().front()->getMessage();
    EXPECT_NE(message.find("zenity or kdialog"), std::string::npos) << message;
    EXPECT_NE(message.find("~/Music/Vellmoor/QuorvexFree/Presets"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_directory(presetFolder()));
    EXPECT_EQ(strip()->getOpenDialog(), nullptr);
}

TEST_F(ProductEditorInHost, AClickOnAKnobLeavesTheKeyboardFocusWithTheHost) {
    parent.setInputFocus(parent.window);
    ASSERT_EQ(parent.inputFocus(), parent.window);
    ASSERT_TRUE(parent.click(kKnobX, kKnobY));
    ASSERT_TRUE(plugFrame.pumpUntil([&] {
        const auto edits = handler.editsOf(BassL);
        return !edits.empty() && edits.back().kind == HostEdit::End;
    }));
    plugFrame.pump(50);
    EXPECT_NE(parent.inputFocus(), plug);
    EXPECT_EQ(parent.inputFocus(), parent.window) << "the host keeps its shortcuts";
}

} // namespace
