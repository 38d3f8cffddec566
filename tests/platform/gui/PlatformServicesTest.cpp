// Opening links, the file dialogs, helper programs and bitmaps from files
// and bundle resources.

#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/BundleResources.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CNewFileSelector.h"
#include "platform/gui/ChildProcess.h"
#include "platform/gui/ExternalFileSelector.h"
#include "platform/gui/OpenUrl.h"
#include "platform/gui/SharedPointer.h"

using namespace VSTGUI;
using Argv = std::vector<std::string>;

namespace {

// Records what would run instead of running it; answers `status`.
struct FakeLauncher {
    explicit FakeLauncher(int status = 0, std::string output = {}) {
        ChildProcess::setLauncher([this, status, output](const Argv& argv, std::string* out, bool wait) {
            calls.push_back(argv);
            waited.push_back(wait);
            if (out != nullptr)
                *out = output;
            return status;
        });
    }
    ~FakeLauncher() { ChildProcess::setLauncher({}); }
    std::vector<Argv> calls;
    std::vector<bool> waited;
};

TEST(OpenUrl, OnlyHttpAndHttpsAddressesReachTheOpener) {
    FakeLauncher launcher;
    const struct {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://example.org/donate", true},
        {"HTTP://example.org", true},
        {" ", false},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"https://", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--x", false},
    };
    for (const auto& c : cases) {
        launcher.calls.clear();
        EXPECT_EQ(openUrl(c.url), c.opened) << c.url;
        ASSERT_EQ(launcher.calls.size(), c.opened ? 1u : 0u) << c.url;
        if (c.opened) {
            EXPECT_EQ(launcher.calls[0], (Argv{"xdg-open", c.url}));
            EXPECT_FALSE(launcher.waited[0]) << "the browser is not waited for";
        }
    }
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    std::string output;
    EXPECT_EQ(ChildProcess::run({"printf", "%s|", "a b", "$HOME;echo x", "*"}, &output), 0);
    EXPECT_EQ(output, "a b|$HOME;echo x|*|");
    EXPECT_EQ(ChildProcess::run({"false"}), 1);
    EXPECT_EQ(ChildProcess::run({"/nonexistent/program"}), -1);
    EXPECT_EQ(ChildProcess::run({}), -1);
    EXPECT_TRUE(ChildProcess::start({"true"}));
    EXPECT_FALSE(ChildProcess::start({"/nonexistent/program"}));
}

// A dialog that answers with a prepared choice.
class ScriptedSelector : public CNewFileSelector {
public:
    ScriptedSelector(CFrame* parent, Style style, Argv answer) : CNewFileSelector(parent, style), answer(std::move(answer)) {}

protected:
    bool runModalInternal() override {
        result = answer;
        return !answer.empty();
    }

private:
    Argv answer;
};

TEST(FileSelector, TestsCanScriptTheDialog) {
    CNewFileSelector::Style seen = CNewFileSelector::kSelectDirectory;
    CNewFileSelector::setCreator([&seen](CFrame* parent, CNewFileSelector::Style style) -> CNewFileSelector* {
        seen = style;
        return new ScriptedSelector(parent, style, {"/tmp/a.xml", "/tmp/b.xml"});
    });
    CNewFileSelector* selector = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
    CNewFileSelector::setCreator({});
    EXPECT_EQ(seen, CNewFileSelector::kSelectFile);
    ASSERT_TRUE(selector->runModal());
    ASSERT_EQ(selector->getNumSelectedFiles(), 1) << "one file unless several are allowed";
    EXPECT_STREQ(selector->getSelectedFile(0), "/tmp/a.xml");
    EXPECT_EQ(selector->getSelectedFile(1), nullptr);
    selector->forget();

    auto platformDialog = SharedPointer<CNewFileSelector>::adopt(CNewFileSelector::create());
    EXPECT_NE(dynamic_cast<ExternalFileSelector*>(platformDialog.get()), nullptr);
}

TEST(FileSelector, LinuxDialogRunsZenityAndFallsBackToKdialog) {
    auto selector = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectSaveFile);
    selector->setTitle("Save the Presets to");
    selector->setInitialDirectory("/home/u/Music/Vellmoor");
    selector->setDefaultExtension(CFileExtension("", "xml"));
    {
        FakeLauncher launcher(0, "/home/u/Music/Vellmoor/my preset.xml\n");
        ASSERT_TRUE(selector->runModal());
        ASSERT_EQ(launcher.calls.size(), 1u);
        EXPECT_EQ(launcher.calls[0],
                  (Argv{"zenity", "--file-selection", "--title=Save the Presets to", "--save", "--confirm-overwrite",
                        "--filename=/home/u/Music/Vellmoor/", "--file-filter=*.xml"}));
        EXPECT_STREQ(selector->getSelectedFile(0), "/home/u/Music/Vellmoor/my preset.xml");
    }
    {
        // No zenity (-1: could not start): kdialog is asked the same.
        struct Both {
            std::vector<Argv> calls;
        } seen;
        ChildProcess::setLauncher([&seen](const Argv& argv, std::string* out, bool) {
            seen.calls.push_back(argv);
            if (argv[0] == "zenity")
                return -1;
            *out = "/x/y.xml\n";
            return 0;
        });
        ASSERT_TRUE(selector->runModal());
        ChildProcess::setLauncher({});
        ASSERT_EQ(seen.calls.size(), 2u);
        EXPECT_EQ(seen.calls[1], (Argv{"kdialog", "--title", "Save the Presets to", "--getsavefilename",
                                       "/home/u/Music/Vellmoor/", "*.xml"}));
        EXPECT_STREQ(selector->getSelectedFile(0), "/x/y.xml");
    }
    {
        FakeLauncher cancelled(1);
        EXPECT_FALSE(selector->runModal());
        EXPECT_EQ(selector->getNumSelectedFiles(), 0);
    }
    {
        FakeLauncher neither(-1);
        EXPECT_FALSE(selector->runModal()) << "no dialog program: nothing chosen";
        EXPECT_EQ(neither.calls.size(), 2u);
    }
    selector->forget();
}

struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-gui-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

void writePNG(const std::string& path, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

TEST(Bitmap, LoadsPNGFilesAndBundleResourcesByName) {
    ScratchFolder folder;
    writePNG(folder.path + "/donate.png", 40, 30);
    std::filesystem::create_directory(folder.path + "/sub");
    writePNG(folder.path + "/sub/inner.png", 4, 4);
    std::filesystem::create_directory(folder.path + "/Resources");

    auto fromFile = SharedPointer<CBitmap>::adopt(CBitmap::fromFile(folder.path + "/donate.png"));
    EXPECT_TRUE(fromFile->isLoaded());
    EXPECT_EQ(fromFile->getWidth(), 40);
    EXPECT_EQ(fromFile->getHeight(), 30);

    BundleResources::setDirectory(folder.path);
    auto resource = makeOwned<CBitmap>(CResourceDescription("donate.png"));
    EXPECT_TRUE(resource->isLoaded());
    // Names that would leave the resource folder are not looked up.
    for (const char* name : {"sub/inner.png", "../donate.png", "", "missing.png"}) {
        auto bitmap = makeOwned<CBitmap>(CResourceDescription(name));
        EXPECT_FALSE(bitmap->isLoaded()) << name;
        EXPECT_EQ(bitmap->getWidth(), 0) << name;
    }
    BundleResources::setDirectory("");

    auto notPNG = SharedPointer<CBitmap>::adopt(CBitmap::fromFile(folder.path + "/Resources"));
    EXPECT_FALSE(notPNG->isLoaded());
}

} // namespace
