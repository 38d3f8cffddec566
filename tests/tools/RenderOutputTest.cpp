// What quorvex-render does at its output paths: what it replaces and what it
// refuses, the format a name asks for, the whole signal with the plug-in's
// latency, and the warnings for input that holds less than it claims.

#include <gtest/gtest.h>

#include <grp.h>
#include <linux/capability.h>
#include <sndfile.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "tests/tools/CapturedFile.h"
#include "tests/tools/FakeBundles.h"
#include "tests/tools/FolderFiles.h"
#include "tests/tools/RawSoundFile.h"
#include "tests/tools/TempDir.h"
#include "tools/render/AudioFile.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/OutputFile.h"
#include "tools/render/OutputFormat.h"
#include "tools/render/RenderCommand.h"
#include "tools/render/RenderError.h"
#include "tools/render/Renderer.h"
#include "tools/render/TestSignalCommand.h"

namespace {

namespace fs = std::filesystem;
using quorvex::tools::AudioBuffer;
using quorvex::tools::AudioFile;
using quorvex::tools::AudioFileWriter;
using quorvex::tools::OutputFile;
using quorvex::tools::OutputFormat;
using quorvex::tools::RenderCommand;
using quorvex::tools::Renderer;
using quorvex::tools::TestSignalCommand;
using quorvex::tools::test::becomeAnotherUser;
using quorvex::tools::test::CapturedFile;
using quorvex::tools::test::CurrentFolder;
using quorvex::tools::test::fakeBundle;
using quorvex::tools::test::namesIn;
using quorvex::tools::test::readText;
using quorvex::tools::test::runInChild;
using quorvex::tools::test::writeText;
using quorvex::tools::test::RawSoundFile;
using quorvex::tools::test::TempDir;

// The latency the FakeDelay bundle is built with.
constexpr std::size_t fakeLatency = 11;

struct Outcome {
    int status = -1;
    std::string errors;
};

Outcome render(const std::vector<std::string>& arguments) {
    CapturedFile out, errors;
    Outcome run;
    run.status = RenderCommand::run(arguments, "/nonexistent/bin/quorvex-render", out.get(), errors.get());
    run.errors = errors.text();
    return run;
}

AudioBuffer ramp(std::size_t channels, std::size_t frames, double rate) {
    AudioBuffer buffer(channels, frames, rate);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t n = 0; n < frames; ++n)
            buffer.channel(c)[n] = static_cast<float>((n * 37 + c * 11) % 200) / 256.0f - 0.39f;
    return buffer;
}

// The exit status of a child whose body returned.
constexpr int childNotEnded = 42;

// Forks a child that, as the programs' mains do, has its signals remove the
// temporary files, then runs `body` and exits with childNotEnded.
pid_t startChildWithHandlers(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        OutputFile::removeTemporariesOnSignals();
        body();
        ::_exit(childNotEnded);
    }
    return child;
}

// --- Output targets --------------------------------------------------------------------------------

// Each row puts something at OUT (in a folder of its own) and says whether
// the render may replace it. A refused target is left exactly as it was,
// nothing is rendered, and no temporary file stays behind.
TEST(RenderOutputTest, OutputTargetsAreReplacedOnlyWhenTheyAreWritableRegularFiles) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<bool(const fs::path& out)> make; // false: cannot be made here, skipped
        const char* refusal; // null: rendered into OUT
        std::function<void(const fs::path& out)> unchanged;
        int status = RenderCommand::exitFailure; // of a refusal: a folder is no file to name
    } cases[] = {
        {"nothing", [](const fs::path&) { return true; }, nullptr, nullptr},
        {"a regular file",
         [](const fs::path& out) {
             writeText(out.string(), "old");
             fs::permissions(out, fs::perms(0640));
             return true;
         },
         nullptr, nullptr},
        {"a read-only file",
         [](const fs::path& out) {
             writeText(out.string(), "old");
             fs::permissions(out, fs::perms(0444));
             return true;
         },
         "is read-only",
         [](const fs::path& out) {
             EXPECT_EQ(readText(out.string()), "old");
             EXPECT_EQ(fs::status(out).permissions(), fs::perms(0444));
         }},
        {"a device node",
         [](const fs::path& out) { return ::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "is a device or other special file",
         [](const fs::path& out) { EXPECT_TRUE(fs::is_character_file(fs::symlink_status(out))); }},
        {"a named pipe", [](const fs::path& out) { return ::mkfifo(out.c_str(), 0666) == 0; },
         "is a device or other special file",
         [](const fs::path& out) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out))); }},
        {"a symbolic link to a file",
         [](const fs::path& out) {
             writeText((out.parent_path() / "real.wav").string(), "old");
             fs::create_symlink("real.wav", out);
             return true;
         },
         "is a symbolic link",
         [](const fs::path& out) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out)));
             EXPECT_EQ(readText((out.parent_path() / "real.wav").string()), "old");
         }},
        {"a symbolic link to nothing",
         [](const fs::path& out) {
             fs::create_symlink("elsewhere.wav", out);
             return true;
         },
         "is a symbolic link",
         [](const fs::path& out) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out)));
             EXPECT_FALSE(fs::exists(out.parent_path() / "elsewhere.wav"));
         }},
        {"a folder",
         [](const fs::path& out) {
             fs::create_directory(out);
             writeText((out / "keep.txt").string(), "kept");
             return true;
         },
         "is a folder", [](const fs::path& out) { EXPECT_EQ(readText((out / "keep.txt").string()), "kept"); },
         RenderCommand::exitUsage},
        {"nothing, beside the user's own OUT.partial file",
         [](const fs::path& out) {
             writeText(out.string() + ".partial", "mine");
             return true;
         },
         nullptr, nullptr},
        {"nothing, beside a folder named OUT.partial",
         [](const fs::path& out) {
             fs::create_directory(out.string() + ".partial");
             return true;
         },
         nullptr, nullptr},
    };

    TempDir inputs;
    const AudioBuffer input = ramp(2, 300, 44100.0);
    AudioFile::writeFloatWav(inputs.file("in.wav"), input);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path out = dir.path() / "out.wav";
        if (!c.make(out)) {
            EXPECT_FALSE(root) << "root can make " << c.what;
            continue;
        }
        const std::set<std::string> before = namesIn(dir.path());
        const std::string partial = readText(out.string() + ".partial");

        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), inputs.file("in.wav"), out.string()});
        if (c.refusal == nullptr) {
            ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(AudioFile::read(out.string()).samples(1), input.samples(1));
            std::set<std::string> expected = before;
            expected.insert("out.wav");
            EXPECT_EQ(namesIn(dir.path()), expected) << "a temporary file was left";
            EXPECT_EQ(readText(out.string() + ".partial"), partial);
        } else {
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.errors.rfind("quorvex-render: output file \"" + out.string() + "\" " + c.refusal, 0), 0u)
                << run.errors;
            EXPECT_NE(run.errors.find(c.refusal), std::string::npos) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            EXPECT_EQ(namesIn(dir.path()), before) << "a temporary file was left";
            c.unchanged(out);
        }
    }
}

// A replaced file keeps the permissions the user gave it.
TEST(RenderOutputTest, AReplacedFileKeepsItsPermissions) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(1, 100, 48000.0));
    writeText(dir.file("out.wav"), "old");
    fs::permissions(dir.file("out.wav"), fs::perms(0604));
    const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
    EXPECT_EQ(fs::status(dir.file("out.wav")).permissions(), fs::perms(0604));
    EXPECT_EQ(AudioFile::read(dir.file("out.wav")).frameCount(), 100u);
}

// The temporary file's name must fit beside an output whose name is as long
// as the file system allows.
TEST(RenderOutputTest, AnOutputNameOfTheLongestLengthIsWritten) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 50, 48000.0));
    const std::string name = std::string(251, 'n') + ".wav";
    const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file(name)});
    ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", name}));
}

// When the render fails after the output was opened, the file at OUT and the
// user's OUT.partial stay as they were and nothing else is left.
TEST(RenderOutputTest, AFailedRenderLeavesTheFolderAsItWas) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 500, 48000.0));
    writeText(dir.file("out.wav"), "old");
    writeText(dir.file("out.wav.partial"), "mine");
    const std::set<std::string> before = namesIn(dir.path());
    // The fake fails every block while its Bypass is on.
    const Outcome run = render({"--plugin", fakeBundle("FakeGain"), "--set", "Bypass=1", dir.file("in.wav"), dir.file("out.wav")});
    EXPECT_EQ(run.status, RenderCommand::exitFailure);
    EXPECT_NE(run.errors.find("failed to process the block"), std::string::npos) << run.errors;
    EXPECT_EQ(namesIn(dir.path()), before);
    EXPECT_EQ(readText(dir.file("out.wav")), "old");
    EXPECT_EQ(readText(dir.file("out.wav.partial")), "mine");
}

// Names that would overwrite the input or make the two outputs one file are
// refused before anything is read or written, also when the file does not
// exist yet and the names differ (relative, through a linked folder).
TEST(RenderOutputTest, OutputsThatAreTheInputOrEachOtherAreRefused) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    const std::string original = readText(dir.file("in.wav"));
    fs::create_directory(dir.path() / "sub");
    fs::create_directory_symlink(".", dir.path() / "here");
    const std::string viaSub = (dir.path() / "sub" / ".." / "in.wav").string();
    const CurrentFolder inside(dir.path());
    const struct {
        std::vector<std::string> arguments;
        const char* messagePart;
    } cases[] = {
        {{dir.file("in.wav"), dir.file("in.wav")}, "is the input file"},
        {{dir.file("in.wav"), viaSub}, "is the input file"},
        {{"in.wav", "here/in.wav"}, "is the input file"},
        {{"--plot", dir.file("out.wav"), dir.file("in.wav"), dir.file("out.wav")}, "is the output file"},
        {{"--plot", dir.file("in.wav"), dir.file("in.wav"), dir.file("out.wav")}, "is the input file"},
        {{"--plot", "./out.wav", "in.wav", "out.wav"}, "is the output file"},
        {{"--plot", "here/out.wav", "in.wav", "out.wav"}, "is the output file"},
        {{"--plot", "out.wav", "in.wav", dir.file("here/sub/../out.wav")}, "is the output file"},
        {{"--plot", "here/in.wav", "in.wav", "out.wav"}, "is the input file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--plugin", fakeBundle("FakeGain")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome run = render(arguments);
        EXPECT_EQ(run.status, RenderCommand::exitUsage) << run.errors;
        EXPECT_NE(run.errors.find(c.messagePart), std::string::npos) << run.errors;
        EXPECT_EQ(readText(dir.file("in.wav")), original);
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", "sub", "here"})) << run.errors;
    }
}

// --plot is checked with the output before the render: a plot that cannot be
// written costs no render and leaves no output.
TEST(RenderOutputTest, APlotThatCannotBeWrittenIsReportedBeforeRendering) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    fs::create_directory(dir.path() / "taken.png");
    const struct {
        std::string plot;
        const char* messagePart;
        int status;
    } cases[] = {
        {dir.file("no/such/folder/plot.png"), "cannot write plot", RenderCommand::exitFailure},
        {dir.file("taken.png"), "is a folder", RenderCommand::exitUsage},
    };
    for (const auto& c : cases) {
        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), "--plot", c.plot, dir.file("in.wav"), dir.file("out.wav")});
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.errors.find(c.messagePart), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.plot), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(dir.file("out.wav"))) << run.errors;
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", "taken.png"}));
}

// Mounts the folder again, read-only, in a mount namespace of the child's own.
bool mountReadOnly(const fs::path& folder) {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// A folder that refuses a new file is named as what refuses, for the output
// (new, or a file there the user may write), the plot and the test signal,
// before the plug-in is loaded (the bundle here does not exist): the user's
// files stay as they were and nothing is left. So is a sticky folder (as
// /tmp is) that keeps another user's file from being replaced, although the
// file's permissions let everyone write it.
TEST(RenderOutputTest, AFolderThatRefusesTheFileIsNamedAsWhatRefuses) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    fs::permissions(dir.file("in.wav"), fs::perms(0644));
    const fs::path locked = dir.path() / "locked", open = dir.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0777));
    fs::create_directory(locked);
    writeText((locked / "mine.wav").string(), "old");
    fs::permissions(locked / "mine.wav", fs::perms(0666));
    fs::permissions(locked, fs::perms(0555));
    // Files of the test's user (root, on CI), which everyone may write.
    const fs::path sticky = dir.path() / "sticky";
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms(01777));
    for (const char* name : {"theirs.wav", "theirs.png"}) {
        writeText((sticky / name).string(), "old");
        fs::permissions(sticky / name, fs::perms(0666));
    }
    const std::string none = dir.file("none.vst3");
    const std::string refuses = "\" does not let this user write in it; nothing was written\n";
    const std::string keeps = "\": the file is another user's, and the folder \"" + sticky.string() +
                              "\" lets only a file's owner replace it (it is sticky, as /tmp is); nothing was written\n";
    const auto asAnotherUser = [] { return becomeAnotherUser(); };
    // The files in the sticky folder are another user's only to a child that was root.
    const auto notTheirOwner = [] { return ::geteuid() == 0 && becomeAnotherUser(); };
    const struct {
        const char* what;
        std::function<bool()> prepare; // in the child; false: cannot be shown here
        std::vector<std::string> renderArguments; // empty: the test signal, into signalOutput
        std::string message;
        std::string signalOutput{};
    } cases[] = {
        {"a new output in a folder the user may not write in", asAnotherUser,
         {"--plugin", none, dir.file("in.wav"), (locked / "new.wav").string()},
         "quorvex-render: cannot write output file \"" + (locked / "new.wav").string() + "\": the folder \"" +
             locked.string() + refuses},
        {"a file the user may write, in that folder", asAnotherUser,
         {"--plugin", none, dir.file("in.wav"), (locked / "mine.wav").string()},
         "quorvex-render: cannot write output file \"" + (locked / "mine.wav").string() + "\": the folder \"" +
             locked.string() + refuses},
        {"a plot in that folder", asAnotherUser,
         {"--plugin", none, "--plot", (locked / "plot.png").string(), dir.file("in.wav"), (open / "out.wav").string()},
         "quorvex-render: cannot write plot \"" + (locked / "plot.png").string() + "\": the folder \"" +
             locked.string() + refuses},
        {"a name without a folder, in that folder",
         [&] { return ::chdir(locked.c_str()) == 0 && becomeAnotherUser(); },
         {"--plugin", none, dir.file("in.wav"), "new.wav"},
         "quorvex-render: cannot write output file \"new.wav\": the current folder does not let this user write in "
         "it; nothing was written\n"},
        {"the test signal in that folder", asAnotherUser, {},
         "quorvex-testsignal: cannot write output file \"" + (locked / "ts.wav").string() + "\": the folder \"" +
             locked.string() + refuses,
         (locked / "ts.wav").string()},
        {"another user's file in a sticky folder", notTheirOwner,
         {"--plugin", none, dir.file("in.wav"), (sticky / "theirs.wav").string()},
         "quorvex-render: cannot write output file \"" + (sticky / "theirs.wav").string() + keeps},
        {"a plot over another user's file in a sticky folder", notTheirOwner,
         {"--plugin", none, "--plot", (sticky / "theirs.png").string(), dir.file("in.wav"), (open / "out.wav").string()},
         "quorvex-render: cannot write plot \"" + (sticky / "theirs.png").string() + keeps},
        {"the test signal over another user's file in a sticky folder", notTheirOwner, {},
         "quorvex-testsignal: cannot write output file \"" + (sticky / "theirs.wav").string() + keeps,
         (sticky / "theirs.wav").string()},
        {"a folder that does not exist", [] { return true; },
         {"--plugin", none, dir.file("in.wav"), dir.file("no/such/out.wav")},
         "quorvex-render: cannot write output file \"" + dir.file("no/such/out.wav") + "\": the folder \"" +
             dir.file("no/such") + "\" does not exist; nothing was written\n"},
        {"a folder on a read-only file system", [&] { return mountReadOnly(open); },
         {"--plugin", none, dir.file("in.wav"), (open / "out.wav").string()},
         "quorvex-render: cannot write output file \"" + (open / "out.wav").string() + "\": the folder \"" +
             open.string() + "\" is on a read-only file system; nothing was written\n"},
    };
    std::string notShown;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const quorvex::tools::test::ChildRun child = runInChild([&] {
            if (!c.prepare()) return std::string("unprepared");
            CapturedFile out, errors;
            const int status =
                c.renderArguments.empty()
                    ? TestSignalCommand::run({"--seconds", "0.1", c.signalOutput}, out.get(), errors.get())
                    : RenderCommand::run(c.renderArguments, "/nonexistent/bin/quorvex-render", out.get(), errors.get());
            return std::to_string(status) + " " + errors.text();
        });
        if (child.report == "unprepared") {
            notShown += std::string(notShown.empty() ? "" : "; ") + c.what;
            continue;
        }
        EXPECT_EQ(child.report, std::to_string(RenderCommand::exitFailure) + " " + c.message);
        EXPECT_EQ(namesIn(locked), std::set<std::string>{"mine.wav"});
        EXPECT_EQ(readText((locked / "mine.wav").string()), "old");
        EXPECT_TRUE(namesIn(open).empty());
        EXPECT_EQ(namesIn(sticky), (std::set<std::string>{"theirs.png", "theirs.wav"}));
        EXPECT_EQ(readText((sticky / "theirs.wav").string()), "old");
        EXPECT_EQ(readText((sticky / "theirs.png").string()), "old");
    }
    if (!notShown.empty()) GTEST_SKIP() << "cannot be shown on this machine (no other user, no mounts): " << notShown;
}

// Drops CAP_FOWNER from the process's effective capabilities: root as a
// service that gave it up, which the kernel then treats as any other user
// in a sticky folder.
bool giveUpOwnersPrivilege() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, sets) != 0) return false;
    sets[CAP_TO_INDEX(CAP_FOWNER)].effective &= ~CAP_TO_MASK(CAP_FOWNER);
    return ::syscall(SYS_capset, &header, sets) == 0;
}

// Root in a user namespace of its own that maps root alone, as root in a
// rootless container is: it holds every capability there, but the kernel
// honours the owner's privilege only for files whose owner and group the
// namespace maps. False where user namespaces cannot be made.
bool becomeRootOfANamespaceOfItsOwn() {
    const auto write = [](const char* path, const char* text) {
        std::ofstream file(path);
        file << text;
        file.close();
        return !file.fail();
    };
    return ::unshare(CLONE_NEWUSER) == 0 && write("/proc/self/uid_map", "0 0 1") &&
           write("/proc/self/setgroups", "deny") && write("/proc/self/gid_map", "0 0 1") && ::geteuid() == 0;
}

// In a sticky folder a file is refused exactly where the kernel would refuse
// its rename: another user's file, to a user without the owner's privilege.
// Each row's refusal is checked against the rename itself.
TEST(RenderOutputTest, AStickyFolderRefusesOnlyAFileItKeepsFromTheUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of two users need root to make";
    constexpr uid_t nobody = 65534;
    // The folder is a third user's, so that neither user of a row owns it.
    constexpr uid_t folderOwner = 12345;
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path sticky = dir.path() / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(::chown(sticky.c_str(), folderOwner, folderOwner), 0);
    fs::permissions(sticky, fs::perms(01777));
    const auto becomeTheFolderOwner = [] {
        return ::setgroups(0, nullptr) == 0 && ::setgid(folderOwner) == 0 && ::setuid(folderOwner) == 0;
    };
    const struct {
        const char* what;
        std::function<bool()> become; // in the child
        const char* name;
        bool refused;
        bool inAUserNamespace = false; // a row not shown where none can be made
    } cases[] = {
        {"root, another user's file", [] { return true; }, "nobodys.wav", false},
        {"root without the owner's privilege, another user's file", giveUpOwnersPrivilege, "nobodys.wav", true},
        {"another user, root's file", becomeAnotherUser, "roots.wav", true},
        {"another user, a file of its own", becomeAnotherUser, "nobodys.wav", false},
        {"another user, a new file", becomeAnotherUser, "new.wav", false},
        {"the folder's owner, another user's file", becomeTheFolderOwner, "roots.wav", false},
        {"root of a user namespace that maps root alone, another user's file", becomeRootOfANamespaceOfItsOwn,
         "nobodys.wav", true, true},
        {"root of a user namespace that maps root alone, root's file", becomeRootOfANamespaceOfItsOwn, "roots.wav",
         false, true},
    };
    std::string notShown;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"roots.wav", "nobodys.wav"}) {
            writeText((sticky / name).string(), "old");
            fs::permissions(sticky / name, fs::perms(0666));
        }
        ASSERT_EQ(::chown((sticky / "nobodys.wav").c_str(), nobody, nobody), 0);
        const std::string path = (sticky / c.name).string();
        const quorvex::tools::test::ChildRun child = runInChild([&] {
            if (!c.become()) return std::string("unprepared");
            std::string checked = "accepted";
            try {
                OutputFile::check(path, "output file");
            } catch (const quorvex::tools::RenderError& error) {
                checked = error.what();
            }
            // What the kernel says of the rename the check stands for.
            writeText((sticky / "mine").string(), "new");
            const bool renamed = ::rename((sticky / "mine").c_str(), path.c_str()) == 0;
            return checked + (renamed ? "; renamed" : "; rename refused");
        });
        if (child.report == "unprepared" && c.inAUserNamespace) {
            notShown += std::string(notShown.empty() ? "" : "; ") + c.what;
            continue;
        }
        ASSERT_NE(child.report, "unprepared");
        EXPECT_EQ(child.report, c.refused ? "cannot write output file \"" + path +
                                                "\": the file is another user's, and the folder \"" + sticky.string() +
                                                "\" lets only a file's owner replace it (it is sticky, as /tmp is); "
                                                "nothing was written; rename refused"
                                          : "accepted; renamed");
        for (const std::string& name : namesIn(sticky)) fs::remove(sticky / name);
    }
    if (!notShown.empty()) GTEST_SKIP() << "no user namespace can be made on this machine: " << notShown;
}

// The output and the plot are put in place together: nothing is renamed
// before both are complete and both paths checked, so a failure before the
// renames leaves both paths as they were; a failure of the second rename
// says which file is in place.
TEST(RenderOutputTest, TwoFilesPutInPlaceTogetherSayWhatWasWritten) {
    const auto removeTemporaryOf = [](const std::string& name) {
        for (const std::string& entry : namesIn("."))
            if (entry.rfind(name + ".", 0) == 0 && entry.ends_with(".partial")) fs::remove(entry);
    };
    const struct {
        const char* what;
        std::function<void()> spoil; // once both files are complete
        std::string message; // empty: both put in place
        const char* outputAfter;
        const char* plotAfter; // null: not checked
    } cases[] = {
        {"nothing goes wrong", [] {}, "", "new audio", "new plot"},
        {"the output's temporary file is gone", [&] { removeTemporaryOf("out.wav"); },
         "cannot write output file \"out.wav\": No such file or directory; neither the output file nor the plot "
         "\"plot.png\" was written",
         "old", "old"},
        {"the plot's temporary file is gone", [&] { removeTemporaryOf("plot.png"); },
         "cannot write plot \"plot.png\": No such file or directory; only the output file \"out.wav\" was written",
         "new audio", "old"},
        {"a folder took the plot's place",
         [] {
             fs::remove("plot.png");
             fs::create_directory("plot.png");
         },
         "plot \"plot.png\" is a folder; nothing was written", "old", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const CurrentFolder inside(dir.path());
        writeText("out.wav", "old");
        writeText("plot.png", "old");
        std::string message;
        {
            OutputFile audio("out.wav", "output file"), plot("plot.png", "plot");
            audio.writtenWith(plot);
            plot.writtenWith(audio);
            ASSERT_EQ(audio.write("new audio", 9), 9u);
            ASSERT_EQ(plot.write("new plot", 8), 8u);
            audio.complete();
            plot.complete();
            c.spoil();
            try {
                OutputFile::commitTogether(audio, plot);
            } catch (const quorvex::tools::RenderError& error) {
                message = error.what();
            }
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(readText("out.wav"), c.outputAfter);
        if (c.plotAfter != nullptr) {
            EXPECT_EQ(readText("plot.png"), c.plotAfter);
        }
        EXPECT_EQ(namesIn("."), (std::set<std::string>{"out.wav", "plot.png"})) << "a temporary file was left";
    }
}

// An ending signal that comes between the two renames is held until the
// second is done: the process ends by it with the output and the plot both
// new, never the new output beside the old plot.
TEST(RenderOutputTest, ASignalBetweenTheTwoRenamesLeavesTheResultWhole) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signalNumber));
        TempDir dir;
        writeText(dir.file("out.wav"), "old");
        writeText(dir.file("plot.png"), "old");
        const pid_t child = startChildWithHandlers([&] {
            OutputFile audio(dir.file("out.wav"), "output file"), plot(dir.file("plot.png"), "plot");
            if (audio.write("new audio", 9) != 9 || plot.write("new plot", 8) != 8) ::_exit(3);
            OutputFile::commitTogether(audio, plot, [&] { ::raise(signalNumber); });
        });
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
        EXPECT_EQ(readText(dir.file("out.wav")), "new audio");
        EXPECT_EQ(readText(dir.file("plot.png")), "new plot");
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.wav", "plot.png"}));
    }
}

// Every signal that ends the process and can be caught: the handler removes
// the temporary files of the audio writer and the plot, and the process
// still ends by that signal (under a sanitizer, its handler may end it first).
TEST(RenderOutputTest, EveryEndingSignalRemovesTheTemporaryFilesAndStillEndsTheProcess) {
    std::vector<int> signalNumbers{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,
                                   SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM,
                                   SIGSTKFLT, SIGIO, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGSYS};
    signalNumbers.push_back(SIGRTMIN);
    signalNumbers.push_back(SIGRTMAX);
    for (int signalNumber : signalNumbers) {
        SCOPED_TRACE("signal " + std::to_string(signalNumber));
        TempDir dir;
        writeText(dir.file("out.wav"), "old");
        const pid_t child = startChildWithHandlers([&] {
            AudioFileWriter audio(dir.file("out.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000.0, 100);
            OutputFile plot(dir.file("plot.png"), "plot");
            audio.write(ramp(2, 100, 48000.0), 100);
            if (plot.write("half", 4) != 4) ::_exit(3);
            ::raise(signalNumber);
        });
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != childNotEnded))
            << "status " << status;
#else
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
#endif
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.wav"});
        EXPECT_EQ(readText(dir.file("out.wav")), "old");
    }
}

// The same for a whole render, signalled from outside while it writes: the
// user's file at OUT stays as it was and no temporary file is left.
TEST(RenderOutputTest, ARenderInterruptedFromOutsideLeavesTheFolderAsItWas) {
    TempDir inputs;
    // About a second of blocks for the slow fake.
    AudioFile::writeFloatWav(inputs.file("in.wav"), ramp(2, 512 * 1000, 48000.0));
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) {
        SCOPED_TRACE("signal " + std::to_string(signalNumber));
        TempDir dir;
        writeText(dir.file("out.wav"), "old");
        const pid_t child = startChildWithHandlers([&] {
            render({"--plugin", fakeBundle("SlowGain"), "--plot", dir.file("plot.png"), inputs.file("in.wav"),
                    dir.file("out.wav")});
        });
        ASSERT_GE(child, 0);
        // Signalled once both temporary files exist, that is while rendering.
        bool writing = false;
        for (int wait = 0; wait < 20000 && !writing; ++wait) {
            writing = namesIn(dir.path()).size() == 3;
            if (!writing) ::usleep(500);
        }
        EXPECT_TRUE(writing) << "the render did not start";
        ::kill(child, signalNumber);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.wav"});
        EXPECT_EQ(readText(dir.file("out.wav")), "old");
    }
}

// A plug-in that takes the process down while it is loaded, beyond any
// handler's reach, finds no temporary file yet: they are made only once the
// plug-in is loaded. A cut-off binary is refused or crashes the same way
// (a bus error inside the loader, which a sanitizer build reports from the
// child).
TEST(RenderOutputTest, APluginThatEndsTheProcessWhileLoadingLeavesNoTemporaryFile) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    const fs::path whole = fs::path(fakeBundle("FakeGain")) / "Contents";
    fs::path binary;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(whole))
        if (entry.path().extension() == ".so") binary = entry.path();
    ASSERT_FALSE(binary.empty());
    const fs::path cutBinary = dir.path() / "Cut.vst3" / "Contents" / binary.parent_path().filename() / "Cut.so";
    fs::create_directories(cutBinary.parent_path());
    fs::copy_file(binary, cutBinary);
    fs::resize_file(cutBinary, fs::file_size(binary) / 2);

    for (const std::string& bundle : {fakeBundle("KillsOnLoad"), (dir.path() / "Cut.vst3").string()}) {
        SCOPED_TRACE(bundle);
        TempDir out;
        writeText(out.file("out.wav"), "old");
        const quorvex::tools::test::ChildRun run = runInChild([&] {
            OutputFile::removeTemporariesOnSignals();
            const Outcome outcome =
                render({"--plugin", bundle, "--plot", out.file("plot.png"), dir.file("in.wav"), out.file("out.wav")});
            return std::to_string(outcome.status) + " " + outcome.errors;
        });
        EXPECT_FALSE(WIFEXITED(run.waitStatus) && run.report.rfind("0 ", 0) == 0) << run.report;
        EXPECT_EQ(namesIn(out.path()), std::set<std::string>{"out.wav"}) << run.report;
        EXPECT_EQ(readText(out.file("out.wav")), "old");
    }
}

// --- The whole signal ------------------------------------------------------------------------------

// A plug-in that delays by its reported latency: the render keeps the delay
// and runs on for as long, so every input sample comes out, at every block
// size and for inputs shorter than the latency or a block.
TEST(RenderOutputTest, TheOutputHoldsEveryInputSampleAfterTheLatency) {
    for (std::size_t frames : {0u, 1u, 10u, 11u, 12u, 1000u}) {
        const AudioBuffer input = ramp(2, frames, 48000.0);
        for (int blockSize : {1, 7, 10, 11, 64, 512, 4096}) {
            SCOPED_TRACE(std::to_string(frames) + " frames in blocks of " + std::to_string(blockSize));
            const AudioBuffer output = Renderer::renderBundle(fakeBundle("FakeDelay"), input, {}, blockSize);
            ASSERT_EQ(output.channelCount(), 2u);
            for (std::size_t c = 0; c < 2; ++c) {
                std::vector<float> expected(fakeLatency, 0.0f);
                expected.insert(expected.end(), input.samples(c).begin(), input.samples(c).end());
                EXPECT_EQ(output.samples(c), expected) << "channel " << c;
            }
        }
    }
}

// A latency no plug-in means (here over 23 hours at 48 kHz) would fill the
// disk with silence: the render is refused before its first block.
TEST(RenderOutputTest, AnAbsurdLatencyIsRefused) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    const Outcome run = render({"--plugin", fakeBundle("HugeLatency"), dir.file("in.wav"), dir.file("out.wav")});
    EXPECT_EQ(run.status, RenderCommand::exitFailure);
    EXPECT_EQ(run.errors, "quorvex-render: the plug-in reports a latency of 4000000000 samples, more than 60 seconds; "
                          "such a render is refused\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"in.wav"});
}

// The program writes the same: the input's length plus the latency; a mono
// input feeds both channels.
TEST(RenderOutputTest, TheRenderedFileHoldsTheInputDelayedByTheLatency) {
    TempDir dir;
    const AudioBuffer input = ramp(1, 10, 8000.0);
    AudioFile::writeFloatWav(dir.file("in.wav"), input);
    const Outcome run = render({"--plugin", fakeBundle("FakeDelay"), "--block-size", "3", dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
    const AudioBuffer output = AudioFile::read(dir.file("out.wav"));
    std::vector<float> expected(fakeLatency, 0.0f);
    expected.insert(expected.end(), input.samples(0).begin(), input.samples(0).end());
    EXPECT_EQ(output.samples(0), expected);
    EXPECT_EQ(output.samples(1), expected);
}

// --- Format from the name --------------------------------------------------------------------------

TEST(RenderOutputTest, TheOutputFormatFollowsTheExtension) {
    TempDir dir;
    const AudioBuffer input = ramp(2, 2000, 44100.0);
    AudioFile::writeFloatWav(dir.file("in.wav"), input);
    const struct {
        const char* name;
        int format;
        float tolerance; // the encoding's resolution, 0 for exact; negative: lossy, not compared
    } cases[] = {
        {"out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"OUT.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"no-extension", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f},
        {"out.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f},
        {"out.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 0.0f},
        {"out.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.0f},
        {"out.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 0.0f},
        {"out.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 0.0f},
        {"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608.0f},
        {"out.Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608.0f},
        {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1.0f},
        {"out.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1.0f},
        {"out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file(c.name)});
        ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
        EXPECT_EQ(RawSoundFile::formatOf(dir.file(c.name)), c.format);
        SF_INFO info{};
        SNDFILE* file = sf_open(dir.file(c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
        sf_readf_float(file, frames.data(), info.frames);
        sf_close(file);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 44100);
        // A lossy encoder may pad the end to its frame length.
        if (c.tolerance < 0.0f) continue;
        ASSERT_EQ(info.frames, 2000);
        for (std::size_t n = 0; n < 2000; ++n)
            for (std::size_t ch = 0; ch < 2; ++ch)
                ASSERT_NEAR(frames[n * 2 + ch], input.channel(ch)[n], c.tolerance) << n << "/" << ch;
    }
}

// An integer encoding takes a sample beyond full scale as full scale, not as
// a wrapped value of the other sign.
TEST(RenderOutputTest, IntegerFormatsClipLoudSamples) {
    TempDir dir;
    AudioBuffer input(1, 4, 48000.0);
    input.samples(0) = {1.5f, -2.0f, 0.5f, 1.0f};
    AudioFile::writeFloatWav(dir.file("in.wav"), input);
    const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file("out.flac")});
    ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
    const AudioBuffer output = AudioFile::read(dir.file("out.flac"));
    ASSERT_EQ(output.frameCount(), 4u);
    EXPECT_NEAR(output.channel(0)[0], 1.0f, 1e-6f);
    EXPECT_NEAR(output.channel(0)[1], -1.0f, 1e-6f);
    EXPECT_NEAR(output.channel(0)[2], 0.5f, 1e-6f);
}

// Every format written, at rates it holds: the file holds the input and the
// latency (its length the input's plus 11 frames) at the input's rate, the
// samples equal within the encoding's precision; loud samples are clipped at
// full scale in an integer encoding and kept as they are in a float or lossy
// one (never wrapped to the other sign).
TEST(RenderOutputTest, EveryWrittenFormatRoundTripsAtTheRatesItHolds) {
    enum class Kind { exact, integer24, lossy };
    const std::vector<int> usualRates{8000, 44100, 96000, 192000};
    const struct {
        const char* extension;
        Kind kind;
        std::vector<int> rates;
    } cases[] = {
        {"wav", Kind::exact, {8000, 44100, 96000, 192000, 768000}},
        {"aiff", Kind::exact, usualRates},
        {"aif", Kind::exact, usualRates},
        {"au", Kind::exact, usualRates},
        {"caf", Kind::exact, usualRates},
        {"w64", Kind::exact, usualRates},
        {"rf64", Kind::exact, {44100, 768000}},
        {"flac", Kind::integer24, {8000, 44100, 96000, 192000, 384000}},
        {"ogg", Kind::lossy, usualRates},
        {"oga", Kind::lossy, {48000}},
        {"mp3", Kind::lossy, {8000, 44100, 48000}},
    };
    // Every format offered has its row here (MP3 where libsndfile has an encoder).
    std::set<std::string> rows;
    for (const auto& c : cases) rows.insert(c.extension);
    std::string offered;
    for (const std::string& row : rows)
        if (row != "mp3" || OutputFormat::knownExtensions().find("mp3") != std::string::npos)
            offered += (offered.empty() ? "" : ", ") + row;
    EXPECT_EQ(OutputFormat::knownExtensions(), offered);

    TempDir dir;
    for (const auto& c : cases) {
        for (int rate : c.rates) {
            SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(rate) + " Hz");
            if (std::string(c.extension) == "mp3" && OutputFormat::knownExtensions().find("mp3") == std::string::npos)
                continue; // libsndfile without an MPEG encoder: not offered
            // A quarter of a second of 441 Hz, its second half at 1.5 times full scale.
            const std::size_t frames = static_cast<std::size_t>(rate) / 4;
            AudioBuffer input(2, frames, rate);
            for (std::size_t n = 0; n < frames; ++n) {
                const double level = n < frames / 2 ? 0.5 : 1.5;
                const auto sample = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 441.0 * n / rate));
                input.channel(0)[n] = sample;
                input.channel(1)[n] = -0.5f * sample;
            }
            AudioFile::writeFloatWav(dir.file("in.wav"), input);
            const std::string out = dir.file(std::string("out.") + c.extension);
            const Outcome run = render({"--plugin", fakeBundle("FakeDelay"), dir.file("in.wav"), out});
            ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
            EXPECT_EQ(run.errors, "");

            SF_INFO info{};
            SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            std::vector<float> back(static_cast<std::size_t>(info.frames) * 2);
            sf_readf_float(file, back.data(), info.frames);
            sf_close(file);
            EXPECT_EQ(info.samplerate, rate);
            ASSERT_EQ(info.channels, 2);
            ASSERT_EQ(info.frames, static_cast<sf_count_t>(frames + fakeLatency));

            double error = 0.0, power = 0.0, worst = 0.0;
            for (std::size_t n = 0; n < frames; ++n) {
                for (std::size_t ch = 0; ch < 2; ++ch) {
                    const float in = input.channel(ch)[n];
                    const float got = back[(n + fakeLatency) * 2 + ch];
                    if (c.kind == Kind::exact) {
                        ASSERT_EQ(got, in) << n << "/" << ch;
                    } else if (c.kind == Kind::integer24) {
                        ASSERT_NEAR(got, std::clamp(in, -1.0f, 1.0f), 1.0f / 8388608.0f) << n << "/" << ch;
                    }
                    if (n > frames / 8 && n < frames * 7 / 8) {
                        error += (got - in) * (got - in);
                        power += in * in;
                        worst = std::max(worst, static_cast<double>(std::fabs(got)));
                    }
                }
            }
            if (c.kind == Kind::lossy) {
                // Clipped at full scale or wrapped, the loud half alone would come back far worse than this.
                EXPECT_GT(10.0 * std::log10(power / error), 20.0);
                EXPECT_GT(worst, 1.2);
            }
        }
    }
}

// A rate the format cannot hold is refused before the plug-in is loaded
// (the bundle here does not exist), in the user's terms.
TEST(RenderOutputTest, ARateTheFormatCannotHoldIsRefusedBeforeRendering) {
    const struct {
        const char* name;
        int rate;
        const char* message;
    } cases[] = {
        {"out.mp3", 96000, "MP3 cannot hold a sample rate of 96000 Hz"},
        {"out.ogg", 384000, "Ogg Vorbis cannot hold a sample rate of 384000 Hz"},
        {"out.oga", 768000, "Ogg Vorbis cannot hold a sample rate of 768000 Hz"},
        {"out.flac", 768000, "FLAC cannot hold a sample rate of 768000 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "out.mp3" && OutputFormat::knownExtensions().find("mp3") == std::string::npos)
            continue;
        TempDir dir;
        AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, c.rate));
        writeText(dir.file(c.name), "old");
        const Outcome run = render({"--plugin", dir.file("none.vst3"), dir.file("in.wav"), dir.file(c.name)});
        EXPECT_EQ(run.status, RenderCommand::exitFailure);
        EXPECT_EQ(run.errors, "quorvex-render: output file \"" + dir.file(c.name) + "\": " + c.message + " (WAV can)\n");
        EXPECT_EQ(readText(dir.file(c.name)), "old");
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", c.name}));
    }
}

// Formats libsndfile writes that do not round-trip (PAF wraps loud samples
// and pads the length, MPC 2000 cuts the rate to 16 bits, SD2 needs a
// resource fork, RAW keeps no rate) and names of no format are refused before
// rendering, with the list of what is written.
TEST(RenderOutputTest, AnExtensionOfAFormatNotWrittenIsRefusedBeforeRendering) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    const std::string written = OutputFormat::knownExtensions();
    EXPECT_EQ(written.rfind("aif, aiff, au, caf, flac, ", 0), 0u) << written;
    for (const char* name : {"out.paf", "out.mpc", "out.sd2", "out.raw", "out.voc", "out.sf", "out.mat", "out.xyz",
                             "out.wav.txt", "out.png", "out.PAF"}) {
        SCOPED_TRACE(name);
        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file(name)});
        EXPECT_EQ(run.status, RenderCommand::exitUsage);
        const std::string extension = fs::path(name).extension().string();
        std::string lower = extension;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(run.errors, "quorvex-render: output file \"" + dir.file(name) + "\": the extension \"" + lower +
                                  "\" names no format this tool writes (written: " + written + ") (see --help)\n");
    }
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"in.wav"});
}

// --- Outputs past 4 GiB ------------------------------------------------------------------------------

constexpr std::uint64_t fourGiB = std::uint64_t{1} << 32;

// The bytes before the audio in a stereo float file of the format as
// libsndfile writes it, measured on a file of 1000 frames.
std::uint64_t headerBytesOf(const TempDir& dir, int format) {
    const std::string path = dir.file("measure");
    RawSoundFile::writeFloat(path, format, 2, 48000, std::vector<float>(2000, 0.25f));
    const std::uint64_t bytes = fs::file_size(path) - 1000 * 8;
    fs::remove(path);
    return bytes;
}

// WAV's RIFF chunk and AIFF's FORM chunk give the size of the file less
// their first 8 bytes in 32 bits; FLAC's STREAMINFO counts frames in 36.
// A WAV file that may not fit is written as RF64, the others are refused.
TEST(RenderOutputTest, TheLengthOfARenderChoosesRf64OrIsRefusedWhereTheHeaderCannotCountIt) {
    TempDir dir;
    const int wav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const int aiff = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    const int rf64 = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    const std::uint64_t wavHeld = (fourGiB - 1 + 8 - headerBytesOf(dir, wav)) / 8;
    const std::uint64_t aiffHeld = (fourGiB - 1 + 8 - headerBytesOf(dir, aiff)) / 8;
    const std::uint64_t flacHeld = (std::uint64_t{1} << 36) - 1;
    // A stereo float render crosses 4 GiB a little before 2^29 frames (3 h 6 min at 48 kHz).
    EXPECT_LT(wavHeld, std::uint64_t{1} << 29);
    EXPECT_GT(wavHeld, (std::uint64_t{1} << 29) - 64);
    const std::uint64_t threeAndAHalfHours = 604800011; // at 48 kHz, with the latency

    const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    const struct {
        int format;
        std::optional<std::uint64_t> frames;
        int written; // 0: refused
    } cases[] = {
        {wav, 1000, wav},
        {wav, wavHeld, wav},
        {wav, wavHeld + 1, rf64},
        {wav, threeAndAHalfHours, rf64},
        {wav, std::nullopt, rf64},
        {aiff, aiffHeld, aiff},
        {aiff, aiffHeld + 1, 0},
        {aiff, threeAndAHalfHours, 0},
        {aiff, std::nullopt, aiff}, // refused while written, once past aiffHeld
        {flac, flacHeld, flac},
        {flac, flacHeld + 1, 0},
        {SF_FORMAT_AU | SF_FORMAT_FLOAT, none, SF_FORMAT_AU | SF_FORMAT_FLOAT},
        {SF_FORMAT_CAF | SF_FORMAT_FLOAT, none, SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        {SF_FORMAT_W64 | SF_FORMAT_FLOAT, none, SF_FORMAT_W64 | SF_FORMAT_FLOAT},
        {rf64, none, rf64},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, none, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    EXPECT_EQ(OutputFormat::maxFrames(wav, 2), wavHeld);
    EXPECT_EQ(OutputFormat::maxFrames(aiff, 2), aiffHeld);
    EXPECT_EQ(OutputFormat::maxFrames(flac, 2), flacHeld);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " for " + (c.frames ? std::to_string(*c.frames) : "unknown") + " frames");
        if (c.written != 0) {
            EXPECT_EQ(OutputFormat::forLength("out", c.format, 2, c.frames), c.written);
            continue;
        }
        try {
            OutputFormat::forLength("out", c.format, 2, c.frames);
            ADD_FAILURE() << "not refused";
        } catch (const quorvex::tools::RenderError& error) {
            const std::uint64_t held = c.format == aiff ? aiffHeld : flacHeld;
            EXPECT_EQ(std::string(error.what()), "output file \"out\": the audio is " + std::to_string(*c.frames) +
                                                     " frames long, more than the " + std::to_string(held) + " " +
                                                     (c.format == aiff ? "AIFF" : "FLAC") +
                                                     " can hold (WAV can, written as RF64)");
        }
    }
}

// The same decision in the writer, which every output goes through: a WAV
// file announced too long for WAV is laid out as RF64 (a JUNK chunk keeps the
// place of the 64-bit sizes; libsndfile leaves it a plain WAV file when it
// stays small), and an AIFF file is refused before its temporary file exists.
TEST(RenderOutputTest, TheWriterLaysOutAWavFileAsRf64OrRefusesAnAiffFileThatMayPass4GiB) {
    TempDir dir;
    const AudioBuffer chunk = ramp(2, 100, 48000.0);
    const std::uint64_t threeAndAHalfHours = 604800011;
    for (const std::uint64_t announced : {std::uint64_t{100}, threeAndAHalfHours}) {
        SCOPED_TRACE(announced);
        AudioFileWriter writer(dir.file("out.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000.0, announced);
        writer.write(chunk, 100);
        writer.finish();
        const std::string bytes = readText(dir.file("out.wav"));
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(12, 4), announced == 100 ? "fmt " : "JUNK");
        const AudioBuffer back = AudioFile::read(dir.file("out.wav"));
        EXPECT_EQ(back.samples(0), chunk.samples(0));
        EXPECT_EQ(back.samples(1), chunk.samples(1));
    }

    writeText(dir.file("out.aiff"), "old");
    EXPECT_THROW(AudioFileWriter(dir.file("out.aiff"), SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 48000.0, threeAndAHalfHours),
                 quorvex::tools::RenderError);
    EXPECT_EQ(readText(dir.file("out.aiff")), "old");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.wav", "out.aiff"}));
}

// A small WAV output is a plain WAV file: byte for byte what libsndfile
// itself writes for those samples (but the PEAK chunk's time stamp).
TEST(RenderOutputTest, ASmallWavOutputIsAPlainWavFile) {
    TempDir dir;
    const AudioBuffer input = ramp(2, 3000, 44100.0);
    AudioFile::writeFloatWav(dir.file("in.wav"), input);
    const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
    std::vector<float> interleaved;
    for (std::size_t n = 0; n < input.frameCount(); ++n)
        for (std::size_t c = 0; c < 2; ++c) interleaved.push_back(input.channel(c)[n]);
    RawSoundFile::writeFloat(dir.file("reference.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, interleaved);

    const auto withoutTimeStamp = [](std::string bytes) {
        const std::size_t peak = bytes.find("PEAK");
        if (peak != std::string::npos && peak + 16 <= bytes.size()) bytes.replace(peak + 12, 4, 4, '\0');
        return bytes;
    };
    const std::string written = readText(dir.file("out.wav"));
    EXPECT_EQ(written.substr(12, 4), "fmt ");
    EXPECT_TRUE(withoutTimeStamp(written) == withoutTimeStamp(readText(dir.file("reference.wav"))))
        << written.size() << " bytes";
}

// A mono 16-bit WAV file whose header announces `frames` frames of silence,
// the file lengthened to hold them without writing them (sparse: it takes
// no room on the disk).
void writeLongSilence(const std::string& path, std::uint64_t frames) {
    RawSoundFile::writeShort(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, {});
    std::string bytes = readText(path);
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const auto putSize = [&](std::size_t at, std::uint64_t size) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    const std::uint64_t audioBytes = frames * 2;
    putSize(data + 4, audioBytes);
    putSize(4, data + 8 + audioBytes - 8);
    writeText(path, bytes.substr(0, data + 8));
    fs::resize_file(path, data + 8 + audioBytes);
}

// The program takes the length from the input's header: 3.5 hours at 48 kHz
// cannot be AIFF, which is said before the plug-in is loaded (the bundle
// here does not exist); the user's file stays.
TEST(RenderOutputTest, AnInputTooLongForAnAiffOutputIsRefusedBeforeRendering) {
    TempDir dir;
    const std::uint64_t frames = 604800000;
    writeLongSilence(dir.file("long.wav"), frames);
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(dir.file("long.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        ASSERT_EQ(info.frames, static_cast<sf_count_t>(frames));
    }
    writeText(dir.file("out.aiff"), "old");
    const std::uint64_t held = (fourGiB - 1 + 8 - headerBytesOf(dir, SF_FORMAT_AIFF | SF_FORMAT_FLOAT)) / 8;
    const Outcome run = render({"--plugin", dir.file("none.vst3"), dir.file("long.wav"), dir.file("out.aiff")});
    EXPECT_EQ(run.status, RenderCommand::exitFailure);
    EXPECT_EQ(run.errors, "quorvex-render: output file \"" + dir.file("out.aiff") + "\": the audio is " +
                              std::to_string(frames) + " frames long, more than the " + std::to_string(held) +
                              " AIFF can hold (WAV can, written as RF64)\n");
    EXPECT_EQ(readText(dir.file("out.aiff")), "old");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"long.wav", "out.aiff"}));
}

// A WAV stream whose length was not known when it was written (its sizes all
// ones) comes through a pipe: the WAV output is laid out to grow into RF64,
// the AIFF output is written (refused only if it passes 4 GiB), and both
// hold the input.
TEST(RenderOutputTest, AnInputOfUnknownLengthThroughAPipeIsWrittenWhole) {
    TempDir dir;
    const AudioBuffer input = ramp(2, 1000, 48000.0);
    AudioFile::writeFloatWav(dir.file("in.wav"), input);
    std::string stream = readText(dir.file("in.wav"));
    stream.replace(4, 4, 4, '\xFF');
    stream.replace(stream.find("data") + 4, 4, 4, '\xFF');
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    for (const char* name : {"out.wav", "out.aiff"}) {
        SCOPED_TRACE(name);
        std::thread feeder([&] { writeText(dir.file("pipe"), stream); });
        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("pipe"), dir.file(name)});
        feeder.join();
        ASSERT_EQ(run.status, RenderCommand::exitOk) << run.errors;
        const AudioBuffer output = AudioFile::read(dir.file(name));
        EXPECT_EQ(output.samples(0), input.samples(0));
        EXPECT_EQ(output.samples(1), input.samples(1));
    }
    EXPECT_EQ(readText(dir.file("out.wav")).substr(12, 4), "JUNK");
}

// --- The plot's name -------------------------------------------------------------------------------

// A plot is a PNG image: a name that does not end in ".png" (in any case)
// may be a sound file of the user's, and is refused before rendering.
TEST(RenderOutputTest, APlotNotNamedPngIsRefusedAndTheFileThereStays) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), ramp(2, 100, 48000.0));
    for (const char* name : {"song.wav", "song.WAV", "song", "song.png.wav", "song.pn"}) {
        SCOPED_TRACE(name);
        writeText(dir.file(name), "the user's song");
        const Outcome run =
            render({"--plugin", fakeBundle("FakeGain"), "--plot", dir.file(name), dir.file("in.wav"), dir.file("out.wav")});
        EXPECT_EQ(run.status, RenderCommand::exitUsage);
        EXPECT_EQ(run.errors, "quorvex-render: plot \"" + dir.file(name) +
                                  "\": the plot is a PNG image, and its name must end in \".png\" (see --help)\n");
        EXPECT_EQ(readText(dir.file(name)), "the user's song");
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", name}));
        fs::remove(dir.file(name));
    }
    for (const char* name : {"plot.png", "plot.PNG", "plot.Png"}) {
        SCOPED_TRACE(name);
        const Outcome run =
            render({"--plugin", fakeBundle("FakeGain"), "--plot", dir.file(name), dir.file("in.wav"), dir.file("out.wav")});
        EXPECT_EQ(run.status, RenderCommand::exitOk) << run.errors;
        EXPECT_EQ(readText(dir.file(name)).substr(1, 3), "PNG");
    }
}

// A stereo 16-bit WAV file of silence whose header gives `rate`, written
// byte by byte: libsndfile would not write a rate it refuses to read.
void writeWavWithRate(const std::string& path, std::uint32_t rate) {
    const std::uint32_t frames = 100, channels = 2, bytesPerFrame = 2 * channels;
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes += "RIFF";
    put(36 + frames * bytesPerFrame, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(channels, 2);
    put(rate, 4);
    put(rate * bytesPerFrame, 4);
    put(bytesPerFrame, 2);
    put(16, 2);
    bytes += "data";
    put(frames * bytesPerFrame, 4);
    bytes.append(frames * bytesPerFrame, '\0');
    writeText(path, bytes);
}

// An input or a plot name the render cannot use is said in the user's terms
// (not libsndfile's "SF_INFO struct incomplete", not a rule the name keeps),
// before anything is written: the user's file at OUT stays as it was.
TEST(RenderOutputTest, AnInputRateOrPlotNameItCannotUseIsSaidInPlainWords) {
    const std::string rateNotValid = ": its sample rate is not valid (its header gives ";
    const std::string onlyTheExtension = ": the name is only the extension \"";
    const std::string nameIt = "\"; give the plot a name before it, such as \"plot.png\" (see --help)";
    const struct {
        const char* what;
        std::uint32_t inputRate;
        const char* plot; // in the folder; none when null
        std::string message; // after the input's or the plot's path
    } cases[] = {
        {"a WAV header giving 0 Hz", 0, nullptr, rateNotValid + "0 Hz)"},
        {"a WAV header giving a rate past an int", 2147483648u, nullptr, rateNotValid + "2147483648 Hz)"},
        {"a WAV header giving the largest rate it holds", 4294967295u, nullptr, rateNotValid + "4294967295 Hz)"},
        {"a plot named only by the extension", 48000, ".png", onlyTheExtension + ".png" + nameIt},
        {"the same in capitals", 48000, ".PNG", onlyTheExtension + ".PNG" + nameIt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeWavWithRate(dir.file("in.wav"), c.inputRate);
        writeText(dir.file("out.wav"), "the user's song");
        std::vector<std::string> arguments{"--plugin", fakeBundle("FakeGain")};
        if (c.plot != nullptr) arguments.insert(arguments.end(), {"--plot", dir.file(c.plot)});
        arguments.insert(arguments.end(), {dir.file("in.wav"), dir.file("out.wav")});
        const Outcome run = render(arguments);
        // A plot's name is the command line's; an input's header is the file's.
        EXPECT_EQ(run.status, c.plot != nullptr ? RenderCommand::exitUsage : RenderCommand::exitFailure);
        const std::string subject =
            c.plot != nullptr ? "plot \"" + dir.file(c.plot) : "input file \"" + dir.file("in.wav");
        EXPECT_EQ(run.errors, "quorvex-render: " + subject + "\"" + c.message + "\n");
        EXPECT_EQ(readText(dir.file("out.wav")), "the user's song");
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", "out.wav"}));
    }
}

// --- A full disk and a file-size limit ---------------------------------------------------------------

// Noise, so that no encoder makes it small.
AudioBuffer noise(std::size_t frames, double rate) {
    AudioBuffer buffer(2, frames, rate);
    std::uint32_t state = 0x2545F491u;
    for (std::size_t c = 0; c < 2; ++c)
        for (float& sample : buffer.samples(c)) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            sample = static_cast<float>(state) / 8589934592.0f - 0.25f;
        }
    return buffer;
}

// What a child reports of one write into the folder: the exit status, the
// messages, the names in the folder and the texts of the user's files there
// (each followed by a '\x1e').
struct FolderAfterWrite {
    int status = -1;
    std::string errors, names, out;
};

std::string describeFolder(int status, const std::string& errors, const fs::path& folder,
                           const std::vector<std::string>& kept) {
    std::string names, texts;
    for (const std::string& name : namesIn(folder)) names += (names.empty() ? "" : " ") + name;
    for (const std::string& name : kept) texts += readText((folder / name).string()) + '\x1e';
    return std::to_string(status) + '\x1f' + errors + '\x1f' + names + '\x1f' + texts;
}

FolderAfterWrite parseFolder(const std::string& report) {
    FolderAfterWrite result;
    const std::size_t a = report.find('\x1f'), b = report.find('\x1f', a + 1), c = report.find('\x1f', b + 1);
    if (c == std::string::npos) return result;
    result.status = std::stoi(report.substr(0, a));
    result.errors = report.substr(a + 1, b - a - 1);
    result.names = report.substr(b + 1, c - b - 1);
    result.out = report.substr(c + 1);
    return result;
}

// Each row writes into a folder where the output does not fit (a disk that
// fills, or a file-size limit): the command fails with one line that says
// so, the user's files at OUT (and at the plot) stay as they were, and no
// temporary file is left. `prepare` runs in the child before the command:
// it makes the folder small and returns false where it cannot.
void checkWritesThatDoNotFit(const std::function<bool(const fs::path& folder)>& prepare, const std::string& reason) {
    TempDir dir;
    AudioFile::writeFloatWav(dir.file("in.wav"), noise(88200, 44100.0));
    AudioFile::writeFloatWav(dir.file("short.wav"), noise(100, 44100.0));
    const fs::path folder = dir.path() / "small";
    fs::create_directory(folder);

    struct Row {
        std::string what;
        std::vector<std::string> kept; // the user's files in the folder, holding "old" before
        std::function<std::pair<int, std::string>(const fs::path& folder)> command;
        std::string endsWith; // the message's end, after the reason; empty: "; nothing was written"
    };
    std::vector<Row> rows;
    for (const std::string extension : {"wav", "aiff", "au", "caf", "w64", "rf64", "flac", "ogg", "mp3"}) {
        if (extension == "mp3" && OutputFormat::knownExtensions().find("mp3") == std::string::npos) continue;
        rows.push_back({"render to ." + extension, {"out." + extension}, [&dir, extension](const fs::path& into) {
                            const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file("in.wav"),
                                                        (into / ("out." + extension)).string()});
                            return std::make_pair(run.status, run.errors);
                        }, ""});
    }
    for (const std::string extension : {"wav", "flac"}) {
        rows.push_back({"test signal to ." + extension, {"ts." + extension}, [extension](const fs::path& into) {
                            CapturedFile out, errors;
                            const int status = TestSignalCommand::run(
                                {"--seconds", "2", (into / ("ts." + extension)).string()}, out.get(), errors.get());
                            return std::make_pair(status, errors.text());
                        }, ""});
    }
    // The audio fits; the plot does not. The two are one result: the
    // user's old output and old plot both stay, and the message says so.
    rows.push_back({"a plot that does not fit",
                    {"fits.wav", "plot.png"},
                    [&dir](const fs::path& into) {
                        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), "--plot",
                                                    (into / "plot.png").string(), dir.file("short.wav"),
                                                    (into / "fits.wav").string()});
                        return std::make_pair(run.status, run.errors);
                    },
                    "; neither the plot nor the output file \"" + (folder / "fits.wav").string() + "\" was written"});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const quorvex::tools::test::ChildRun child = runInChild([&] {
            if (!prepare(folder)) return std::string("unprepared");
            OutputFile::removeTemporariesOnSignals();
            for (const std::string& name : row.kept) writeText((folder / name).string(), "old");
            const std::pair<int, std::string> result = row.command(folder);
            return describeFolder(result.first, result.second, folder, row.kept);
        });
        if (child.report == "unprepared") GTEST_SKIP() << "a small folder cannot be made here";
        ASSERT_TRUE(WIFEXITED(child.waitStatus) && WEXITSTATUS(child.waitStatus) == 0) << child.waitStatus;
        const FolderAfterWrite after = parseFolder(child.report);
        EXPECT_EQ(after.status, RenderCommand::exitFailure) << after.errors;
        EXPECT_EQ(std::count(after.errors.begin(), after.errors.end(), '\n'), 1) << after.errors;
        const std::string failed = row.kept.back() == "plot.png" ? "plot" : "output file";
        EXPECT_NE(after.errors.find(": cannot write " + failed + " \"" + (folder / row.kept.back()).string() + "\": "),
                  std::string::npos)
            << after.errors;
        EXPECT_NE(after.errors.find(reason), std::string::npos) << after.errors;
        const std::string ending = (row.endsWith.empty() ? "; nothing was written" : row.endsWith) + "\n";
        EXPECT_TRUE(after.errors.ends_with(ending)) << after.errors;
        std::string allOld;
        for (std::size_t i = 0; i < row.kept.size(); ++i) allOld += "old\x1e";
        EXPECT_TRUE(after.out == allOld) << "a file of the user's was replaced (" << after.out.size() << " bytes)";
        std::string names;
        for (const std::string& name : std::set<std::string>(row.kept.begin(), row.kept.end()))
            names += (names.empty() ? "" : " ") + name;
        EXPECT_EQ(after.names, names) << "a temporary file was left";
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
}

// A small file system mounted in a mount namespace of the child's own, so
// nothing of it outlives the child.
TEST(RenderOutputTest, OutputsThatDoNotFitOnTheDiskLeaveTheUsersFiles) {
    checkWritesThatDoNotFit(
        [](const fs::path& folder) {
            return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount("quorvex-test", folder.c_str(), "tmpfs", 0, "size=16k") == 0;
        },
        "the disk is full");
}

// A file-size limit (ulimit -f) fails the write as a full disk does; the
// programs ignore its signal, SIGXFSZ, which would end them without a word.
TEST(RenderOutputTest, OutputsOverTheFileSizeLimitLeaveTheUsersFiles) {
    checkWritesThatDoNotFit(
        [](const fs::path&) {
            const rlimit limit{16 * 1024, 16 * 1024};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        "the limit on file sizes (ulimit -f)");
}

// --- Input that holds less than it says ------------------------------------------------------------

TEST(RenderOutputTest, ACutShortOrEmptyInputIsRenderedWithAWarning) {
    TempDir dir;
    // 1000 stereo float frames whose file is cut inside the data chunk: the
    // header announces 8000 bytes of audio; 4000 - 80 bytes of data remain.
    AudioFile::writeFloatWav(dir.file("cut.wav"), ramp(2, 1000, 48000.0));
    const std::uintmax_t headerBytes = fs::file_size(dir.file("cut.wav")) - 8000;
    fs::resize_file(dir.file("cut.wav"), headerBytes + 4000);
    RawSoundFile::writeFloat(dir.file("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, {});
    std::vector<short> pcm(600);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<short>(i * 50);
    RawSoundFile::writeShort(dir.file("cut.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 48000, pcm);
    fs::resize_file(dir.file("cut.aiff"), fs::file_size(dir.file("cut.aiff")) - 200);

    const struct {
        const char* name;
        std::string warning;
        std::size_t framesOut;
    } cases[] = {
        {"cut.wav", "is cut short (its audio data chunk announces 8000 bytes, the file holds 4000)", 500},
        {"cut.aiff", "is cut short (its audio data chunk announces 1208 bytes, the file holds 1008)", 500},
        {"empty.wav", "holds no audio frames", 0},
    };
    for (const auto& c : cases) {
        const Outcome run = render({"--plugin", fakeBundle("FakeGain"), dir.file(c.name), dir.file("out.wav")});
        EXPECT_EQ(run.status, RenderCommand::exitOk) << run.errors;
        EXPECT_EQ(run.errors.rfind("quorvex-render: warning: input file \"" + dir.file(c.name) + "\" " + c.warning, 0), 0u)
            << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(AudioFile::read(dir.file("out.wav")).frameCount(), c.framesOut) << c.name;
    }
}

} // namespace
