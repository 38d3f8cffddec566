#include "tools/render/OutputFile.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "tools/render/PluginStage.h"
#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

constexpr int maxNameAttempts = 100;
constexpr std::size_t maxStemBytes = 200;

// The temporary files a signal handler removes: fixed storage, as a handler
// may touch nothing else. Only the main thread writes it, with the signals
// held (SignalsHeld), so a handler never sees half an entry.
constexpr int signalSlots = 4;
constexpr std::size_t signalPathBytes = 4096;
char signalPaths[signalSlots][signalPathBytes];
volatile std::sig_atomic_t signalSlotUsed[signalSlots];

// What each signal did before the handler was installed: the handler hands
// the signal on to it (the default ends the process; a sanitizer's handler
// reports first).
struct sigaction previousActions[_NSIG];

// Catchable signals whose default action ends the process. SIGXFSZ is not
// among them: it is ignored, so that a file-size limit fails the write.
constexpr int fixedEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                      SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                      SIGSTKFLT, SIGIO, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGSYS};

template <typename Visit>
void forEachEndingSignal(Visit visit) {
    for (int signalNumber : fixedEndingSignals) visit(signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) visit(signalNumber);
}

// A stack of its own for the handler, so that a stack overflow still removes the files.
alignas(16) char handlerStack[64 * 1024];

extern "C" void removeTemporariesAndDie(int signalNumber, siginfo_t* info, void*) {
    const int savedErrno = errno;
    for (int i = 0; i < signalSlots; ++i)
        if (signalSlotUsed[i] != 0) ::unlink(signalPaths[i]);
    PluginStage::reportCrash(signalNumber, info);
    // The signal goes on to what it did before: a fault the processor
    // raised happens again when this handler returns; any other signal is
    // raised again, held until this handler returns.
    ::sigaction(signalNumber, &previousActions[signalNumber], nullptr);
    const bool fault = info != nullptr && info->si_code > 0 &&
                       (signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL ||
                        signalNumber == SIGFPE);
    if (!fault) ::raise(signalNumber);
    errno = savedErrno;
}

// Holds the ending signals while the table and the files it names change
// together, so that no temporary file exists unlisted.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &saved);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved{};
};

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

// What a failed file operation means to the user; the system's own text
// where it says it well.
std::string reasonFor(int error) {
    switch (error) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file would pass the limit on file sizes (ulimit -f)";
    default: return std::strerror(error);
    }
}

// The folder a path's file is in, as the file system takes it.
std::string folderPathOf(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// The same as messages name it.
std::string folderNameOf(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "the current folder" : "the folder " + inQuotes(parent);
}

// A folder that refuses a new file, in the user's terms: the folder is
// what refuses, not the file (which may not exist yet).
std::string folderRefusal(const std::string& path, int error) {
    const std::string folder = folderNameOf(path);
    switch (error) {
    case EACCES:
    case EPERM: return folder + " does not let this user write in it";
    case EROFS: return folder + " is on a read-only file system";
    case ENOENT: return folder + " does not exist";
    default: return reasonFor(error);
    }
}

// Whether an id as this process sees it (a file's owner or group) is one its
// user namespace maps, by the ranges of /proc/self/uid_map or gid_map
// ("inside outside count" lines). An id the namespace does not map is shown
// as the overflow id (65534), which no range holds unless the namespace maps
// that id too. Without the file every id is taken as mapped, as it is in the
// first namespace.
bool mappedHere(const char* mapFile, unsigned long long id) {
    std::ifstream map(mapFile);
    if (!map) return true;
    unsigned long long inside = 0, outside = 0, count = 0;
    while (map >> inside >> outside >> count)
        if (id >= inside && id - inside < count) return true;
    return false;
}

// Whether the process may replace this file of another user in a sticky
// folder: CAP_FOWNER (root, unless it gave the capability up), which the
// kernel honours only for a file whose owner and group the process's user
// namespace maps (root in a rootless container is not root to the files of
// users its namespace leaves out).
bool mayReplaceOthersFile(const struct stat& file) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
    const bool owners = ::syscall(SYS_capget, &header, sets) == 0
                            ? (sets[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0
                            : ::geteuid() == 0;
    return owners && mappedHere("/proc/self/uid_map", file.st_uid) && mappedHere("/proc/self/gid_map", file.st_gid);
}

// Whether the rename over `file`, in `folder`, is refused because the folder
// is sticky (like /tmp): there only the file's owner, the folder's owner or a
// privileged user may replace a file, whatever its permissions say.
bool stickyFolderKeeps(const std::string& folder, const struct stat& file) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_ISVTX) == 0) return false;
    const uid_t user = ::geteuid();
    return file.st_uid != user && status.st_uid != user && !mayReplaceOthersFile(file);
}

// Flushes the folder's entries to disk, so that a rename in it outlives a
// crash of the system; 0, or the error. A folder the user may not read
// cannot be opened for it, and a file system without the call has nothing
// to flush: neither is a failure.
int syncFolderOf(const std::string& path) noexcept {
    const int folder = ::open(folderPathOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return 0;
    int error = ::fsync(folder) == 0 ? 0 : errno;
    if (error == EINVAL || error == EROFS) error = 0;
    ::close(folder);
    return error;
}

} // namespace

OutputFile::OutputFile(const std::string& path, const std::string& fileRole) : target(path), role(fileRole) {
    struct stat existing {};
    const bool replacing = checkTarget(target, role, existing);

    const std::filesystem::path name(path);
    std::filesystem::path folder = name.parent_path();
    if (folder.empty()) folder = ".";
    // A replaced file keeps its permissions; a new one gets the usual ones under the umask.
    const mode_t mode = replacing ? S_IRUSR | S_IWUSR : S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    // The temporary name need only be unique: a long name is shortened so
    // that the suffix still fits the file system's limit.
    const std::string stem = name.filename().string().substr(0, maxStemBytes);
    for (int attempt = 0; fd < 0; ++attempt) {
        const std::string candidate = (folder / (stem + "." + randomSuffix() + ".partial")).string();
        int error = 0;
        {
            const SignalsHeld held;
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            error = errno;
            if (fd >= 0) {
                temporary = candidate;
                slot = listForSignals(temporary);
            }
        }
        if (fd < 0 && (error != EEXIST || attempt + 1 >= maxNameAttempts))
            cannotWrite(target, role, folderRefusal(target, error));
    }
    if (replacing) {
        if (::fchmod(fd, existing.st_mode & 0777) != 0) {
            const int error = errno;
            discard();
            cannotWrite(error);
        }
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            // The owner and group stay where the user may keep them (root,
            // or a group of the user's); elsewhere the new file is the user's.
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) errno = 0;
        }
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::check(const std::string& path, const std::string& role) {
    struct stat existing {};
    checkTarget(path, role, existing);
}

bool OutputFile::checkTarget(const std::string& path, const std::string& role, struct ::stat& status) {
    const std::string leaf = std::filesystem::path(path).filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") fail(path, role, "names a folder, not a file");
    bool exists = true;
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) cannotWrite(path, role, errno);
        exists = false;
    }
    if (exists) {
        if (S_ISLNK(status.st_mode))
            fail(path, role, "is a symbolic link, which is not followed (name the file it points to, to replace that)");
        if (S_ISDIR(status.st_mode)) fail(path, role, "is a folder");
        if (!S_ISREG(status.st_mode)) fail(path, role, "is a device or other special file, not a regular file");
        // Root may write any file; a file without a write permission is still read-only to the user.
        if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)
            fail(path, role, "is read-only");
    }
    // The temporary file is made in the folder and renamed there: a file
    // the user may write is still not replaced in a folder they may not.
    const std::string folder = folderPathOf(path);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        const int error = errno;
        cannotWrite(path, role, folderRefusal(path, error));
    }
    if (exists && stickyFolderKeeps(folder, status))
        cannotWrite(path, role,
                    "the file is another user's, and " + folderNameOf(path) +
                        " lets only a file's owner replace it (it is sticky, as /tmp is)");
    return exists;
}

void OutputFile::fail(const std::string& path, const std::string& role, const std::string& what) {
    throw RenderError(role + " " + inQuotes(path) + " " + what + "; nothing was written");
}

void OutputFile::cannotWrite(const std::string& path, const std::string& role, const std::string& reason) {
    throw RenderError("cannot write " + role + " " + inQuotes(path) + ": " + reason + "; nothing was written");
}

void OutputFile::cannotWrite(const std::string& path, const std::string& role, int error) {
    cannotWrite(path, role, reasonFor(error));
}

void OutputFile::cannotWrite(int error) const {
    throw RenderError("cannot write " + role + " " + inQuotes(target) + ": " + reasonFor(error) + "; " +
                      nothingWritten());
}

std::string OutputFile::nothingWritten() const {
    if (partner.empty()) return "nothing was written";
    return "neither the " + role + " nor the " + partner + " was written";
}

std::size_t OutputFile::write(const void* data, std::size_t bytes) noexcept {
    if (fd < 0 && writeError == 0) writeError = EBADF;
    if (writeError != 0) return 0;
    const auto* next = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t written = ::write(fd, next + done, bytes - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A regular file that takes nothing has no room left.
            writeError = written < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}

std::string OutputFile::failure() const {
    return "cannot write " + role + " " + inQuotes(target) + ": " + reasonFor(writeError != 0 ? writeError : EIO) +
           "; " + nothingWritten();
}

void OutputFile::complete() {
    if (fd < 0 && !temporary.empty()) return;
    if (fd < 0) cannotWrite(EBADF);
    // A write the library that made the content ignored still fails the file.
    if (writeError != 0) {
        const std::string message = failure();
        discard();
        throw RenderError(message);
    }
    if (::fsync(fd) != 0) cannotWrite(errno);
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0) {
        const int error = errno;
        discard();
        cannotWrite(error);
    }
}

void OutputFile::commit() {
    complete();
    // Whatever took the path's place while the file was being written is checked as well.
    struct stat existing {};
    checkTarget(target, role, existing);
    if (const int error = place(); error != 0) cannotWrite(error);
    if (const int error = syncFolderOf(target); error != 0)
        notDurable(role + " " + inQuotes(target) + " was", target, error, "it");
}

void OutputFile::commitTogether(OutputFile& first, OutputFile& second, const std::function<void()>& betweenRenames) {
    first.complete();
    second.complete();
    struct stat existing {};
    checkTarget(first.target, first.role, existing);
    checkTarget(second.target, second.role, existing);
    // A signal that comes once the first file is in place waits until the
    // second is too, and both renames are on disk: the two are one result,
    // never split by an interrupt.
    const SignalsHeld held;
    if (const int error = first.place(); error != 0) first.cannotWrite(error);
    if (betweenRenames) betweenRenames();
    // Past here the first file is in place, and is not taken back: the user
    // is told which one is.
    if (const int error = second.place(); error != 0)
        throw RenderError("cannot write " + second.role + " " + inQuotes(second.target) + ": " + reasonFor(error) +
                          "; only the " + first.role + " " + inQuotes(first.target) + " was written");
    const std::string both =
        first.role + " " + inQuotes(first.target) + " and the " + second.role + " " + inQuotes(second.target) + " were";
    if (const int error = syncFolderOf(first.target); error != 0) notDurable(both, first.target, error, "them");
    if (folderPathOf(first.target) != folderPathOf(second.target))
        if (const int error = syncFolderOf(second.target); error != 0) notDurable(both, second.target, error, "them");
}

void OutputFile::notDurable(const std::string& written, const std::string& path, int error, const char* them) {
    throw RenderError("the " + written + " written, but " + folderNameOf(path) + " could not be flushed to disk (" +
                      reasonFor(error) + "): a crash of the system now may lose " + them);
}

int OutputFile::place() noexcept {
    const SignalsHeld held;
    if (::rename(temporary.c_str(), target.c_str()) != 0) return errno;
    // Off the list only now: a signal after the rename must not remove the finished file.
    unlistForSignals(slot);
    PluginStage::fileKept();
    temporary.clear();
    return 0;
}

void OutputFile::discard() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
    const SignalsHeld held;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    unlistForSignals(slot);
    temporary.clear();
}

void OutputFile::removeTemporariesOnSignals() {
    stack_t stack{};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof(handlerStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &removeTemporariesAndDie;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // No second signal interrupts the removal.
    sigfillset(&action.sa_mask);
    forEachEndingSignal([&](int signalNumber) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) != 0) return;
        // A signal the caller's shell ignores (nohup, a background job) stays ignored.
        if (previous.sa_handler == SIG_IGN) return;
        previousActions[signalNumber] = previous;
        ::sigaction(signalNumber, &action, nullptr);
    });
    // Past a file-size limit, the write fails with EFBIG and the file is refused like any other failed write.
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace quorvex::tools
