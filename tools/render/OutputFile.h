#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "tools/render/RenderError.h"

struct stat;

namespace quorvex::tools {

// A file the tools write for the user, written so that what is at its path
// is never lost by accident and never replaced by a damaged file.
//
// The constructor checks the path first: nothing there, or a regular file
// the user may write, is accepted; a folder, a device or other special file,
// a symbolic link (never followed: to replace the file it points to, name
// that file), a read-only file, a path in a folder the user may not write
// in (the message names the folder as what refuses) and another user's file
// in a sticky folder such as /tmp, where only its owner may replace it, are
// refused. It then creates a temporary file in the same folder under a
// fresh name (created exclusively, so no file of the user's is ever
// opened). Every byte of the content goes through write(), which keeps the
// first failure; complete() refuses when any write failed, else flushes the
// file to disk and closes it; commit() completes the file, checks the path
// again and renames the temporary file over it, a replaced file's
// permissions kept, then flushes the folder to disk so that the rename
// outlives a crash of the system. Until the rename, and if anything fails,
// only the temporary file is removed.
//
// Two files that are one result (a render and its plot) are put in place
// together (commitTogether): neither is renamed before both are complete,
// so a failure of either leaves both paths as they were, and a signal that
// comes between the two renames is held until both are done.
//
// Main thread. Failures throw RenderError with a one-line message that names
// the file after its role (for example "output file" or "plot") and says
// what went wrong in the user's terms (a full disk, the file-size limit, a
// folder the user may not write in), and what was written: nothing, or of
// two files, which one.
class OutputFile {
public:
    OutputFile(const std::string& path, const std::string& role);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws as the constructor would for what is at the path now, and
    // creates nothing: for refusing a name before any work is done.
    static void check(const std::string& path, const std::string& role);

    const std::string& path() const { return target; }
    // What messages call the file ("output file", "plot", ...).
    const std::string& roleName() const { return role; }
    // Open until commit(), owned by this object: for seeking and reading
    // back. Content is written only through write().
    int descriptor() const { return fd; }

    // Writes the bytes at the descriptor's position and returns how many
    // were written: fewer than asked only after a failure, which is kept
    // (the first one) and makes commit() refuse.
    std::size_t write(const void* data, std::size_t bytes) noexcept;
    bool failed() const { return writeError != 0; }
    // The message of the failed write: "cannot write ROLE "PATH": REASON; " and nothingWritten().
    std::string failure() const;

    // Makes this file's failures say that `other`, to be put in place
    // together with it, was not written either.
    void writtenWith(const OutputFile& other) { partner = other.role + " " + inQuotes(other.target); }

    // What a failure of this file leaves unwritten, for a message's end:
    // "nothing was written", or "neither the ROLE nor the ROLE "PATH" was
    // written" for a file written with another.
    std::string nothingWritten() const;

    // Refuses when any write failed, else flushes the temporary file to disk
    // and closes it, for a rename that is all that is left. Once done, does nothing.
    void complete();
    // Completes the file, renames it to the path and flushes its folder.
    void commit();
    // Completes both files and checks both paths, then renames `first` and
    // `second` with the ending signals held across both, and flushes their
    // folders. Should the second rename fail, the message says that only
    // `first` was written. `betweenRenames` runs between the two, for tests.
    static void commitTogether(OutputFile& first, OutputFile& second,
                               const std::function<void()>& betweenRenames = {});

    // Makes every signal that would end the process and can be caught
    // (interrupt, termination, faults, timers, broken pipes, real-time
    // signals) remove the temporary files of the output files alive at that
    // moment before the process ends as the signal would end it, and makes
    // a file-size limit a write error (EFBIG) rather than a signal that
    // kills. For a program's main, once.
    static void removeTemporariesOnSignals();

private:
    // Throws unless the path holds nothing or a regular file the user may
    // write; true when it holds such a file, whose status goes to `status`.
    static bool checkTarget(const std::string& path, const std::string& role, struct ::stat& status);
    // "ROLE "PATH" WHAT; nothing was written"
    [[noreturn]] static void fail(const std::string& path, const std::string& role, const std::string& what);
    // "cannot write ROLE "PATH": REASON; nothing was written", REASON in the user's terms
    [[noreturn]] static void cannotWrite(const std::string& path, const std::string& role, const std::string& reason);
    [[noreturn]] static void cannotWrite(const std::string& path, const std::string& role, int error);
    // The same for this file, ending in nothingWritten().
    [[noreturn]] void cannotWrite(int error) const;
    // "the WRITTEN written, but FOLDER could not be flushed to disk (REASON): ..."
    [[noreturn]] static void notDurable(const std::string& written, const std::string& path, int error,
                                        const char* them);
    // The rename into place; 0, or the error.
    int place() noexcept;
    void discard() noexcept;

    std::string target;
    std::string role;
    std::string partner; // "ROLE \"PATH\"" of the file written with this one; empty: none
    std::string temporary;
    int slot = -1; // in the table the signal handler reads; -1: not listed
    int fd = -1;
    int writeError = 0; // errno of the first failed write
};

} // namespace quorvex::tools
