// QELAlert and DonateButton in an offscreen window.

#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/BundleResources.h"
#include "platform/gui/ChildProcess.h"
#include "platform/gui/CTextButton.h"
#include "platform/gui/CTextLabel.h"
#include "platform/gui/CDrawContext.h"
#include "plugin/controller/DonateButton.h"
#include "plugin/controller/PresetsManager.h"
#include "plugin/controller/QELAlert.h"
#include "tests/platform/gui/FontconfigLeakSuppression.h"
#include "tests/platform/gui/GuiTestSupport.h"

using namespace VSTGUI;
using guitest::OffscreenWindow;
using guitest::sameRGB;

namespace {

// An alert that reports its own destruction.
class WatchedAlert : public QELAlert {
public:
    // Keeps a pointer to a flag owned by the test. The destructor is protected, so the alert can
    // only end by releasing its last reference, and that is when the flag is set.
    WatchedAlert(const CRect& size, bool* destroyed) : QELAlert(size, "Error reading presets!"), destroyed(destroyed) {}

protected:
    ~WatchedAlert() override { *destroyed = true; }

private:
    // Owned by the test, which must keep it alive longer than the alert.
    bool* destroyed;
};

// The box is placed relative to the window; the inner area, label and button are placed relative
// to the box.
struct AlertGeometry {
    double width, height;
    CRect box;
    CRect inner;
    CRect label;
    CRect button;
};

// The box is at most 300 wide and 85 tall. Inside it sit a grey area inset by 3, a label inset by
// 5 and 35 tall, and a 40-wide OK button centred across the box. For the 440-wide window the box
// starts at (440 - 300) / 2 = 70 and the button at (300 - 40) / 2 = 130. A window 250 wide gives a
// 250-wide box with the button at (250 - 40) / 2 = 105; a window 201 wide puts the button at 80.5.
TEST(QELAlert, CentresItsBoxOverTheWindow) {
    const AlertGeometry cases[] = {
        {440, 700, {70, 307, 370, 392}, {3, 3, 297, 82}, {5, 5, 295, 40}, {130, 45, 170, 75}},
        {250, 100, {0, 7, 250, 92}, {3, 3, 247, 82}, {5, 5, 245, 40}, {105, 45, 145, 75}},
        {201, 85, {0.5, -0.5, 201.5, 84.5}, {3, 3, 198, 82}, {5, 5, 196, 40}, {80.5, 45, 120.5, 75}},
    };
    for (const auto& c : cases) {
        const CRect window(0, 0, c.width, c.height);
        auto alert = SharedPointer<QELAlert>::adopt(new QELAlert(window, "Error reading presets!"));
        EXPECT_EQ(alert->getViewSize(), window);
        EXPECT_EQ(alert->getMouseableArea(), window);
        EXPECT_EQ(alert->getBackgroundColor(), kTransparentCColor);
        ASSERT_EQ(alert->getNbViews(), 1) << c.width;
        auto* box = dynamic_cast<CViewContainer*>(alert->getView(0));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getViewSize(), c.box) << c.width;
        EXPECT_EQ(box->getBackgroundColor(), CColor(255, 0, 0, 255));
        ASSERT_EQ(box->getNbViews(), 3);
        auto* inner = dynamic_cast<CViewContainer*>(box->getView(0));
        auto* label = dynamic_cast<CTextLabel*>(box->getView(1));
        auto* button = dynamic_cast<CTextButton*>(box->getView(2));
        ASSERT_TRUE(inner && label && button);
        EXPECT_EQ(inner->getViewSize(), c.inner);
        EXPECT_EQ(inner->getBackgroundColor(), CColor(192, 192, 192, 255));
        EXPECT_EQ(label->getViewSize(), c.label);
        EXPECT_EQ(label->getText(), "Error reading presets!");
        EXPECT_EQ(label->getFontColor(), kBlackCColor);
        EXPECT_EQ(label->getBackColor(), CColor(192, 192, 192, 255));
        EXPECT_EQ(label->getFrameColor(), kTransparentCColor);
        EXPECT_EQ(button->getViewSize(), c.button) << c.width;
        EXPECT_EQ(button->getTitle(), "OK");
        EXPECT_EQ(button->getTag(), -1);
        // The alert is its own button's listener, so the OK press comes back to it.
        EXPECT_EQ(button->getListener(), alert.get());
        EXPECT_EQ(button->getStyle(), CTextButton::kKickStyle);
    }
}

TEST(QELAlert, AMessageOfSeveralLinesGetsALabelPerLineInATallerBoxAndEveryLineFits) {
    // The longest message the editor shows: no dialog program, with the
    // preset folder below a home folder.
    const std::string message = PresetsManager::noDialogMessage(std::string(std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root") +
                                                                "/Music/Vellmoor/QuorvexFree/Presets");
    // Compared with one line, the box grows from 85 to 117 tall and its top moves from 307 to 291.
    // The grey area ends at 82 + 32 = 114, the button moves down from 45 to 77, and the 67 pixels
    // from 5 to 72 are shared by three labels of 67 / 3 each.
    const CRect window(0, 0, 440, 700);
    auto alert = SharedPointer<QELAlert>::adopt(new QELAlert(window, message));
    ASSERT_EQ(alert->getNbViews(), 1);
    auto* box = dynamic_cast<CViewContainer*>(alert->getView(0));
    ASSERT_NE(box, nullptr);
    // Three lines: two extra lines of 16 pixels, the box kept centred.
    EXPECT_EQ(box->getViewSize(), CRect(70, 291, 370, 408));
    ASSERT_EQ(box->getNbViews(), 5);
    EXPECT_EQ(box->getView(0)->getViewSize(), CRect(3, 3, 297, 114));
    auto* button = dynamic_cast<CTextButton*>(box->getView(4));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getViewSize(), CRect(130, 77, 170, 107));

    // The small image surface only supplies a draw context for measuring text in each label's
    // font; nothing is drawn on it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(surface);
    {
        CDrawContext context(cr);
        std::string joined;
        // Views 1 to 3 are the labels, between the grey area at 0 and the button at 4. Joining
        // their texts with newlines must give back the message, so the split neither drops nor
        // adds characters.
        for (int32 i = 1; i <= 3; ++i) {
            auto* label = dynamic_cast<CTextLabel*>(box->getView(i));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->getViewSize(), CRect(5, 5 + 67.0 / 3 * (i - 1), 295, 5 + 67.0 / 3 * i));
            context.setFont(label->getFont());
            EXPECT_LE(context.getStringWidth(label->getText()), label->getViewSize().getWidth()) << label->getText();
            joined += (i > 1 ? "\n" : "") + label->getText();
        }
        EXPECT_EQ(joined, message);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(QELAlert, TooSmallAWindowGivesAnEmptyTransparentAlert) {
    // Each window is too small on one side for the box: 199 wide, 84.9 tall, or empty. In each
    // case the alert builds no children and stays transparent.
    for (const CRect& window : {CRect(0, 0, 199, 400), CRect(0, 0, 400, 84.9), CRect(0, 0, 0, 0)}) {
        auto alert = SharedPointer<QELAlert>::adopt(new QELAlert(window, "x"));
        EXPECT_EQ(alert->getNbViews(), 0);
        EXPECT_EQ(alert->getBackgroundColor(), kTransparentCColor);
    }
}

TEST(QELAlert, DrawsItsBoxOverTheWindowAndGoesAwayOnRelease) {
    OffscreenWindow w(440, 700);
    auto* page = new CViewContainer(CRect(0, 0, 440, 700));
    // The page underneath is blue, so any transparent part of the alert shows blue. (71, 308) is
    // one pixel in from the box's corner at (70, 307), inside the 3-pixel red border; (75, 380)
    // lies in the grey area.
    page->setBackgroundColor(CColor(0, 0, 120));
    w.frame->addView(page);
    bool destroyed = false;
    w.frame->addView(new WatchedAlert(CRect(0, 0, 440, 700), &destroyed));
    w.screen->render();
    EXPECT_EQ(w.pixel(10, 10), CColor(0, 0, 120)) << "transparent around the box";
    EXPECT_EQ(w.pixel(71, 308), CColor(255, 0, 0)) << "red frame";
    EXPECT_EQ(w.pixel(75, 380), CColor(192, 192, 192)) << "grey inside";

    // The button spans 130 to 170 across and 45 to 75 down inside the box, so its centre is the
    // box corner plus (150, 60).
    const CPoint ok(70 + 150, 307 + 60);
    w.screen->mouseDown(ok);
    EXPECT_EQ(w.frame->getNbViews(), 2) << "pressing leaves it on screen";
    EXPECT_FALSE(destroyed);
    // Only the release closes the alert. Afterwards the frame holds just the page, the page's blue
    // shows where the button was, and no view keeps the focus.
    w.screen->mouseUp(ok);
    EXPECT_TRUE(destroyed) << "released: removed from the frame and released";
    EXPECT_EQ(w.frame->getNbViews(), 1);
    EXPECT_EQ(w.pixel(220, 367), CColor(0, 0, 120)) << "the window shows what lay below";
    EXPECT_EQ(w.frame->getFocusView(), nullptr);
    w.screen->click(ok); // nothing left to reach
}

TEST(QELAlert, OtherControlsAndValuesDoNothing) {
    OffscreenWindow w(300, 100);
    // Only a control with tag -1 whose value has gone back to 0 closes the alert. Tag 5, or tag -1
    // while the value is still 1, leaves the alert in the frame.
    auto* alert = new QELAlert(CRect(0, 0, 300, 100), "m");
    w.frame->addView(alert);
    auto other = SharedPointer<CTextButton>::adopt(new CTextButton(CRect(0, 0, 1, 1), nullptr, 5));
    w.frame->addView(other.get());
    // The frame drops a reference to its child when it is destroyed, and the SharedPointer drops
    // one too, so one more reference is taken here.
    other->remember();
    alert->valueChanged(other.get()); // tag 5
    other->setTag(-1);
    other->setValue(1);
    alert->valueChanged(other.get()); // pressed, not released
    EXPECT_TRUE(w.frame->isChild(alert));
    other->setValue(0);
    alert->valueChanged(other.get());
    EXPECT_FALSE(w.frame->isChild(alert));
}

// A bundle resource folder holding a generated "donate.png": upper half one
// colour, lower half another.
struct DonateResources {
    DonateResources() {
        // mkdtemp fills in the XXXXXX in place and creates a new folder for this run. The 60 by 40
        // image has its top 20 rows in one colour and its bottom 20 in another, and resource
        // lookups are then pointed at the folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-donate-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 0.5, 0);
        cairo_rectangle(cr, 0, 0, 60, 20);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0.5, 1);
        cairo_rectangle(cr, 0, 20, 60, 20);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surface, (folder + "/donate.png").c_str());
        cairo_surface_destroy(surface);
        BundleResources::setDirectory(folder);
    }
    ~DonateResources() {
        // The resource folder is reset before it is deleted, so later lookups do not go to a
        // folder that no longer exists.
        BundleResources::setDirectory("");
        std::filesystem::remove_all(folder);
    }
    std::string folder;
};

struct OpenedLinks {
    OpenedLinks() {
        // The launcher is replaced so a link records its command line instead of starting a
        // process, and reports 0. The destructor installs an empty launcher.
        ChildProcess::setLauncher([this](const std::vector<std::string>& argv, std::string*, bool) {
            calls.push_back(argv);
            return 0;
        });
    }
    ~OpenedLinks() { ChildProcess::setLauncher({}); }
    std::vector<std::vector<std::string>> calls;
};

// The button takes the image's width and half its height, 60 by 20 from (30, 40). It shows the
// upper half when off and the lower half when on, in the image's fill colours on a 0 to 255 scale.
TEST(DonateButton, ShowsOneHalfPerStateAndOpensTheAddressOnEveryClick) {
    DonateResources resources;
    OpenedLinks links;
    OffscreenWindow w(200, 100);
    auto* button = new DonateButton(30, 40, "https://example.org/donate");
    w.frame->addView(button);
    EXPECT_EQ(button->getViewSize(), CRect(30, 40, 90, 60));
    EXPECT_EQ(button->getMouseableArea(), CRect(30, 40, 90, 60));
    EXPECT_EQ(button->getTag(), -1);
    EXPECT_EQ(button->getListener(), button);
    EXPECT_TRUE(button->getWantsFocus());
    w.screen->render();
    const CColor upper(255, 128, 0), lower(0, 128, 255);
    EXPECT_TRUE(sameRGB(w.pixel(40, 50), upper));

    w.screen->mouseDown(CPoint(40, 50));
    EXPECT_TRUE(sameRGB(w.pixel(40, 50), lower)) << "pressed: on, lower half";
    w.screen->mouseUp(CPoint(40, 50));
    EXPECT_TRUE(sameRGB(w.pixel(40, 50), lower)) << "released: stays on";
    w.screen->click(CPoint(40, 50));
    EXPECT_TRUE(sameRGB(w.pixel(40, 50), upper)) << "second click: off again";
    // Both clicks, the one turning the button on and the one turning it off, launch the same
    // two-word command.
    EXPECT_EQ(links.calls, (std::vector<std::vector<std::string>>(2, {"xdg-open", "https://example.org/donate"})));
}

TEST(DonateButton, LinksThatAreNotWebAddressesAreNotOpened) {
    DonateResources resources;
    OpenedLinks links;
    OffscreenWindow w(200, 100);
    // A blank text, a file address, an argument that starts like an option, and an ftp address are
    // all refused before launching. Each click still turns that fresh button on.
    for (const char* url : {" ", "file:///etc/passwd", "--version", "ftp://example.org"}) {
        auto* button = new DonateButton(0, 0, url);
        w.frame->addView(button);
        w.screen->click(CPoint(5, 5));
        EXPECT_EQ(button->getValue(), 1) << "the click still toggles";
        w.frame->removeView(button);
    }
    EXPECT_TRUE(links.calls.empty());
}

TEST(DonateButton, WithoutItsImageItHasNoSizeAndCannotBeClicked) {
    // The button is built while the resource folder does not exist, so it has no image. Its size
    // stays zero at (30, 40) and a click there changes nothing. The folder is reset right after
    // construction so the missing path reaches no other test.
    BundleResources::setDirectory("/nonexistent-quorvex-resources");
    OpenedLinks links;
    OffscreenWindow w(200, 100);
    auto* button = new DonateButton(30, 40, "https://example.org");
    w.frame->addView(button);
    BundleResources::setDirectory("");
    EXPECT_EQ(button->getViewSize(), CRect(30, 40, 30, 40));
    EXPECT_EQ(button->getBackground(), nullptr);
    w.screen->click(CPoint(30, 40));
    EXPECT_EQ(button->getValue(), 0);
    EXPECT_TRUE(links.calls.empty());
}

} // namespace
