#pragma once

#include <string>

struct stat;

namespace quorvex::tools {

// A file the renderer writes for the user, written so that what is at its
// path is never lost by accident.
//
// The constructor checks the path first: nothing there, or a regular file
// the user may write, is accepted; a folder, a device or other special file,
// a symbolic link (never followed: to replace the file it points to, name
// that file) and a read-only file are refused. It then creates a temporary
// file in the same folder under a fresh name (created exclusively, so no
// file of the user's is ever opened). The content goes to that file's
// descriptor; commit() checks the path again and renames the temporary file
// over it, a replaced file's permissions kept. Until then, and if anything
// fails, only the temporary file is removed.
//
// Main thread. Failures throw RenderError with a one-line message that names
// the file after its role (for example "output file" or "plot").
class OutputFile {
public:
    OutputFile(const std::string& path, const std::string& role);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return target; }
    // Open for writing until commit(); owned by this object.
    int descriptor() const { return fd; }

    // Flushes the temporary file to disk and renames it to the path.
    void commit();

    // Makes an interrupt, hang-up or termination signal remove the temporary
    // files of the output files alive at that moment before the process ends
    // as the signal would end it. For a program's main, once.
    static void removeTemporariesOnSignals();

private:
    // Throws unless the path holds nothing or a regular file the user may
    // write; true when it holds such a file, whose status goes to `status`.
    bool checkTarget(struct ::stat& status) const;
    // "ROLE "PATH" WHAT; nothing was written"
    [[noreturn]] void fail(const std::string& what) const;
    // "cannot write ROLE "PATH": REASON"
    [[noreturn]] void cannotWrite(const std::string& reason) const;
    void discard() noexcept;

    std::string target;
    std::string role;
    std::string temporary;
    int slot = -1; // in the table the signal handler reads; -1: not listed
    int fd = -1;
};

} // namespace quorvex::tools
