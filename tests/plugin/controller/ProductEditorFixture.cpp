/*
 * Builds the product controller with the recording handler as its host and asks it for the
 * "editor" view. openWindow opens that view offscreen and tells the controller of the attach;
 * closeWindow undoes both in reverse. SetUp stops early when the build's images are missing,
 * leaving controller and editor null, which TearDown checks before releasing anything. Every
 * lookup by name goes through idOf, so it depends on the first panel's control list.
 */
#include "ProductEditorFixture.h"

#include "platform/gui/BundleResources.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CVSTGUITimer.h"
#include "tests/support/BuildSkin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VSTGUI;

bool ProductEditorFixture::useTheBuildsImages() {
    if (!BuildSkin::presentOrSaid()) return false;
    BundleResources::setDirectory(BuildSkin::folder().string());
    return true;
}

void ProductEditorFixture::SetUp() {
    // With no build images, nothing is created, and controller and editor stay null for TearDown
    // to skip.
    if (!useTheBuildsImages()) return;
    controller = new Controller();
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    editor = dynamic_cast<Editor*>(view);
    ASSERT_NE(editor, nullptr);
}

void ProductEditorFixture::TearDown() {
    if (editor != nullptr) {
        // The window is closed before release so that editorRemoved reaches the controller while
        // the editor still exists.
        closeWindow();
        editor->release();
    }
    if (controller != nullptr) {
        controller->terminate();
        controller->release();
    }
    // Clears the directory that useTheBuildsImages set, so the next test starts without it.
    BundleResources::setDirectory("");
}

void ProductEditorFixture::openWindow() {
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    controller->editorAttached(editor);
    window = OffscreenFrame::of(editor->getFrame());
    ASSERT_NE(window, nullptr);
}

void ProductEditorFixture::closeWindow() {
    // A frame-less editor was never opened or is already closed, so a test's own closeWindow
    // followed by TearDown's does nothing the second time.
    if (editor->getFrame() == nullptr) return;
    controller->editorRemoved(editor);
    editor->close();
    window = nullptr;
}

// Sends the timer message by hand, as one firing of the editor's timer would.
void ProductEditorFixture::tick() { editor->notify(editor->getTimer(), CVSTGUITimer::kMsgTimer); }

int32 ProductEditorFixture::idOf(const std::string& name) const {
    for (const auto& control : *controller->getPanels()->front()->controls) {
        if (control->name == name) return control->id;
    }
    // An unknown name fails the test without stopping it; callers then get -1, so view() looks up
    // id -1.
    ADD_FAILURE() << "no UI control " << name;
    return -1;
}

CControl* ProductEditorFixture::view(const std::string& name) const { return editor->getViewById(idOf(name)); }

CPoint ProductEditorFixture::centreOf(const std::string& name) const {
    const CRect& size = view(name)->getViewSize();
    // The midpoint of the view's rectangle; for example, (10, 10, 30, 50) gives (20, 30).
    return CPoint((size.left + size.right) / 2, (size.top + size.bottom) / 2);
}

double ProductEditorFixture::parameter(const std::string& name) const {
    return controller->getParamNormalized(static_cast<ParamID>(idOf(name)));
}

void ProductEditorFixture::setParameter(const std::string& name, double value) {
    controller->setParamNormalized(static_cast<ParamID>(idOf(name)), value);
}
