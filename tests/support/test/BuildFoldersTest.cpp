#include "tests/support/BuildFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Build trees made of empty folders and caches, in a fresh temporary folder.
class FakeBuildTrees : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvex-build-folders-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root, error);
    }

    // A build folder at `folder` whose cache names `sources`, as CMake writes it.
    void cache(const std::string& folder, const fs::path& sources) const {
        fs::create_directories(root / folder);
        std::ofstream(root / folder / "CMakeCache.txt") << "# This is the CMakeCache file.\n"
                                                           "CMAKE_HOME_DIRECTORY:INTERNAL="
                                                        << sources.string() << "\nCMAKE_PROJECT_NAME:STATIC=X\n";
    }

    fs::path root;
};

const fs::path ours = "/work/src/quorvex";
const fs::path theirs = "/work/src/another-project";

// Only a cache that names the program's sources counts, not the nearest one:
// a build inside another project's build folder takes its own sources, and a
// program copied out of its build into another's does not look there for
// the bundle.
TEST_F(FakeBuildTrees, TakeOnlyABuildFolderWhoseCacheNamesTheProgramsSources) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, fs::path>> caches;
        std::string program;
        std::string found; // empty: none
    };
    const Case cases[] = {
        {"in its own build", {{"build", ours}}, "build/tests/plugin/test_plugin", "build"},
        {"its build inside another project's", {{"outer", theirs}, {"outer/quorvex", ours}},
         "outer/quorvex/tests/test_plugin", "outer/quorvex"},
        {"another project's build inside its own, the program in there",
         {{"build", ours}, {"build/deps/other", theirs}}, "build/deps/other/bin/test_plugin", "build"},
        {"copied into another project's build", {{"outer", theirs}}, "outer/bin/test_plugin", ""},
        {"copied out of every build", {}, "copied/test_plugin", ""},
        {"the same sources named with a trailing separator", {{"build", ours / ""}}, "build/test_plugin", "build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (const auto& [folder, sources] : c.caches) cache(folder, sources);
        const fs::path found = BuildFolders::buildFolderAbove(root / c.program, ours);
        EXPECT_EQ(found, c.found.empty() ? fs::path() : root / c.found);
    }
}

std::string outputOf(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// What a test says of a file it does not find: its path, or, where no build
// folder was found (CTest's variables unset), that none was, never the file
// under an empty build folder ("/QuorvexFree.vst3/...").
TEST(BuildFolders, AMissingFileIsNamedOrNoBuildFolderIsSaid) {
    const fs::path bundle = BuildFolders::binary() / "QuorvexFree.vst3" / "no such binary";
    const std::string message = BuildFolders::missing(bundle, "plug-in bundle");
    std::cout << message << "\n";
    if (BuildFolders::binary().empty())
        EXPECT_EQ(message.rfind("no build folder found above this test program (", 0), 0u) << message;
    else
        EXPECT_EQ(message.rfind("missing plug-in bundle: " + bundle.string() + " (", 0), 0u) << message;
    EXPECT_EQ(BuildFolders::missing(fs::temp_directory_path(), "folder"), "");
}

// The same test in a copy of this program outside its build, without
// CTest's variables.
TEST_F(FakeBuildTrees, AProgramCopiedOutOfItsBuildSaysNoBuildFolderWasFound) {
    std::error_code error;
    const fs::path copy = root / "copied" / "test_support";
    fs::create_directories(copy.parent_path());
    ASSERT_TRUE(fs::copy_file(fs::read_symlink("/proc/self/exe"), copy, error)) << error.message();
    const std::string output =
        outputOf("env -u QUORVEX_BINARY_DIR -u QUORVEX_SOURCE_DIR '" + copy.string() +
                 "' --gtest_filter=BuildFolders.AMissingFileIsNamedOrNoBuildFolderIsSaid 2>&1");
    EXPECT_NE(output.find("no build folder found above this test program (" + copy.string() + ")"), std::string::npos)
        << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace
