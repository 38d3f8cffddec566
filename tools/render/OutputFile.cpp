#include "tools/render/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

constexpr int maxNameAttempts = 100;
constexpr std::size_t maxStemBytes = 200;

// The temporary files a signal handler removes: fixed storage, as a handler
// may touch nothing else. Only the main thread writes it.
constexpr int signalSlots = 4;
constexpr std::size_t signalPathBytes = 4096;
char signalPaths[signalSlots][signalPathBytes];
volatile std::sig_atomic_t signalSlotUsed[signalSlots];

extern "C" void removeTemporariesAndDie(int signalNumber) {
    for (int i = 0; i < signalSlots; ++i)
        if (signalSlotUsed[i] != 0) ::unlink(signalPaths[i]);
    // The handler was installed to run once: the signal now ends the process as it would have.
    ::raise(signalNumber);
}

int listForSignals(const std::string& path) {
    if (path.size() >= signalPathBytes) return -1;
    for (int i = 0; i < signalSlots; ++i) {
        if (signalSlotUsed[i] != 0) continue;
        std::memcpy(signalPaths[i], path.c_str(), path.size() + 1);
        signalSlotUsed[i] = 1;
        return i;
    }
    return -1;
}

void unlistForSignals(int& slot) {
    if (slot >= 0) signalSlotUsed[slot] = 0;
    slot = -1;
}

std::string randomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(letters) - 2);
    std::string suffix(8, 'x');
    for (char& letter : suffix) letter = letters[pick(source)];
    return suffix;
}

} // namespace

OutputFile::OutputFile(const std::string& path, const std::string& fileRole) : target(path), role(fileRole) {
    const std::filesystem::path name(path);
    const std::string leaf = name.filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") fail("names a folder, not a file");

    struct stat existing {};
    const bool replacing = checkTarget(existing);

    std::filesystem::path folder = name.parent_path();
    if (folder.empty()) folder = ".";
    // A replaced file keeps its permissions; a new one gets the usual ones under the umask.
    const mode_t mode = replacing ? S_IRUSR | S_IWUSR : S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    // The temporary name need only be unique: a long name is shortened so
    // that the suffix still fits the file system's limit.
    const std::string stem = leaf.substr(0, maxStemBytes);
    for (int attempt = 0; fd < 0; ++attempt) {
        const std::string candidate = (folder / (stem + "." + randomSuffix() + ".partial")).string();
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            temporary = candidate;
            slot = listForSignals(temporary);
        } else if (errno != EEXIST || attempt + 1 >= maxNameAttempts) {
            cannotWrite(std::strerror(errno));
        }
    }
    if (replacing) {
        if (::fchmod(fd, existing.st_mode & 0777) != 0) {
            const int error = errno;
            discard();
            cannotWrite(std::strerror(error));
        }
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            // The owner and group stay where the user may keep them (root,
            // or a group of the user's); elsewhere the new file is the user's.
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) errno = 0;
        }
    }
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::checkTarget(struct ::stat& status) const {
    if (::lstat(target.c_str(), &status) != 0) {
        if (errno == ENOENT) return false;
        cannotWrite(std::strerror(errno));
    }
    if (S_ISLNK(status.st_mode))
        fail("is a symbolic link, which is not followed (name the file it points to, to replace that)");
    if (S_ISDIR(status.st_mode)) fail("is a folder");
    if (!S_ISREG(status.st_mode)) fail("is a device or other special file, not a regular file");
    // Root may write any file; a file without a write permission is still read-only to the user.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
        fail("is read-only");
    return true;
}

void OutputFile::fail(const std::string& what) const {
    throw RenderError(role + " \"" + target + "\" " + what + "; nothing was written");
}

void OutputFile::cannotWrite(const std::string& reason) const {
    throw RenderError("cannot write " + role + " \"" + target + "\": " + reason);
}

void OutputFile::commit() {
    if (fd < 0) cannotWrite("already finished");
    if (::fsync(fd) != 0) cannotWrite(std::strerror(errno));
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0) cannotWrite(std::strerror(errno));
    // Whatever took the path's place while the file was being written is checked as well.
    struct stat existing {};
    checkTarget(existing);
    // Off the list first: a signal after the rename must not remove the finished file.
    unlistForSignals(slot);
    if (::rename(temporary.c_str(), target.c_str()) != 0) cannotWrite(std::strerror(errno));
    temporary.clear();
}

void OutputFile::discard() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
    unlistForSignals(slot);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
}

void OutputFile::removeTemporariesOnSignals() {
    struct sigaction action {};
    action.sa_handler = &removeTemporariesAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal the caller's shell ignores (nohup, a background job) stays ignored.
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace quorvex::tools
