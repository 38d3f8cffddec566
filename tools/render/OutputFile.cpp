#include "tools/render/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

constexpr int maxNameAttempts = 100;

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
    for (int attempt = 0; fd < 0; ++attempt) {
        const std::string candidate = (folder / (leaf + "." + randomSuffix() + ".partial")).string();
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            temporary = candidate;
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
        // Keeps the owner and group where the user may (root, or a group of theirs); else the file becomes the user's.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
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
    if (::rename(temporary.c_str(), target.c_str()) != 0) cannotWrite(std::strerror(errno));
    temporary.clear();
}

void OutputFile::discard() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
}

} // namespace quorvex::tools
