// The three programs refuse a command line alike, each run as the user runs
// it from the build's bin folder, in a scratch folder: a usage error (status
// 2) names its argument in the renderer's words, a failure (status 1) names
// what is wrong, and neither writes anything.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/BuildFolders.h"
#include "tests/support/BuildSkin.h"
#include "tests/support/ProgramRun.h"
#include "tests/tools/FolderFiles.h"
#include "tests/tools/TempDir.h"

namespace {

namespace fs = std::filesystem;
using quorvex::tools::test::namesIn;
using quorvex::tools::test::readText;
using quorvex::tools::test::TempDir;
using quorvex::tools::test::writeText;

// A sanitizer build's leak check lists the suppression it used (fontconfig's
// caches, once the editor has drawn) on exit; the programs run here are told not to.
class QuietLeakCheck {
public:
    QuietLeakCheck() {
        const char* options = std::getenv("LSAN_OPTIONS");
        if (options != nullptr) saved = options;
        ::setenv("LSAN_OPTIONS", (saved.value_or("") + ":print_suppressions=0").c_str(), 1);
    }
    ~QuietLeakCheck() {
        if (saved)
            ::setenv("LSAN_OPTIONS", saved->c_str(), 1);
        else
            ::unsetenv("LSAN_OPTIONS");
    }

private:
    std::optional<std::string> saved;
};

TEST(ToolRefusals, TheEditorShotAndTheTestSignalRefuseAsTheRendererDoes) {
    const fs::path bin = BuildFolders::binary() / "bin";
    for (const char* name : {"quorvex-editor-shot", "quorvex-testsignal", "quorvex-render"})
        if (const std::string missing = BuildFolders::missing(bin / name, "program"); !missing.empty())
            FAIL() << missing;
    if (!BuildSkin::presentOrSaid()) return;

    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    writeText(dir.file("notes.txt"), "keep");
    // The build's skin with one image gone and one that is not a PNG image.
    const fs::path skin = dir.path() / "skin";
    fs::copy(BuildSkin::folder(), skin);
    fs::remove(skin / "background.png");
    writeText((skin / "VU.png").string(), "not a picture");
    const std::set<std::string> before = namesIn(dir.path());

    const std::string shot = "quorvex-editor-shot", signal = "quorvex-testsignal", render = "quorvex-render";
    const std::string usage = " (see --help)\n";
    const struct {
        std::string program;
        std::vector<std::string> arguments;
        std::string outcome; // "STATUS MESSAGES"
        std::string written; // the one file the run adds, if any
    } rows[] = {
        // A folder without the skin would give a blank picture, reported as written.
        {shot, {"--resources", "nowhere", "o.png"},
         "1 quorvex-editor-shot: resources folder \"nowhere\" does not exist; it must hold the editor's skin "
         "images\n",
         ""},
        {shot, {"--resources", "notes.txt", "o.png"},
         "1 quorvex-editor-shot: resources folder \"notes.txt\" is not a folder; it must hold the editor's skin "
         "images\n",
         ""},
        {shot, {"--resources", "skin", "o.png"},
         "1 quorvex-editor-shot: resources folder \"skin\" lacks the editor's skin images (no PNG file named "
         "background.png, VU.png)\n", ""},
        {shot, {"--resources=", "o.png"}, "2 quorvex-editor-shot: --resources needs a folder" + usage, ""},
        // The renderer's rule and words for a parameter no host may set.
        {shot, {"--set", "VUL=0.5", "o.png"}, "2 quorvex-editor-shot: parameter \"VUL\" is read-only" + usage, ""},
        {shot, {"--set=VUR=1", "o.png"}, "2 quorvex-editor-shot: parameter \"VUR\" is read-only" + usage, ""},
        {shot, {"--set", "Nope=1", "o.png"},
         "2 quorvex-editor-shot: unknown parameter \"Nope\" (known: InputGainL, InputGainR, BassLiftL, BassLiftR, "
         "ClassicPopL, ClassicPopR, BassL, BassR, PeakL, PeakR, HighL, HighR, Mix, Mode, OutR, OutL, DonateButton, "
         "Bypass)" + usage, ""},
        // "--" before a name that starts with "-".
        {shot, {"--", "-e.png"}, "0 ", "-e.png"},
        // A folder as OUT is a usage error, as the renderer's is.
        {signal, {"o.wav/"}, "2 quorvex-testsignal: output file \"o.wav/\" names a folder, not a file" + usage, ""},
        {signal, {"."}, "2 quorvex-testsignal: output file \".\" names a folder, not a file" + usage, ""},
        {signal, {".."}, "2 quorvex-testsignal: output file \"..\" names a folder, not a file" + usage, ""},
        {signal, {"folder"}, "2 quorvex-testsignal: output file \"folder\" is a folder" + usage, ""},
        // An empty name is said to be empty.
        {signal, {""}, "2 quorvex-testsignal: output file name is empty" + usage, ""},
        {render, {"", "o.wav"}, "2 quorvex-render: input file name is empty" + usage, ""},
        {render, {"notes.txt", ""}, "2 quorvex-render: output file name is empty" + usage, ""},
        {shot, {""}, "2 quorvex-editor-shot: picture name is empty" + usage, ""},
    };
    const QuietLeakCheck quiet;
    for (const auto& row : rows) {
        std::string command = row.program;
        for (const std::string& argument : row.arguments) command += " '" + argument + "'";
        SCOPED_TRACE(command);
        const ProgramRun run = ProgramRun::of(bin / row.program, row.arguments, dir.path());
        EXPECT_EQ(std::to_string(run.status) + " " + run.errors, row.outcome);
        std::set<std::string> expected = before;
        if (!row.written.empty()) {
            expected.insert(row.written);
            EXPECT_EQ(readText(dir.file(row.written)).rfind("\x89PNG\r\n\x1a\n", 0), 0u);
        }
        EXPECT_EQ(namesIn(dir.path()), expected);
        // Each row is judged on its own.
        for (const std::string& name : namesIn(dir.path()))
            if (before.count(name) == 0) fs::remove_all(dir.path() / name);
    }
    EXPECT_EQ(readText(dir.file("notes.txt")), "keep");
}

} // namespace
