// quorvex-editor-shot writes its picture as the renderer writes a plot: only
// under a name that ends in ".png", through a temporary file renamed into
// place, never through a symbolic link, and a failed write leaves what was
// there. The program is run as the user runs it.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/BuildFolders.h"
#include "tests/support/ProgramRun.h"
#include "tests/tools/FolderFiles.h"
#include "tests/tools/TempDir.h"

namespace {

namespace fs = std::filesystem;
using quorvex::tools::test::becomeAnotherUser;
using quorvex::tools::test::namesIn;
using quorvex::tools::test::readText;
using quorvex::tools::test::runInChild;
using quorvex::tools::test::TempDir;
using quorvex::tools::test::writeText;

fs::path program() { return BuildFolders::binary() / "bin" / "quorvex-editor-shot"; }

// Runs the program on OUT and returns "STATUS MESSAGES": its exit status
// (128 + N for signal N) and what it wrote to its error output.
std::string runShot(const std::string& out) {
    const ProgramRun run = ProgramRun::of(program(), {out});
    return std::to_string(run.status) + " " + run.errors;
}

bool isPng(const std::string& path) { return readText(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

TEST(EditorShot, WritesOnlyAPngNameAndLeavesWhatWasThereWhenItCannot) {
    if (const std::string missing = BuildFolders::missing(program(), "picture program"); !missing.empty())
        FAIL() << missing;
    TempDir dir;
    // Open to the other user a row runs as.
    fs::permissions(dir.path(), fs::perms(0755));
    writeText(dir.file("song.wav"), "keep");
    writeText(dir.file("target.wav"), "keep");
    fs::create_symlink("target.wav", dir.path() / "link.png");
    writeText(dir.file("full.png"), "old");
    writeText(dir.file("replaced.png"), "old");
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    writeText((locked / "mine.png").string(), "old");
    fs::permissions(locked / "mine.png", fs::perms(0666));
    fs::permissions(locked, fs::perms(0555));

    const std::string notPng = "\": the picture is a PNG image, and its name must end in \".png\" (see --help)\n";
    const struct {
        const char* what;
        std::function<bool()> prepare; // in a child, before the program runs; false: cannot be shown here
        std::string out;
        std::string outcome; // "STATUS MESSAGES"
        std::function<bool()> kept; // what was there is still there
    } cases[] = {
        {"a name that is not .png", [] { return true; }, dir.file("shot.jpg"),
         "2 quorvex-editor-shot: picture \"" + dir.file("shot.jpg") + notPng,
         [&] { return !fs::exists(dir.file("shot.jpg")); }},
        {"an existing sound file", [] { return true; }, dir.file("song.wav"),
         "2 quorvex-editor-shot: picture \"" + dir.file("song.wav") + notPng,
         [&] { return readText(dir.file("song.wav")) == "keep"; }},
        {"a symbolic link", [] { return true; }, dir.file("link.png"),
         "1 quorvex-editor-shot: picture \"" + dir.file("link.png") +
             "\" is a symbolic link, which is not followed (name the file it points to, to replace that); nothing "
             "was written\n",
         [&] { return fs::is_symlink(dir.path() / "link.png") && readText(dir.file("target.wav")) == "keep"; }},
        {"a folder the user may not write in", becomeAnotherUser, (locked / "mine.png").string(),
         "1 quorvex-editor-shot: cannot write picture \"" + (locked / "mine.png").string() + "\": the folder \"" +
             locked.string() + "\" does not let this user write in it; nothing was written\n",
         [&] { return readText((locked / "mine.png").string()) == "old"; }},
        {"a write that fails (the limit on file sizes)",
         [] {
             const rlimit limit{100, 100};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         dir.file("full.png"),
         "1 quorvex-editor-shot: cannot write picture \"" + dir.file("full.png") +
             "\": the file would pass the limit on file sizes (ulimit -f); nothing was written\n",
         [&] { return readText(dir.file("full.png")) == "old"; }},
        // What every refusal above stands beside: the picture, in place of the file there.
        {"a PNG name over a file", [] { return true; }, dir.file("replaced.png"), "0 ",
         [&] { return isPng(dir.file("replaced.png")); }},
    };
    std::string notShown;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const quorvex::tools::test::ChildRun child = runInChild([&] {
            // A sanitizer build's leak check lists the suppression it used (fontconfig's caches) on exit.
            const char* lsan = std::getenv("LSAN_OPTIONS");
            ::setenv("LSAN_OPTIONS", (std::string(lsan != nullptr ? lsan : "") + ":print_suppressions=0").c_str(), 1);
            return c.prepare() ? runShot(c.out) : std::string("unprepared");
        });
        if (child.report == "unprepared") {
            notShown += std::string(notShown.empty() ? "" : "; ") + c.what;
            continue;
        }
        EXPECT_EQ(child.report, c.outcome);
        EXPECT_TRUE(c.kept());
    }
    // No temporary file is left anywhere.
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"full.png", "link.png", "locked", "replaced.png", "song.wav", "target.wav"}));
    EXPECT_EQ(namesIn(locked), std::set<std::string>{"mine.png"});
    if (!notShown.empty()) GTEST_SKIP() << "cannot be shown on this machine: " << notShown;
}

} // namespace
