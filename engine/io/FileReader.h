#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// Reads a whole file into memory in the constructor; afterwards it only hands
// out the bytes. A caller that keeps the shared bytes may drop the reader.
//
// Threading: none of its own; reading a file is for the main thread.
class FileReader {
public:
    // "Cannot find file with name: <path>" when it cannot be opened; the
    // length, empty-file and short-read checks below.
    explicit FileReader(const std::string& path);
    virtual ~FileReader();

    int64_t getSize() const { return size; }
    const std::shared_ptr<std::vector<char>>& getData() const { return data; }

protected:
    FileReader();
    // Reads the whole opened file, refusing what cannot be measured and a
    // short read with messages that start with prefix ("FileReader: "). An
    // empty file is refused unless emptyAllowed: it is then read into empty data.
    void readWhole(std::FILE* file, const std::string& path, const std::string& prefix, bool emptyAllowed);

private:
    std::shared_ptr<std::vector<char>> data;
    int64_t size = 0;
};

} // namespace qel
