/*
 * Checks that FileReader loads a whole file unchanged into shared data and fails with distinct
 * messages for missing, empty and non-regular files. A fixture lays out a bundle folder and points
 * DllResourceReader at it with setBundleRoot. The reader must then find resources only inside
 * Contents/Resources, split the requested name into name and type, and refuse names that could
 * leave that folder. Other cases check where the default bundle root is found and what happens
 * when the root does not exist.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/io/DllResourceReader.h"
#include "engine/io/FileReader.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/tools/TempDir.h"

namespace {

using enginetest::throwsExactly;
using qel::DllResourceReader;
using qel::FileReader;
using qel::QELException;
using quorvex::tools::test::TempDir;

// Written in binary mode so that no newline translation changes the bytes.
void writeFile(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every byte value, with the characters a text conversion would change.
std::vector<char> allByteValues() {
    std::vector<char> bytes;
    // The CR and LF added after the 256 values are the bytes a text-mode conversion would alter or
    // drop.
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    bytes.push_back('\r');
    bytes.push_back('\n');
    return bytes;
}

TEST(FileReaderTest, ReadsAWholeFileByteForByte) {
    TempDir dir;
    const std::vector<char> bytes = allByteValues();
    writeFile(dir.file("all.bin"), bytes);
    FileReader reader(dir.file("all.bin"));
    EXPECT_EQ(reader.getSize(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(*reader.getData(), bytes);
    // The bytes outlive the reader for whoever keeps them.
    auto kept = reader.getData();
    { FileReader gone(dir.file("all.bin")); }
    EXPECT_EQ(kept->size(), bytes.size());
}

TEST(FileReaderTest, RefusesMissingEmptyAndUnreadableFiles) {
    TempDir dir;
    const std::string missing = dir.file("missing.wav");
    // The message for a missing file has no "FileReader:" prefix, unlike the other two failures.
    EXPECT_TRUE(throwsExactly<QELException>([&] { FileReader r(missing); }, "Cannot find file with name: " + missing));
    writeFile(dir.file("empty.wav"), {});
    EXPECT_TRUE(throwsExactly<QELException>([&] { FileReader r(dir.file("empty.wav")); },
                                            "FileReader: Empty file " + dir.file("empty.wav")));
    // A folder opens but cannot be read as a file.
    std::filesystem::create_directory(dir.file("folder"));
    // A directory exists but is not a regular file, so it fails with its own message.
    EXPECT_TRUE(throwsExactly<QELException>([&] { FileReader r(dir.file("folder")); },
                                            "FileReader: Not a regular file " + dir.file("folder")));
}

// A bundle laid out as the loader finds it, with the resource folder.
class FakeBundle : public ::testing::Test {
protected:
    // Builds Test.vst3/Contents/Resources plus an architecture folder in a temporary directory and
    // makes it the bundle root for the reader.
    void SetUp() override {
        root = dir.path() / "Test.vst3";
        resources = root / "Contents" / "Resources";
        std::filesystem::create_directories(resources);
        std::filesystem::create_directories(root / "Contents" / "x86_64-linux");
        DllResourceReader::setBundleRoot(root.string());
    }
    // Clears the override so that later tests do not see this temporary bundle.
    void TearDown() override { DllResourceReader::setBundleRoot(""); }

    TempDir dir;
    std::filesystem::path root;
    std::filesystem::path resources;
};

TEST_F(FakeBundle, ReadsAResourceByNameAndType) {
    writeFile((resources / "ir.wav").string(), allByteValues());
    writeFile((resources / "x.y").string(), {'x', 'y'});
    DllResourceReader ir("ir.wav");
    // The reader finds "ir.wav" in Resources and returns every byte unchanged.
    EXPECT_EQ(*ir.getData(), allByteValues());
    // Pieces after the second are ignored: x.y.wav is x of type y.
    DllResourceReader xy("x.y.wav");
    EXPECT_EQ(*xy.getData(), (std::vector<char>{'x', 'y'}));
}

TEST_F(FakeBundle, ReadsAnEmptyResourceIntoEmptyData) {
    writeFile((resources / "empty.wav").string(), {});
    DllResourceReader empty("empty.wav");
    // Unlike FileReader, an empty resource is accepted and returns a non-null, empty vector.
    EXPECT_EQ(empty.getSize(), 0);
    ASSERT_TRUE(empty.getData());
    EXPECT_TRUE(empty.getData()->empty());
}

TEST_F(FakeBundle, RefusesWhatIsNotAResourceOfTheBundle) {
    // Placed one level above Resources, this file lets the traversal names below show they cannot
    // reach it.
    writeFile((root / "Contents" / "secret.wav").string(), {'s'});
    std::filesystem::create_directory(resources / "folder.wav");
    // A missing file and a directory named like a resource both count as not found.
    EXPECT_TRUE(throwsExactly<QELException>([] { DllResourceReader r("none.wav"); }, "Cannot locate resource none.wav"));
    EXPECT_TRUE(throwsExactly<QELException>([] { DllResourceReader r("folder.wav"); },
                                            "Cannot locate resource folder.wav"));
    // A name with no dot has no type part, and the reader fails with std::out_of_range.
    EXPECT_THROW(DllResourceReader r("ir"), std::out_of_range);
    // Parent references, subfolders, absolute paths and an embedded NUL are all rejected before
    // any lookup. The string constructor with length 9 keeps the NUL in the name.
    for (const std::string& name : std::vector<std::string>{"../secret.wav", "a/b.wav", "/etc/passwd.txt", "..//..//secret.wav",
                                   std::string("ir\0/x.wav", 9)}) {
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { DllResourceReader r(name); },
                                                                 "DllResourceReader: Invalid resource name " + name))
            << name;
    }
}

TEST(DllResourceReaderTest, FindsTheBundleRootThreeLevelsAboveTheLoadedCode) {
    // This test program is the loaded image here: build/<preset>/tests/engine/core/test_core.
    const std::string root = DllResourceReader::getBundle();
    // Relies on /proc/self/exe, so this check holds only on Linux. The bundle root must be three
    // directories above the running program.
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(std::filesystem::weakly_canonical(root), program.parent_path().parent_path().parent_path());
}

TEST(DllResourceReaderTest, WithoutABundleNothingIsRead) {
    // A root that does not exist makes every lookup fail as not found.
    DllResourceReader::setBundleRoot("/nonexistent-quorvex-bundle");
    EXPECT_TRUE(throwsExactly<QELException>([] { DllResourceReader r("ir.wav"); }, "Cannot locate resource ir.wav"));
    DllResourceReader::setBundleRoot("");
}

} // namespace
