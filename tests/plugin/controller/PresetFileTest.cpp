// Preset files as the preset strip writes and reads them, through real files.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/controller/PresetFile.h"
#include "FileContents.h"
#include "FileSizeLimit.h"
#include "tests/tools/TempDir.h"

namespace {

using quorvex::tools::test::TempDir;

// Opening the stream truncates any existing file, so the path ends up holding exactly `text` and
// no tail of older, longer contents; binary mode keeps the bytes unchanged.
void put(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// Values as the product's editor saves them, one per UI control.
const std::vector<float> productValues = {0.5f, 0.75f, 0.0f, 1.0f, 1.0f, 0.0f, 0.25f, 0.5f, 1.0f / 3.0f, 0.5f,
                                          0.6f, 0.5f,  1.0f, 0.5f, 0.5f, 0.5f, 1e-7f,  0.5f, 0.5f};

// The expected text shows format's rules: a fixed declaration line, each value in at most six
// significant digits with trailing zeros dropped (1/3 gives 0.333333, 1e-7 gives 1e-07), values
// joined by '|', and in the name &, quote and < escaped while > stays as it is.
TEST(PresetFile, WritesTheDocumentByteForByte) {
    EXPECT_EQ(PresetFile::format("Warm vocal", productValues),
              "<?xml version=\"1.0\"?>\n"
              "<Preset Name=\"Warm vocal\" "
              "Values=\"0.5|0.75|0|1|1|0|0.25|0.5|0.333333|0.5|0.6|0.5|1|0.5|0.5|0.5|1e-07|0.5|0.5\" />\n");
    // Attribute text is escaped as XML needs it.
    EXPECT_EQ(PresetFile::format("a&b \"c\" <d>", {1.0f}),
              "<?xml version=\"1.0\"?>\n<Preset Name=\"a&amp;b &quot;c&quot; &lt;d>\" Values=\"1\" />\n");
}

TEST(PresetFile, SavedFilesReadBackWithTheirNameAndValues) {
    TempDir folder;
    const std::string path = folder.file("Warm vocal.xml");
    // Starting from a non-empty error lets the check below prove that a successful write sets it
    // to empty rather than leaving it alone.
    std::string error = "stale";
    ASSERT_TRUE(PresetFile::write(path, "Warm vocal", productValues, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(fileContents(path), PresetFile::format("Warm vocal", productValues));
    // Nothing but the preset is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);

    // The second argument is the number of values the reader expects; here it is the same 19 that
    // were written.
    const auto preset = PresetFile::read(path, productValues.size());
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(preset->name, "Warm vocal");
    ASSERT_EQ(preset->values.size(), productValues.size());
    for (std::size_t i = 0; i < productValues.size(); ++i) {
        // Six significant digits survive the text.
        EXPECT_NEAR(preset->values[i], productValues[i], 1e-6f * std::max(1.0f, productValues[i])) << i;
    }
}

TEST(PresetFile, SavingOverAPresetReplacesIt) {
    TempDir folder;
    const std::string path = folder.file("p.xml");
    // The old text is longer than the new document, so a write that overwrote in place without
    // truncating would leave old bytes at the end and fail the comparison.
    put(path, "old text that is longer than the new document will be, by quite a margin indeed........");
    std::string error;
    ASSERT_TRUE(PresetFile::write(path, "p", {0.5f}, error)) << error;
    EXPECT_EQ(fileContents(path), PresetFile::format("p", {0.5f}));
}

TEST(PresetFile, AFailedSaveLeavesTheOldFileAlone) {
    TempDir folder;
    const std::string path = folder.file("keep.xml");
    const std::string old = PresetFile::format("keep", productValues);
    put(path, old);

    // Starting at true means the check below passes only if write itself returned false while the
    // limit was in force.
    bool written = true;
    std::string error;
    {
        // The disk "fills up" in the middle of the write.
        FileSizeLimit full(16);
        // If the limit could not be set up, the test stops here instead of passing on a write that
        // never met a full disk.
        ASSERT_TRUE(full.isActive());
        written = PresetFile::write(path, "new", productValues, error);
    }

    EXPECT_FALSE(written);
    EXPECT_NE(error, "");
    // The old bytes must be intact, so a failed save may neither truncate nor partly overwrite the
    // target.
    EXPECT_EQ(fileContents(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1)
        << "the temporary file must not stay behind";

    // A folder that cannot hold files at all.
    put(folder.file("not-a-folder"), "x");
    // A regular file sits where the path needs a folder, so no file can be created below it.
    EXPECT_FALSE(PresetFile::write(folder.file("not-a-folder") + "/p.xml", "p", productValues, error));
    EXPECT_NE(error, "");
}

TEST(PresetFile, RefusesEveryMalformedDocument) {
    // 19 values; substr(4) drops the leading "0.5|" to leave 18, and substr(8) drops "0.5|0.5|" to
    // leave 17.
    const std::string nineteen = "0.5|0.5|0|0|1|1|0.5|0.5|0.5|0.5|0.5|0.5|1|0.5|0.5|0.5|0.5|0.5|0.5";
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    // The cases together require one well-formed root named Preset with a Name (possibly empty)
    // and a Values attribute; extra attributes, children and text are ignored; empty pieces
    // between separators are skipped, and exactly the expected count of finite numbers that fit a
    // float must remain.
    const Case cases[] = {
        {"a good preset", "<Preset Name=\"n\" Values=\"" + nineteen + "\"/>", true},
        {"an empty name", "<Preset Name=\"\" Values=\"" + nineteen + "\"/>", true},
        {"more attributes, children and text", "<?xml version=\"1.0\"?><Preset X=\"1\" Name=\"n\" Values=\"" + nineteen + "\">text<Child/></Preset>", true},
        {"an empty piece among twenty", "<Preset Name=\"n\" Values=\"" + nineteen + "||\"/>", true},
        {"not XML", "this is not xml", false},
        {"an empty file", "", false},
        {"an unclosed element", "<Preset Name=\"n\" Values=\"" + nineteen + "\">", false},
        {"another root name", "<Presets Name=\"n\" Values=\"" + nineteen + "\"/>", false},
        {"Preset below the root", "<Root><Preset Name=\"n\" Values=\"" + nineteen + "\"/></Root>", false},
        {"two roots", "<Preset Name=\"n\" Values=\"" + nineteen + "\"/><Preset Name=\"m\" Values=\"" + nineteen + "\"/>", false},
        {"no Name", "<Preset Values=\"" + nineteen + "\"/>", false},
        {"no Values", "<Preset Name=\"n\"/>", false},
        {"18 values", "<Preset Name=\"n\" Values=\"" + nineteen.substr(4) + "\"/>", false},
        {"20 values", "<Preset Name=\"n\" Values=\"" + nineteen + "|1\"/>", false},
        {"two | in a row leave 18 numbers", "<Preset Name=\"n\" Values=\"0.5||" + nineteen.substr(8) + "\"/>", false},
        {"nan", "<Preset Name=\"n\" Values=\"nan|" + nineteen.substr(4) + "\"/>", false},
        {"inf", "<Preset Name=\"n\" Values=\"" + nineteen.substr(0, nineteen.size() - 3) + "inf\"/>", false},
        {"-infinity", "<Preset Name=\"n\" Values=\"-infinity|" + nineteen.substr(4) + "\"/>", false},
        {"a value too large for a float", "<Preset Name=\"n\" Values=\"1e999|" + nineteen.substr(4) + "\"/>", false},
    };
    TempDir folder;
    // Each case goes through both parse on the text in memory and read from a real file, and the
    // two must agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PresetFile::parse(c.text.data(), c.text.size(), 19).has_value(), c.accepted);
        put(folder.file("case.xml"), c.text);
        EXPECT_EQ(PresetFile::read(folder.file("case.xml"), 19).has_value(), c.accepted);
    }
    // A path with no file behind it is refused like a malformed document.
    EXPECT_FALSE(PresetFile::read(folder.file("missing.xml"), 19).has_value());
}

TEST(PresetFile, NamesAPresetAfterTheFileChosen) {
    // Cases show that the folder is cut at either / or \, only the last extension is dropped, a
    // dot in a folder name is ignored, and a bare ".xml" leaves an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/Music/Warm.xml", "Warm"},
        {"/home/u/Music/Two.dots.xml", "Two.dots"},
        {"/home/u/my.presets/Plain", "Plain"},
        {"C:\\Presets\\Win.xml", "Win"},
        {"Bare.xml", "Bare"},
        {"Bare", "Bare"},
        {"/home/u/.xml", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(PresetFile::nameFromPath(path), name) << path;
}

} // namespace
