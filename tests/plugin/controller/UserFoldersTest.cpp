// Finding and making the user's preset folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "plugin/controller/UserFolders.h"
#include "tests/tools/TempDir.h"

namespace {

using quorvex::tools::test::TempDir;

// Points HOME and the XDG variables at a scratch home for one test.
class UserFolders : public ::testing::Test {
protected:
    // SetUp saves each of the three variables before unsetting it, keeping a missing one as
    // nullopt, so TearDown can restore it as missing rather than as empty. Only HOME is then set,
    // to the scratch folder; both XDG variables stay unset, so each test starts from the defaults.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
        setenv("HOME", home.path().c_str(), 1);
    }
    // A variable that had a value gets it back, and one that had none is unset again.
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

    // With no config folder given, the file goes to .config in the scratch home, which is where it
    // is read while XDG_CONFIG_HOME is unset. The stream truncates, so each call replaces the
    // whole file and cases in a loop do not mix.
    void writeUserDirs(const std::string& text, const std::string& config = "") {
        const std::string folder = config.empty() ? home.file(".config") : config;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/user-dirs.dirs") << text;
    }

    // Kind 1 asks for the music folder. A failure is reported with the returned error text, and
    // the path is returned anyway.
    std::string music() {
        std::string path, error;
        EXPECT_TRUE(getUserBaseFolder(1, path, error)) << error;
        return path;
    }

    TempDir home;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(UserFolders, MusicFolderDefaultsToMusicInTheHomeAndIsCreated) {
    // With no user-dirs file at all, the music folder is Music under HOME, and the call also makes
    // it.
    EXPECT_EQ(music(), home.file("Music"));
    EXPECT_TRUE(std::filesystem::is_directory(home.file("Music")));
}

TEST_F(UserFolders, MusicFolderFollowsUserDirs) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string absolute = home.file("elsewhere/Songs");
    // Each case rewrites user-dirs.dirs. The first three are followed: $HOME is replaced by the
    // scratch home, an absolute path is taken as is, and leading blanks are skipped. The rest fall
    // back to Music under HOME; note that $HOMEX does not count as $HOME followed by a slash.
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", home.file("Tunes")},
        {"XDG_MUSIC_DIR=\"" + absolute + "\"\n", absolute},
        {"  XDG_MUSIC_DIR=\"$HOME/Indented\"\n", home.file("Indented")},
        // Relative paths, other variables, comments and broken lines are ignored.
        {"XDG_MUSIC_DIR=\"Relative\"\n", home.file("Music")},
        {"#XDG_MUSIC_DIR=\"$HOME/Commented\"\n", home.file("Music")},
        {"XDG_MUSIC_DIR=\"$HOMEX/Music\"\n", home.file("Music")},
        {"XDG_MUSIC_DIR=\"$HOME/Unclosed\n", home.file("Music")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeUserDirs(c.text);
        EXPECT_EQ(music(), c.expected);
        // Every expected folder, the fallback included, must exist after the call.
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    }
    // XDG_CONFIG_HOME moves the file.
    const std::string config = home.file("cfg");
    // The new file sits only under cfg, while .config still holds the last case, so the result
    // shows that XDG_CONFIG_HOME takes precedence.
    writeUserDirs("XDG_MUSIC_DIR=\"$HOME/FromConfigHome\"\n", config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(music(), home.file("FromConfigHome"));
}

// Kind 0 is the data folder: .local/share under HOME by default, and XDG_DATA_HOME once that is
// set.
TEST_F(UserFolders, DataFolderAndUnknownKinds) {
    std::string path, error;
    ASSERT_TRUE(getUserBaseFolder(0, path, error)) << error;
    EXPECT_EQ(path, home.file(".local/share"));
    setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
    ASSERT_TRUE(getUserBaseFolder(0, path, error)) << error;
    EXPECT_EQ(path, home.file("data"));

    // The path is preset so the test can show that an unknown kind leaves it untouched and only
    // fills error.
    path = "unchanged";
    EXPECT_FALSE(getUserBaseFolder(2, path, error));
    EXPECT_NE(error, "");
    EXPECT_EQ(path, "unchanged");
}

TEST_F(UserFolders, FailsWithAReasonWhenTheFolderCannotBeMade) {
    // A plain file named Music stands where the folder must go. The call fails, gives a reason and
    // leaves path as it was.
    std::ofstream(home.file("Music")) << "a file where the folder should be";
    std::string path = "unchanged", error;
    EXPECT_FALSE(getUserBaseFolder(1, path, error));
    EXPECT_NE(error, "");
    EXPECT_EQ(path, "unchanged");

    // HOME is now unset as well, and both XDG variables have been unset since SetUp. With no base
    // left, the call again fails with a reason.
    unsetenv("HOME");
    error.clear();
    EXPECT_FALSE(getUserBaseFolder(1, path, error));
    EXPECT_NE(error, "");
}

TEST_F(UserFolders, CreatesThePresetFolderPath) {
    std::string path = home.path().string();
    std::string error = "stale";
    // The call appends each name to path in turn, making each folder. On success it clears the
    // error, which was preset to "stale", and leaves path at the deepest folder.
    ASSERT_TRUE(createDirectoryPath(path, {"Vellmoor", "QuorvexFree", "Presets"}, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(path, home.file("Vellmoor/QuorvexFree/Presets"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // Again, when it exists already.
    path = home.path().string();
    // Folders that already exist are no failure. Path is reset first, because the call extends
    // whatever it is given.
    EXPECT_TRUE(createDirectoryPath(path, {"Vellmoor", "QuorvexFree", "Presets"}, error));

    std::ofstream(home.file("file")) << "x";
    path = home.path().string();
    // A file standing where the first name should go makes the call fail with a reason.
    EXPECT_FALSE(createDirectoryPath(path, {"file", "below"}, error));
    EXPECT_NE(error, "");
}

TEST_F(UserFolders, RefusesFolderNamesThatAreNotOnePlainComponent) {
    // The last name is built with an explicit length of 5, so it keeps its embedded null byte.
    // Every name in the list must be refused.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "../escape", std::string("nul\0x", 5)}) {
        SCOPED_TRACE(name);
        std::string path = home.path().string();
        std::string error;
        EXPECT_FALSE(createDirectoryPath(path, {"Vellmoor", name}, error));
        EXPECT_NE(error, "");
        // Vellmoor is a valid first name, yet it must not exist afterwards, so all names are
        // checked before any folder is made.
        EXPECT_FALSE(std::filesystem::exists(home.file("Vellmoor"))) << "nothing is made before the names are checked";
    }
}

} // namespace
