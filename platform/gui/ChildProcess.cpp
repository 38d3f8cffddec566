/*
 * Starts helper programs with posix_spawnp and collects their exit status, or hands every run and
 * start call to a replaceable launcher. Children started without waiting, or terminated while
 * still running, go into a process-wide pending list that is reaped without blocking at the start
 * of the next run, start or startReading. Children from startReading lead their own process group
 * so terminate can signal the whole group; the caller then polls them with hasEnded or ends them
 * with endProcess.
 */
#include "platform/gui/ChildProcess.h"

#include <algorithm>
#include <cerrno>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace VSTGUI {

namespace {

ChildProcess::Launcher& launcher() {
    static ChildProcess::Launcher l;
    return l;
}

// Children started without waiting, reaped once they have ended.
std::vector<pid_t>& pending() {
    static std::vector<pid_t> pids;
    return pids;
}

// waitpid with WNOHANG returns 0 while the child runs; any other result, an ended child or an
// error, drops the pid from the list.
void reapFinished() {
    std::erase_if(pending(), [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

// The pointers point into args, which must outlive the returned vector; the final null ends the
// argument list for exec.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Spawns with stdin from /dev/null and, when `outFd` >= 0, stdout into it.
// With `ownGroup` the child leads a process group of its own and starts with
// the default handling of the signals that end it, whatever the host set.
pid_t spawn(const std::vector<std::string>& args, int outFd, bool ownGroup = false) {
    if (args.empty() || args[0].empty())
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGPIPE);
        // A group id of 0 makes the child's pid its group id, which the kill(-pid) in terminate
        // relies on.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    std::vector<char*> argv = argvOf(args);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int realRun(const std::vector<std::string>& args, std::string* output) {
    int fds[2] = {-1, -1};
    // With no output wanted both descriptors stay -1, so spawn redirects nothing. O_CLOEXEC keeps
    // both pipe ends out of the child, except the write end duplicated onto its standard output.
    if (output != nullptr && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = spawn(args, fds[1]);
    // The parent's write end is closed at once so that read sees end of file once the child's copy
    // is gone.
    if (fds[1] >= 0)
        close(fds[1]);
    if (pid < 0) {
        if (fds[0] >= 0)
            close(fds[0]);
        return -1;
    }
    if (output != nullptr) {
        output->clear();
        char buffer[4096];
        // Reads until end of file or an error other than an interrupted call.
        for (;;) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                output->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        close(fds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child ended by a signal gives -1, the same as one that could not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int ChildProcess::run(const std::vector<std::string>& argv, std::string* output) {
    // The launcher gets wait true here and false from start.
    if (launcher())
        return launcher()(argv, output, true);
    reapFinished();
    return realRun(argv, output);
}

bool ChildProcess::start(const std::vector<std::string>& argv) {
    // A launcher result of 0 counts as started.
    if (launcher())
        return launcher()(argv, nullptr, false) == 0;
    reapFinished();
    const pid_t pid = spawn(argv, -1);
    if (pid < 0)
        return false;
    pending().push_back(pid);
    return true;
}

pid_t ChildProcess::startReading(const std::vector<std::string>& argv, int* outputFd) {
    if (outputFd == nullptr)
        return -1;
    reapFinished();
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = spawn(argv, fds[1], true);
    close(fds[1]);
    // A child that started but whose pipe cannot be made non-blocking is terminated, so a failure
    // leaves no running child behind.
    if (pid < 0 || fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK) != 0) {
        close(fds[0]);
        if (pid > 0)
            terminate(pid);
        return -1;
    }
    *outputFd = fds[0];
    return pid;
}

int ChildProcess::endProcess(pid_t pid, int milliseconds) {
    if (pid <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Polls once per millisecond; with 0 milliseconds the child is still checked once before it is
    // terminated.
    for (;;) {
        int status = -1;
        if (hasEnded(pid, &status))
            return status;
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    terminate(pid);
    return -1;
}

bool ChildProcess::hasEnded(pid_t pid, int* status) {
    int raw = 0;
    pid_t done = 0;
    do
        done = waitpid(pid, &raw, WNOHANG);
    while (done < 0 && errno == EINTR);
    // While the child runs, false is returned and *status is left untouched.
    if (done == 0)
        return false;
    // Not our child (any more) counts as ended.
    *status = done == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

void ChildProcess::terminate(pid_t pid) {
    if (pid <= 0)
        return;
    // The negative pid addresses the process group the child leads, so the programs it started get
    // SIGTERM too.
    kill(-pid, SIGTERM);
    int status = 0;
    // A child that has not exited yet is left for reapFinished to collect.
    if (waitpid(pid, &status, WNOHANG) == 0)
        pending().push_back(pid);
}

void ChildProcess::setLauncher(Launcher l) { launcher() = std::move(l); }

bool ChildProcess::hasLauncher() { return static_cast<bool>(launcher()); }

} // namespace VSTGUI
