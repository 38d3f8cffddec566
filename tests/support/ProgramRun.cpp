/*
 * Starts a program with posix_spawn, its standard output and error output each redirected into a
 * pipe, reads both pipes together until each reaches end of file, then reaps the child to turn its
 * end into a status. The local Pipe closes whatever ends are still open when it leaves scope, so
 * every early return releases them.
 */
#include "tests/support/ProgramRun.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    // A failed pipe() leaves both ends at -1, which of() checks through read.
    Pipe() {
        int ends[2];
        if (::pipe(ends) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

} // namespace

ProgramRun ProgramRun::of(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder) {
    ProgramRun run;
    Pipe out, err;
    if (out.read < 0 || err.read < 0) {
        run.errors = "no pipe: " + std::string(std::strerror(errno));
        return run;
    }
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv needs non-const char pointers; they stay valid because words outlives the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out.read);
    posix_spawn_file_actions_addclose(&actions, err.read);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // posix_spawn reports failure as its return value rather than in errno, and takes argv[0] as a
    // path with no search of PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the write ends must close here, or the reads below would never see
    // end of file while this process still held a write end.
    out.closeWrite();
    err.closeWrite();
    if (spawned != 0) {
        run.errors = "cannot start " + words[0] + ": " + std::strerror(spawned);
        return run;
    }

    // Both streams at once, so that a program that fills one while the other is read never waits.
    pollfd streams[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* texts[2] = {&run.output, &run.errors};
    for (int open = 2; open > 0;) {
        if (::poll(streams, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A stream at end of file gets fd -1, which poll then ignores.
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(streams[i].fd, buffer, sizeof(buffer));
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                streams[i].fd = -1;
                --open;
            }
        }
    }
    int waitStatus = 0;
    // A failed wait other than an interruption leaves status at -1, with both streams already
    // caught.
    while (::waitpid(pid, &waitStatus, 0) < 0)
        if (errno != EINTR) return run;
    // A program killed by SIGTERM (15) gives 143.
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    return run;
}
