/*
 * Loads a whole file into a shared byte vector. The public constructor opens the path in binary
 * mode and hands the stream to readWhole, which checks that it is a regular file, measures it by
 * seeking to the end, rewinds and reads every byte in one call. data and size change only after
 * the read succeeds, so a throw leaves them as they were.
 */
#include "engine/io/FileReader.h"

#include <sys/stat.h>

#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/io/FileCloser.h"

namespace qel {

// Delegated to by the path constructor, so data is a non-null empty vector even before readWhole
// runs.
FileReader::FileReader() : data(std::make_shared<std::vector<char>>()) {}

FileReader::FileReader(const std::string& path) : FileReader() {
    UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) throw QELException("Cannot find file with name: " + path);
    readWhole(file.get(), path, "FileReader: ", false);
}

FileReader::~FileReader() = default;

void FileReader::readWhole(std::FILE* file, const std::string& path, const std::string& prefix, bool emptyAllowed) {
    // A folder or a device opens, but its length means nothing.
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        throw QELException(prefix + "Not a regular file " + path);
    // A failed seek or ftello gives -1, which the next check refuses.
    const long long length = std::fseek(file, 0, SEEK_END) == 0 ? static_cast<long long>(ftello(file)) : -1;
    if (length < 0) throw QELException(prefix + "Cannot determine length of the file " + path);
    if (length == 0 && !emptyAllowed) throw QELException(prefix + "Empty file " + path);
    std::rewind(file);
    auto bytes = std::make_shared<std::vector<char>>(static_cast<size_t>(length));
    // An empty vector skips fread; got 0 then equals size 0, so an allowed empty file passes.
    const size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
    if (got != bytes->size())
        throw QELException(prefix + "Read only " + toString(static_cast<long long>(got)) + " out of " +
                           toString(length) + " characters.");
    data = std::move(bytes);
    size = static_cast<int64_t>(length);
}

} // namespace qel
