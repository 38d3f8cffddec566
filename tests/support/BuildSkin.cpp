#include "tests/support/BuildSkin.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/support/BuildFolders.h"

std::filesystem::path BuildSkin::folder() {
    return BuildFolders::binary() / "QuorvexFree.vst3" / "Contents" / "Resources";
}

bool BuildSkin::presentOrSaid() {
    static const std::string missing =
        BuildFolders::missing(folder(), "bundle's Resources folder (the editor's images)");
    static bool said = false;
    if (missing.empty()) return true;
    // A fatal failure or a skip, so that GoogleTest runs no test body after a set-up that said it.
    if (std::exchange(said, true))
        [] { GTEST_SKIP() << missing; }();
    else
        [] { FAIL() << missing; }();
    return false;
}
