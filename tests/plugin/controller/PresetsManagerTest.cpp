// The preset strip in the product editor, with a scripted file dialog and a
// scratch music folder: saving and loading through real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/gui/CFrame.h"
#include "platform/gui/CNewFileSelector.h"
#include "platform/gui/FileSelectorFactory.h"
#include "plugin/controller/PresetFile.h"
#include "plugin/controller/PresetsManager.h"
#include "plugin/controller/QELAlert.h"
#include "FileContents.h"
#include "FileSizeLimit.h"
#include "ProductEditorFixture.h"
#include "tests/plugin/processor/ProductParameterIds.h"
#include "tests/tools/TempDir.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VSTGUI;

namespace {

using quorvex::tools::test::TempDir;

// What the user does in the next file dialog: choose `answer`, or cancel.
struct DialogScript {
    std::optional<std::string> answer;
    // What the dialog was asked.
    int runs = 0;
    std::string title;
    std::string initialDirectory;
    CNewFileSelector::Style style = CNewFileSelector::kSelectFile;
    std::vector<std::string> extensions;
    // Holds the dialog open (as the real one stays open while the host's
    // loop runs) until the test answers it.
    bool hold = false;
    SharedPointer<CNewFileSelector> held;
};

class ScriptedSelector : public CNewFileSelector {
public:
    ScriptedSelector(CFrame* parent, Style style, DialogScript* script) : CNewFileSelector(parent, style), script(script) {}

    // The user answers a held dialog now.
    void answer() {
        result.clear();
        if (script->answer) result.push_back(*script->answer);
        ended();
    }

protected:
    bool runInternal() override {
        if (!script->hold) return CNewFileSelector::runInternal();
        runModalInternal();
        result.clear();
        script->held = this;
        return true;
    }

    bool runModalInternal() override {
        ++script->runs;
        script->title = getTitle();
        script->initialDirectory = getInitialDirectory();
        script->style = getStyle();
        script->extensions.clear();
        for (const CFileExtension& e : getFileExtensions()) script->extensions.push_back(e.getExtension());
        if (const CFileExtension* e = getDefaultExtension()) script->extensions.push_back(e->getExtension());
        if (!script->answer) return false;
        result.push_back(*script->answer);
        return true;
    }

private:
    DialogScript* script;
};

class PresetStrip : public ProductEditorFixture {
protected:
    void SetUp() override {
        const char* oldHome = std::getenv("HOME");
        if (oldHome != nullptr) savedHome = oldHome;
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        FileSelectorFactory::setCreator(
            [this](CFrame* parent, CNewFileSelector::Style style) { return new ScriptedSelector(parent, style, &dialog); });
        ProductEditorFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        openWindow();
    }
    void TearDown() override {
        ProductEditorFixture::TearDown();
        FileSelectorFactory::setCreator({});
        if (savedHome) setenv("HOME", savedHome->c_str(), 1);
    }

    std::string presetFolder() const { return home.file("Music/Vellmoor/QuorvexFree/Presets"); }
    PresetsManager* strip() const {
        auto* panel = dynamic_cast<CViewContainer*>(editor->getFrame()->getView(0));
        return dynamic_cast<PresetsManager*>(panel->getView(panel->getNbViews() - 1));
    }
    // The strip's buttons, clicked on screen.
    void clickDisplay() { window->click(CPoint(232 + 40, 665 + 14)); }
    void clickSave() { window->click(CPoint(232 + 155 + 20, 665 + 14)); }
    int alerts() const {
        int count = 0;
        for (int32 i = 0; i < editor->getFrame()->getNbViews(); ++i)
            count += dynamic_cast<QELAlert*>(editor->getFrame()->getView(i)) != nullptr;
        return count;
    }
    std::vector<float> viewValues() const {
        std::vector<float> values;
        for (CControl* v : editor->getViews()) values.push_back(v->getValue());
        return values;
    }
    void put(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A preset file holds one value per UI control, in the UI description's
    // order, and one whose count differs is refused: the values these tests
    // write and expect were counted for the controls of their day.
    ::testing::AssertionResult fitsTheControls(const std::string& values) const {
        const auto count = static_cast<size_t>(std::count(values.begin(), values.end(), '|')) + 1;
        const auto& controls = *controller->getPanels()->front()->controls;
        if (count == controls.size()) return ::testing::AssertionSuccess();
        std::string names;
        for (const auto& control : controls) names += (names.empty() ? "" : " ") + control->name;
        return ::testing::AssertionFailure()
               << "this test's preset holds " << count << " values, which no longer fit the " << controls.size()
               << " UI controls (one value each, in this order: " << names
               << "): a new control needs its value here, in its place";
    }

    TempDir home;
    std::optional<std::string> savedHome;
    DialogScript dialog;
};

TEST_F(PresetStrip, SavesEveryControlsValueInTheFileFormat) {
    setParameter("InputGainL", 0.75);
    setParameter("BassLiftR", 1.0);
    setParameter("OutL", 0.25);
    setParameter("Mode", 0.0); // after OutL: a host value while linked would be mirrored
    dialog.answer = presetFolder() + "/Warm.vocal.xml";
    clickSave();
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(dialog.title, "Save the Presets to");
    EXPECT_EQ(dialog.style, CNewFileSelector::kSelectSaveFile);
    EXPECT_EQ(dialog.initialDirectory, presetFolder());
    EXPECT_TRUE(std::filesystem::is_directory(presetFolder())) << "made on the click";
    ASSERT_EQ(dialog.extensions, std::vector<std::string>{"xml"});

    // InputGainL InputGainR BassLiftL BassLiftR ClassicPopL ClassicPopR BassL
    // BassR PeakL PeakR HighL HighR Mix Mode OutR OutL VUL VUR DonateButton
    const std::string values = "0.75|0.5|0|1|1|1|0.5|0.5|0.5|0.5|0.5|0.5|1|0|0.5|0.25|0|0|0";
    ASSERT_TRUE(fitsTheControls(values));
    EXPECT_EQ(fileContents(*dialog.answer),
              "<?xml version=\"1.0\"?>\n<Preset Name=\"Warm.vocal\" Values=\"" + values + "\" />\n");
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Warm.vocal");
    EXPECT_EQ(alerts(), 0);
    EXPECT_TRUE(handler.edits.empty()) << "saving edits nothing";
}

TEST_F(PresetStrip, LoadsAPresetIntoEveryControlAsEditsAtTheHost) {
    const std::string path = presetFolder() + "/Bright.xml";
    const std::string values = "0.6|0.4|1|0|0|1|0.25|0.75|0.5|0.5|0.9|0.1|0.5|0.5|0.3|0.7|0.2|0.2|1";
    ASSERT_TRUE(fitsTheControls(values));
    put(path, "<?xml version=\"1.0\"?>\n<Preset Name=\"Bright\" Values=\"" + values + "\" />\n");
    dialog.answer = path;
    clickDisplay();
    EXPECT_EQ(dialog.title, "Choose a Preset");
    EXPECT_EQ(dialog.style, CNewFileSelector::kSelectFile);
    EXPECT_EQ(dialog.initialDirectory, presetFolder());
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Bright");
    const std::vector<float> expected = {0.6f, 0.4f, 1, 0, 0, 1, 0.25f, 0.75f, 0.5f, 0.5f, 0.9f, 0.1f, 0.5f, 0.5f, 0.3f, 0.7f, 0.2f, 0.2f, 1};
    EXPECT_EQ(viewValues(), expected);
    // Every control with a parameter reaches the host as one gesture; the
    // donate button (no parameter) does not, and the meters are read-only
    // but travel like the others.
    for (CControl* v : editor->getViews()) {
        if (v->getTag() < 0) continue;
        const auto edits = handler.editsOf(static_cast<ParamID>(v->getTag()));
        ASSERT_EQ(edits.size(), 3u) << v->getTag();
        EXPECT_FLOAT_EQ(static_cast<float>(edits[1].value), v->getValue());
        EXPECT_FLOAT_EQ(static_cast<float>(controller->getParamNormalized(static_cast<ParamID>(v->getTag()))), v->getValue());
    }
    for (const HostEdit& edit : handler.edits) EXPECT_NE(edit.id, static_cast<ParamID>(-1));
    EXPECT_TRUE(handler.gesturesAreClosed());
}

TEST_F(PresetStrip, RefusesAMalformedPresetWithTheErrorBoxAndChangesNothing) {
    // One value short of a preset (a file holds one per UI control); with
    // one more, each is refused only for what it holds.
    std::string allButOne;
    for (int id = 0; id + 1 < Bypass; ++id) allButOne += (id == 0 ? "" : "|") + std::to_string((id % 9) / 8.0);
    const std::string cases[] = {
        "<Preset Name=\"Short\" Values=\"" + allButOne + "\" />",
        "<Preset Name=\"NaN\" Values=\"" + allButOne + "|nan\" />",
        "<Preset Name=\"Inf\" Values=\"inf|" + allButOne + "\" />",
        "<Other Name=\"Root\" Values=\"" + allButOne + "|1\" />",
        "not xml at all",
    };
    const std::vector<float> before = viewValues();
    int expectedAlerts = 0;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        put(presetFolder() + "/bad.xml", text);
        dialog.answer = presetFolder() + "/bad.xml";
        clickDisplay();
        EXPECT_EQ(alerts(), ++expectedAlerts);
        EXPECT_EQ(viewValues(), before);
        EXPECT_EQ(strip()->getNameLabel()->getText(), "Load Presets");
    }
    EXPECT_TRUE(handler.edits.empty());
}

TEST_F(PresetStrip, AFailedSaveKeepsTheOldFileAndTheOldName) {
    const std::string path = presetFolder() + "/Keep.xml";
    dialog.answer = path;
    clickSave();
    ASSERT_EQ(strip()->getNameLabel()->getText(), "Keep");
    const std::string old = fileContents(path);
    setParameter("BassL", 1.0);

    {
        // The disk fills up while the new version is written.
        FileSizeLimit full(32);
        ASSERT_TRUE(full.isActive());
        dialog.answer = presetFolder() + "/Other.xml";
        clickSave();
        dialog.answer = path;
        clickSave();
    }

    EXPECT_EQ(fileContents(path), old);
    EXPECT_FALSE(std::filesystem::exists(presetFolder() + "/Other.xml"));
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Keep");
    EXPECT_EQ(alerts(), 2);
}

TEST_F(PresetStrip, SavePathsAreCheckedBeforeAnythingIsWritten) {
    // A bare name goes into the preset folder, with ".xml" so that the load
    // dialog shows it; a relative path goes nowhere.
    dialog.answer = std::string("Bare");
    clickSave();
    EXPECT_TRUE(std::filesystem::exists(presetFolder() + "/Bare.xml"));
    EXPECT_FALSE(std::filesystem::exists(presetFolder() + "/Bare"));
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Bare");
    dialog.answer = std::string("../../escaped.xml");
    clickSave();
    EXPECT_EQ(alerts(), 1);
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Bare");
    EXPECT_FALSE(std::filesystem::exists(home.file("Music/Vellmoor/escaped.xml")));
}

TEST_F(PresetStrip, ABareNameWhosePresetFileExistsReplacesNothingAndTheAlertNamesIt) {
    // A dialog that answers the name as typed asked (if at all) about
    // "Warm", not about the "Warm.xml" that saving would replace.
    const std::string existing = presetFolder() + "/Warm.xml";
    const std::string old = "<?xml version=\"1.0\"?>\n<Preset Name=\"Warm\" Values=\"1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1\" />\n";
    put(existing, old);
    for (const std::string& answer : {presetFolder() + "/Warm", std::string("Warm")}) {
        SCOPED_TRACE(answer);
        dialog.answer = answer;
        clickSave();
        EXPECT_EQ(fileContents(existing), old);
        EXPECT_FALSE(std::filesystem::exists(presetFolder() + "/Warm"));
        EXPECT_EQ(strip()->getNameLabel()->getText(), "Load Presets");
    }
    ASSERT_EQ(alerts(), 2);
    const auto* alert = dynamic_cast<QELAlert*>(editor->getFrame()->getView(editor->getFrame()->getNbViews() - 1));
    ASSERT_NE(alert, nullptr);
    EXPECT_NE(alert->getMessage().find("\"Warm.xml\""), std::string::npos) << alert->getMessage();
    EXPECT_NE(alert->getMessage().find("not replaced"), std::string::npos) << alert->getMessage();

    // Chosen with its extension (the dialog asked about that file), it is replaced.
    dialog.answer = existing;
    clickSave();
    EXPECT_NE(fileContents(existing), old);
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Warm");
    EXPECT_EQ(alerts(), 2);
}

TEST_F(PresetStrip, CancellingEitherDialogChangesNothing) {
    dialog.answer.reset();
    clickSave();
    clickDisplay();
    EXPECT_EQ(dialog.runs, 2);
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Load Presets");
    EXPECT_EQ(alerts(), 0);
    EXPECT_TRUE(handler.edits.empty());
}

TEST_F(PresetStrip, TheNameSurvivesClosingAndReopeningTheWindow) {
    dialog.answer = presetFolder() + "/Kept name.xml";
    clickSave();
    closeWindow();
    EXPECT_EQ(controller->getPresetName(), "Kept name");
    openWindow();
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Kept name");
}

// A preset is one whole: its mode first, then every value as it stands in
// the file. Mirroring each loaded value onto its partner would let the
// later control of each pair win, and a linked editor would load a dual
// preset with its right values on both sides.
TEST_F(PresetStrip, ALoadIsOneWholeModeFirstThenEveryValueAsSaved) {
    const std::string split = "0.1|0.2|1|0|0|1|0.3|0.4|0.5|0.6|0.7|0.8|0.5|0.5|0.9|0.15|0|0|0";
    const std::string linked = "0.6|0.6|0|0|1|1|0.2|0.2|0.5|0.5|0.35|0.35|1|1|0.45|0.45|0|0|0";
    struct Case {
        const char* what;
        float modeBefore;
        const std::string& values;
        bool linkedAfter;
    };
    const Case cases[] = {{"a dual preset into a linked editor", 1.0f, split, false},
                          {"a dual preset into a mono editor", 0.0f, split, false},
                          {"a linked preset into a dual editor", 0.5f, linked, true},
                          {"a linked preset into a linked editor", 1.0f, linked, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(fitsTheControls(c.values)) << c.what;
        CControl* mode = view("Mode");
        mode->setValue(c.modeBefore);
        editor->valueChanged(mode);
        ASSERT_EQ(editor->isLinked(), c.modeBefore != 0.5f) << c.what;
        handler.edits.clear();
        const std::string path = presetFolder() + "/Preset.xml";
        put(path, "<Preset Name=\"Preset\" Values=\"" + c.values + "\"/>");
        dialog.answer = path;
        clickDisplay();

        std::vector<float> expected;
        std::istringstream text(c.values);
        for (std::string piece; std::getline(text, piece, '|');) expected.push_back(std::stof(piece));
        EXPECT_EQ(viewValues(), expected) << c.what;
        EXPECT_EQ(editor->isLinked(), c.linkedAfter) << c.what;
        // The host hears the mode first, then each value once, as saved.
        ASSERT_FALSE(handler.edits.empty());
        EXPECT_EQ(handler.edits[0].kind, HostEdit::Begin);
        EXPECT_EQ(handler.edits[0].id, static_cast<ParamID>(idOf("Mode"))) << c.what;
        for (CControl* v : editor->getViews()) {
            if (v->getTag() < 0) continue;
            const auto edits = handler.editsOf(static_cast<ParamID>(v->getTag()));
            ASSERT_EQ(edits.size(), 3u) << c.what << ": " << v->getTag();
            EXPECT_EQ(static_cast<float>(edits[1].value), v->getValue()) << c.what;
            EXPECT_EQ(static_cast<float>(controller->getParamNormalized(static_cast<ParamID>(v->getTag()))),
                      v->getValue()) << c.what;
        }
        EXPECT_TRUE(handler.gesturesAreClosed());
    }
    // After a linked preset the editor links the user's edits again.
    CControl* bass = view("BassL");
    bass->setValue(0.9f);
    editor->valueChanged(bass);
    EXPECT_FLOAT_EQ(view("BassR")->getValue(), 0.9f);
}

TEST(PresetExtension, IsAddedOnlyToANameWithoutOne) {
    const struct {
        const char* chosen;
        const char* saved;
    } cases[] = {
        {"/p/Warm", "/p/Warm.xml"},
        {"/p/Warm.xml", "/p/Warm.xml"},
        {"/p/Warm.v2", "/p/Warm.v2"},
        {"/p/Warm vocal", "/p/Warm vocal.xml"},
        {"/p.d/Warm", "/p.d/Warm.xml"},
        {"C:\\p.d\\Warm", "C:\\p.d\\Warm.xml"},
        {"Warm", "Warm.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(PresetsManager::withPresetExtension(c.chosen), c.saved) << c.chosen;
}

TEST_F(PresetStrip, OneDialogAtATimeAndTheLoadOrSaveFinishesWhenItIsAnswered) {
    dialog.hold = true;
    dialog.answer = presetFolder() + "/Held.xml";
    clickSave();
    ASSERT_TRUE(dialog.held);
    EXPECT_EQ(strip()->getOpenDialog(), dialog.held.get());
    EXPECT_FALSE(std::filesystem::exists(*dialog.answer)) << "nothing is saved before the answer";
    clickSave();
    clickDisplay();
    EXPECT_EQ(dialog.runs, 1) << "no second dialog while one is open";

    const SharedPointer<CNewFileSelector> held = dialog.held;
    dialog.held = nullptr;
    static_cast<ScriptedSelector*>(held.get())->answer();
    EXPECT_TRUE(std::filesystem::exists(*dialog.answer));
    EXPECT_EQ(strip()->getNameLabel()->getText(), "Held");
    EXPECT_EQ(strip()->getOpenDialog(), nullptr);
    clickDisplay();
    EXPECT_EQ(dialog.runs, 2) << "the next click opens a dialog again";
}

TEST_F(PresetStrip, ADialogStillOpenWhenTheWindowClosesIsEndedAndItsAnswerIgnored) {
    dialog.hold = true;
    dialog.answer = presetFolder() + "/Late.xml";
    clickSave();
    ASSERT_TRUE(dialog.held);
    const SharedPointer<CNewFileSelector> held = dialog.held;
    dialog.held = nullptr;
    closeWindow();
    EXPECT_FALSE(held->isRunning());
    static_cast<ScriptedSelector*>(held.get())->answer(); // the user answers after all
    EXPECT_FALSE(std::filesystem::exists(*dialog.answer));
    EXPECT_EQ(controller->getPresetName(), "");
}

TEST_F(PresetStrip, WithoutADialogProgramBothButtonsShowWhatIsNeeded) {
    // The platform's dialog, with nothing on PATH to run.
    FileSelectorFactory::setCreator({});
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("PATH", home.path().c_str(), 1);
    clickSave();
    auto* display = dynamic_cast<CControl*>(strip()->getView(0));
    ASSERT_NE(display, nullptr);
    strip()->valueChanged(display);
    setenv("PATH", savedPath.c_str(), 1);

    ASSERT_EQ(alerts(), 2);
    for (int32 i = 0; i < editor->getFrame()->getNbViews(); ++i) {
        auto* alert = dynamic_cast<QELAlert*>(editor->getFrame()->getView(i));
        if (alert == nullptr) continue;
        EXPECT_EQ(alert->getMessage(), "Saving and loading presets needs\nzenity or kdialog. Preset folder:\n"
                                       "~/Music/Vellmoor/QuorvexFree/Presets");
    }
    EXPECT_EQ(strip()->getOpenDialog(), nullptr);
    EXPECT_TRUE(handler.edits.empty());
}

} // namespace
