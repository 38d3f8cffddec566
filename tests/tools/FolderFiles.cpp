/*
 * Reads and writes whole files as raw bytes, lists one level of a folder, and runs test code in a
 * forked child whose returned string comes back through a pipe. Inside that child, root rights can
 * be dropped. CurrentFolder changes the working directory and restores the old one on destruction,
 * ignoring any failure there.
 */
#include "tests/tools/FolderFiles.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvex::tools::test {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool becomeAnotherUser() {
    if (::geteuid() != 0) return true;
    constexpr uid_t nobody = 65534;
    // Supplementary groups are cleared and the group is set before the user, because after setuid
    // to 65534 the process may no longer change either.
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

ChildRun runInChild(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("cannot make a pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        ::close(channel[0]);
        // The child leaves through _exit after writing its report, so it never returns into the
        // test framework or runs exit handlers.
        const std::string report = body();
        std::size_t done = 0;
        while (done < report.size()) {
            const ssize_t written = ::write(channel[1], report.data() + done, report.size() - done);
            // A failed write ends the child with status 3 and a short report.
            if (written <= 0) ::_exit(3);
            done += static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    ChildRun run;
    char buffer[4096];
    // Reads until end of file, which arrives once the child exits; the parent closed its own write
    // end above, otherwise read would block.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof(buffer))) != 0;) {
        if (got < 0) break;
        run.report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, &run.waitStatus, 0);
    return run;
}

CurrentFolder::CurrentFolder(const std::filesystem::path& folder) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

} // namespace quorvex::tools::test
