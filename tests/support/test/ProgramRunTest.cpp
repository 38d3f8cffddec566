#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A program that fills both streams past a pipe's buffer before it ends
// gives all of each, whichever it wrote first, and its end as it came.
TEST(ProgramRun, CatchesBothStreamsWholeAndTheWayTheProgramEnded) {
    const struct {
        std::string script;
        int status;
    } cases[] = {
        {"head -c 200000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; exit 3", 3},
        {"head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 200000 /dev/zero | tr '\\0' o; kill -TERM $$", 128 + 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const ProgramRun run = ProgramRun::of("/bin/sh", {"-c", c.script});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, std::string(200000, 'o'));
        EXPECT_EQ(run.errors, std::string(300000, 'e'));
    }
}

TEST(ProgramRun, RunsInTheFolderAskedAndSaysWhatCannotStart) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const ProgramRun run = ProgramRun::of("/bin/pwd", {"-P"}, folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::filesystem::canonical(folder).string() + "\n");

    const ProgramRun missing = ProgramRun::of("/no/such/program", {});
    EXPECT_EQ(missing.status, -1);
    EXPECT_EQ(missing.errors, "cannot start /no/such/program: No such file or directory");
}

} // namespace
