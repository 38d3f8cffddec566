// Opening links, the file dialogs, helper programs and bitmaps from files
// and bundle resources.

#include <gtest/gtest.h>

#include <cairo.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/BundleResources.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CNewFileSelector.h"
#include "platform/gui/ChildProcess.h"
#include "platform/gui/ExternalFileSelector.h"
#include "platform/gui/FileSelectorFactory.h"
#include "platform/gui/OpenUrl.h"
#include "platform/gui/SharedPointer.h"

using namespace VSTGUI;
using Argv = std::vector<std::string>;

namespace {

// Records what would run instead of running it; answers `status`.
struct FakeLauncher {
    // Installs a hook in ChildProcess for this object's lifetime. Each call records argv and the
    // wait flag, fills the caller's output string only when one is passed, and returns the preset
    // status. The lambda captures this, so the object must outlive every call that reaches the
    // hook.
    explicit FakeLauncher(int status = 0, std::string output = {}) {
        ChildProcess::setLauncher([this, status, output](const Argv& argv, std::string* out, bool wait) {
            calls.push_back(argv);
            waited.push_back(wait);
            if (out != nullptr)
                *out = output;
            return status;
        });
    }
    // An empty function removes the hook, so later tests run without the fake.
    ~FakeLauncher() { ChildProcess::setLauncher({}); }
    std::vector<Argv> calls;
    std::vector<bool> waited;
};

// Only well-formed http and https addresses reach the opener, and the scheme is matched without
// regard to case. Blank or empty input, other schemes, a leading dash that the opener would read
// as an option, a scheme with no host, and a space or newline inside are all refused before
// anything is launched.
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
        // The list is cleared for each case so the count checks only this case's launch.
        launcher.calls.clear();
        EXPECT_EQ(openUrl(c.url), c.opened) << c.url;
        ASSERT_EQ(launcher.calls.size(), c.opened ? 1u : 0u) << c.url;
        if (c.opened) {
            // The address is passed to xdg-open as one separate argument, and the launch does not
            // wait for the program.
            EXPECT_EQ(launcher.calls[0], (Argv{"xdg-open", c.url}));
            EXPECT_FALSE(launcher.waited[0]) << "the browser is not waited for";
        }
    }
}

// printf with "%s|" prints each argument followed by a bar. The output therefore shows that every
// argument arrived as one word, with $HOME, ; and * left unexpanded. run returns the exit status,
// so false gives 1, and it gives -1 when the program cannot start or argv is empty. start reports
// only whether the program began.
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
    // Puts every prepared path into the base's result and reports success when there is at least
    // one. What the base then exposes is checked by the test below.
    bool runModalInternal() override {
        result = answer;
        return !answer.empty();
    }

private:
    Argv answer;
};

// The creator hook sees the requested style and may return any subclass. It is cleared straight
// after use, so later create calls build the platform dialog.
TEST(FileSelector, TestsCanScriptTheDialog) {
    CNewFileSelector::Style seen = CNewFileSelector::kSelectDirectory;
    FileSelectorFactory::setCreator([&seen](CFrame* parent, CNewFileSelector::Style style) -> CNewFileSelector* {
        seen = style;
        return new ScriptedSelector(parent, style, {"/tmp/a.xml", "/tmp/b.xml"});
    });
    CNewFileSelector* selector = FileSelectorFactory::create(nullptr, CNewFileSelector::kSelectFile);
    FileSelectorFactory::setCreator({});
    EXPECT_EQ(seen, CNewFileSelector::kSelectFile);
    ASSERT_TRUE(selector->runModal());
    // Two paths are prepared, but without multiple selection only the first is exposed, and index
    // 1 gives nullptr.
    ASSERT_EQ(selector->getNumSelectedFiles(), 1) << "one file unless several are allowed";
    EXPECT_STREQ(selector->getSelectedFile(0), "/tmp/a.xml");
    EXPECT_EQ(selector->getSelectedFile(1), nullptr);
    // create returned a raw pointer, which forget releases.
    selector->forget();

    // With no creator installed, create with its default arguments builds an ExternalFileSelector.
    auto platformDialog = SharedPointer<CNewFileSelector>::adopt(FileSelectorFactory::create());
    EXPECT_NE(dynamic_cast<ExternalFileSelector*>(platformDialog.get()), nullptr);
}

// The save settings become zenity arguments: --save with --confirm-overwrite, the start folder
// with a trailing slash as --filename, and the default extension as a *.xml filter. The trailing
// newline of the program's output is stripped from the chosen path.
TEST(FileSelector, LinuxDialogRunsZenityAndFallsBackToKdialog) {
    auto selector = FileSelectorFactory::create(nullptr, CNewFileSelector::kSelectSaveFile);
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
        // zenity answers -1, so the same request goes to kdialog in its own argument form: the
        // title and start folder as separate words, and the filter last.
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
        // Exit status 1, as when the dialog is cancelled, makes runModal return false and leaves
        // no selected file, so the earlier choice is gone.
        FakeLauncher cancelled(1);
        EXPECT_FALSE(selector->runModal());
        EXPECT_EQ(selector->getNumSelectedFiles(), 0);
    }
    {
        FakeLauncher neither(-1);
        EXPECT_FALSE(selector->runModal()) << "no dialog program: nothing chosen";
        // Both programs are tried, and neither can start.
        EXPECT_EQ(neither.calls.size(), 2u);
    }
    selector->forget();
}

// run returns true once a dialog program starts, then calls the callback exactly once with the
// outcome. Status 0 with empty output counts as nothing chosen. isRunning is false after the
// callback.
TEST(FileSelector, RunReturnsAtOnceAndTheCallbackHearsTheAnswer) {
    auto selector =
        SharedPointer<CNewFileSelector>::adopt(FileSelectorFactory::create(nullptr, CNewFileSelector::kSelectFile));
    selector->addFileExtension(CFileExtension("", "xml"));
    const struct {
        int status;
        const char* output;
        int chosen;
    } cases[] = {{0, "/p/a.xml\n", 1}, {1, "", 0}, {0, "", 0}};
    for (const auto& c : cases) {
        FakeLauncher launcher(c.status, c.output);
        int calls = 0;
        int chosen = -1;
        ASSERT_TRUE(selector->run([&](CNewFileSelector* s) {
            ++calls;
            chosen = s->getNumSelectedFiles();
        }));
        EXPECT_EQ(calls, 1) << c.output;
        EXPECT_EQ(chosen, c.chosen) << c.output;
        EXPECT_FALSE(selector->isRunning());
        // The filter is the last argument because no window was given, so no attach argument
        // follows it.
        EXPECT_EQ(launcher.calls.at(0).back(), "--file-filter=*.xml") << "no --attach without a window";
    }
    {
        FakeLauncher neither(-1);
        bool called = false;
        // When no dialog program starts, run returns false and never calls the callback.
        EXPECT_FALSE(selector->run([&](CNewFileSelector*) { called = true; })) << "no dialog program: not shown";
        EXPECT_FALSE(called);
        EXPECT_FALSE(selector->isRunning());
    }
}

TEST(ChildProcess, AProgramReadThroughItsPipeIsWaitedForOrEndedByItsPid) {
    int fd = -1;
    // startReading returns the child's pid and a descriptor for reading its output.
    const pid_t pid = ChildProcess::startReading({"sh", "-c", "echo chosen; exit 3"}, &fd);
    ASSERT_GT(pid, 0);
    std::string output;
    char buffer[64];
    // The loop waits up to 2 s for data before each read. EAGAIN and EINTR retry, and 0 means the
    // child closed its end.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 2000);
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) output.append(buffer, static_cast<size_t>(n));
        else if (n == 0) break;
        else if (errno != EAGAIN && errno != EINTR) break;
    }
    close(fd);
    EXPECT_EQ(output, "chosen\n");
    // The child has already exited, so endProcess hands back its exit status, 3.
    EXPECT_EQ(ChildProcess::endProcess(pid, 1000), 3);

    // A program that keeps running, and one it started, end with it.
    const pid_t slow = ChildProcess::startReading({"sh", "-c", "sleep 30 & echo $!; wait"}, &fd);
    ASSERT_GT(slow, 0);
    std::string helper;
    while (helper.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0);
        const ssize_t n = read(fd, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        helper.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // stoi stops at the newline.
    const pid_t sleeper = std::stoi(helper);
    const auto start = std::chrono::steady_clock::now();
    // With a 50 ms limit, a child that is still running is ended and -1 is returned. The timing
    // check shows it did not wait for the 30-second sleep.
    EXPECT_EQ(ChildProcess::endProcess(slow, 50), -1) << "still running: ended";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    int status = 0;
    waitpid(slow, &status, 0); // reaped here, or by ChildProcess already
    // The sleeper is a grandchild. It counts as gone when kill with signal 0 fails, or when its
    // /proc stat line shows state Z after the parenthesised command name, meaning it has ended but
    // is not yet reaped. The check polls every 5 ms for up to 10 s.
    bool sleeperGone = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sleeperGone && std::chrono::steady_clock::now() < deadline) {
        sleeperGone = kill(sleeper, 0) != 0;
        if (!sleeperGone) {
            std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
            std::string line;
            std::getline(stat, line);
            sleeperGone = line.find(") Z") != std::string::npos;
        }
        if (!sleeperGone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(sleeperGone) << "its whole process group was ended";
    // A program that cannot start gives -1 instead of a pid.
    EXPECT_EQ(ChildProcess::startReading({"/nonexistent/program"}, &fd), -1);
}

// mkdtemp replaces the six X characters in the string's own buffer and creates a new folder there.
// The destructor removes that folder with everything in it.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-gui-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

TEST(FileSelector, ASaveNameWithoutTheExtensionGetsItAndReplacingThatFileIsAskedFirst) {
    // zenity and kdialog confirm replacing the name as typed; "Warm" typed
    // while "Warm.xml" exists must not replace it unasked.
    ScratchFolder folder;
    // This existing file is the one that a typed "Warm" would replace once the extension is added.
    std::ofstream(folder.path + "/Warm.xml") << "old";
    const std::string folderName = std::filesystem::path(folder.path).filename().string();
    // The question names the file with its extension but only the last component of the folder.
    const std::string question =
        "A file named \"Warm.xml\" already exists in \"" + folderName + "\".\nDo you want to replace it?";
    // A marker for cases where no replace question may be run. It differs from -1 and from the 0
    // and 1 statuses the hook returns.
    constexpr int notAsked = -2;
    const struct {
        const char* chooser; // the dialog program found on PATH
        const char* typed;
        int replace; // the question's exit status; -1: it cannot start
        const char* chosen; // "" for nothing
    } cases[] = {
        {"zenity", "Warm", 0, "Warm.xml"},   {"zenity", "Warm", 1, ""},
        {"kdialog", "Warm", 0, "Warm.xml"},  {"kdialog", "Warm", 1, ""},
        {"zenity", "Cool", notAsked, "Cool.xml"},
        {"zenity", "Warm.xml", notAsked, "Warm.xml"}, // the dialog asked itself
        {"zenity", "Warm", -1, "Warm"}, // left to the caller, which sees the name lacks its extension
    };
    // Every case runs through runModal and again through run with a callback, with the same
    // expected selection.
    for (const bool modal : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.chooser) + " " + c.typed + " " + std::to_string(c.replace) + (modal ? " modal" : " run"));
            std::vector<Argv> questions;
            // Question calls (zenity --question or kdialog --warningyesno) get the case's status.
            // Any other program except the case's chooser cannot start, so a kdialog case first
            // sees zenity fail. The chooser prints the typed name inside the scratch folder.
            ChildProcess::setLauncher([&](const Argv& argv, std::string* out, bool) {
                const bool asks = std::find(argv.begin(), argv.end(), "--question") != argv.end() ||
                                  std::find(argv.begin(), argv.end(), "--warningyesno") != argv.end();
                if (asks) {
                    questions.push_back(argv);
                    return c.replace;
                }
                if (argv[0] != c.chooser) return -1;
                if (out != nullptr) *out = folder.path + "/" + c.typed + "\n";
                return 0;
            });
            auto selector = SharedPointer<CNewFileSelector>::adopt(
                FileSelectorFactory::create(nullptr, CNewFileSelector::kSelectSaveFile));
            selector->setTitle("Save the Presets to");
            selector->setDefaultExtension(CFileExtension("", "xml"));
            if (modal) {
                EXPECT_EQ(selector->runModal(), *c.chosen != '\0');
            } else {
                int calls = 0;
                // run returns true even when the answer to the question refuses, and the callback
                // still fires once.
                ASSERT_TRUE(selector->run([&](CNewFileSelector*) { ++calls; }));
                EXPECT_EQ(calls, 1);
            }
            ChildProcess::setLauncher({});
            // In the -1 row the name comes back exactly as typed, "Warm", with no extension added.
            if (*c.chosen == '\0') {
                EXPECT_EQ(selector->getNumSelectedFiles(), 0);
            } else {
                ASSERT_EQ(selector->getNumSelectedFiles(), 1);
                EXPECT_EQ(std::string(selector->getSelectedFile(0)), folder.path + "/" + c.chosen);
            }
            // Either no question at all, or exactly one, in the chooser's own program and argument
            // form.
            if (c.replace == notAsked) {
                EXPECT_TRUE(questions.empty());
            } else if (std::string(c.chooser) == "zenity") {
                EXPECT_EQ(questions, (std::vector<Argv>{{"zenity", "--question", "--no-markup",
                                                         "--title=Save the Presets to", "--text=" + question,
                                                         "--ok-label=Replace", "--cancel-label=Cancel"}}));
            } else {
                EXPECT_EQ(questions, (std::vector<Argv>{{"kdialog", "--title", "Save the Presets to", "--warningyesno",
                                                         question, "--yes-label", "Replace", "--no-label", "Cancel"}}));
            }
        }
    }
}

// Writes a blank PNG; only its size matters to the loader checks.
void writePNG(const std::string& path, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// fromFile loads a PNG by path and reports its pixel size. Resources are then looked up by bare
// name under the directory given to BundleResources.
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
    // The directory is cleared so later tests do not see this folder.
    BundleResources::setDirectory("");

    // A directory is not a PNG: fromFile still returns an object, but it reports not loaded.
    auto notPNG = SharedPointer<CBitmap>::adopt(CBitmap::fromFile(folder.path + "/Resources"));
    EXPECT_FALSE(notPNG->isLoaded());
}

} // namespace
