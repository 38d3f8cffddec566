#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace VSTGUI {

// Runs helper programs (file dialogs, the browser opener) without a shell:
// argv[0] is looked up on PATH and every argument reaches the program as
// given. Tests replace the launcher to see what would run. Main thread.
class ChildProcess {
public:
    // Runs the program and waits for it; its standard output goes to
    // *output when given. The exit status, or -1 when it could not start.
    static int run(const std::vector<std::string>& argv, std::string* output = nullptr);
    // Starts the program without waiting (it is reaped on a later call).
    // False when it could not start.
    static bool start(const std::vector<std::string>& argv);
    // Starts the program in a process group of its own (so that ending it
    // by its pid ends whatever it started) with its standard output in a
    // non-blocking pipe, whose reading end goes to *outputFd. The pid, or -1
    // when it could not start. The caller ends and reaps it (endProcess).
    static pid_t startReading(const std::vector<std::string>& argv, int* outputFd);
    // Waits at most `milliseconds` for a child started by startReading to
    // end: its exit status, or -1 when it ended otherwise or is still
    // running (then it is ended by its pid and reaped on a later call).
    static int endProcess(pid_t pid, int milliseconds);
    // Never waits: whether a child started by startReading has ended (then
    // reaped, *status its exit status, or -1 when it ended otherwise or is
    // not our child).
    static bool hasEnded(pid_t pid, int* status);
    // Ends a child started by startReading by its pid at once (its process
    // group, SIGTERM); it is reaped now or on a later call.
    static void terminate(pid_t pid);

    // A replacement for both calls: (argv, output or null, wait) -> exit status or -1.
    using Launcher = std::function<int(const std::vector<std::string>& argv, std::string* output, bool wait)>;
    // An empty launcher restores the real one.
    static void setLauncher(Launcher launcher);
    // True while a test's launcher replaces the real one.
    static bool hasLauncher();
};

} // namespace VSTGUI
