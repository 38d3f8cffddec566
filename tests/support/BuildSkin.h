#pragma once

#include <filesystem>

// The editor's images the build draws into the bundle's Resources folder,
// for the tests that read them or open the editor on them.
class BuildSkin {
public:
    // The bundle's Resources folder in the build (BuildFolders::binary()).
    static std::filesystem::path folder();

    // Whether that folder is there. Where it is not (the program copied out
    // of its build, or a build without the bundle), every view would draw
    // nothing and every click miss: the first test to ask fails with the
    // sentence that says what is missing and where it was looked for, the
    // later ones are skipped, and the caller (a fixture's SetUp) goes no
    // further on false.
    static bool presentOrSaid();
};
