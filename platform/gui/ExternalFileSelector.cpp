/*
 * Runs a separate dialog program, zenity first and kdialog when zenity cannot start, and turns its
 * newline-separated output into `result`. runModalInternal, and runInternal under a test launcher,
 * go through chooseAndWait, which blocks on each program in turn. Otherwise runInternal starts the
 * program through startOnRunLoop, which hands the pipe and a polling timer to the frame's run
 * loop; onFileDescriptorReady then gathers the output, waits for the exit and calls ended(). A
 * save answer passes through fileToConfirm and may start a second program that asks about
 * replacing the file, with `confirming` marking that stage and `kdialogRan` choosing the same
 * program. closePipe tears down the timer, the pipe and the loop, and the destructor and
 * cancelInternal also end the child by its pid.
 */
#include "platform/gui/ExternalFileSelector.h"

#include <cerrno>

#include <unistd.h>

#include "platform/gui/CFrame.h"
#include "platform/gui/ChildProcess.h"
#include "platform/gui/FilePaths.h"
#include "platform/gui/SharedPointer.h"

namespace VSTGUI {

namespace {

// How long a program that has closed its output may take to exit before it
// is ended: the run loop waits that long at most.
constexpr int kExitWaitMs = 100;
// How often the pipe is looked at besides the run loop's reports.
constexpr uint32 kPipeCheckMs = 100;

} // namespace

ExternalFileSelector::ExternalFileSelector(CFrame* parent, Style style) : CNewFileSelector(parent, style) {}

// closePipe unregisters the pipe and timer before the program is ended, so the run loop stops
// calling back into an object that is being destroyed.
ExternalFileSelector::~ExternalFileSelector() {
    closePipe();
    if (pid > 0)
        ChildProcess::terminate(pid);
}

// Gives 0 when there is no frame or the frame is not shown in a window, so no --attach argument is
// added.
unsigned long ExternalFileSelector::transientFor() const {
    CFrame* frame = getParentFrame();
    if (frame == nullptr || frame->getPlatformFrame() == nullptr)
        return 0;
    return frame->getPlatformFrame()->getDialogParentWindow();
}

// One "*.ext" glob per non-empty extension, e.g. {"wav", "aif"} gives {"*.wav", "*.aif"}; the
// default extension is used only when that list is empty, and neither gives an empty list.
std::vector<std::string> ExternalFileSelector::patterns() const {
    std::vector<std::string> list;
    for (const CFileExtension& e : getFileExtensions())
        if (!e.getExtension().empty())
            list.push_back("*." + e.getExtension());
    if (list.empty())
        if (const CFileExtension* e = getDefaultExtension(); e != nullptr && !e->getExtension().empty())
            list.push_back("*." + e->getExtension());
    return list;
}

// "/home/u" with the save name "a.txt" gives "/home/u/a.txt"; an empty directory gives the save
// name alone, or "" for other styles.
std::string ExternalFileSelector::startPath() const {
    std::string path = getInitialDirectory();
    if (!path.empty() && path.back() != '/')
        path += '/';
    if (getStyle() == kSelectSaveFile)
        path += getDefaultSaveName();
    return path;
}

std::vector<std::string> ExternalFileSelector::zenityArguments(std::initializer_list<const char*> kind) const {
    std::vector<std::string> argv{"zenity"};
    argv.insert(argv.end(), kind.begin(), kind.end());
    if (!getTitle().empty())
        argv.push_back("--title=" + getTitle());
    return argv;
}

void ExternalFileSelector::attachZenity(std::vector<std::string>& argv) const {
    if (attachTo != 0)
        argv.push_back("--attach=" + std::to_string(attachTo));
}

std::vector<std::string> ExternalFileSelector::kdialogArguments() const {
    std::vector<std::string> argv{"kdialog"};
    if (attachTo != 0) {
        argv.push_back("--attach");
        argv.push_back(std::to_string(attachTo));
    }
    if (!getTitle().empty()) {
        argv.push_back("--title");
        argv.push_back(getTitle());
    }
    return argv;
}

// The "\n" separator matches what readChoices splits on; multiple selection is asked only for open
// dialogs, and filters are left out for directories.
std::vector<std::string> ExternalFileSelector::zenityCommand() const {
    std::vector<std::string> argv = zenityArguments({"--file-selection"});
    if (getStyle() == kSelectSaveFile) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    } else if (getStyle() == kSelectDirectory) {
        argv.push_back("--directory");
    } else if (getAllowMultiFileSelection()) {
        argv.push_back("--multiple");
        argv.push_back("--separator=\n");
    }
    if (const std::string start = startPath(); !start.empty())
        argv.push_back("--filename=" + start);
    if (getStyle() != kSelectDirectory)
        for (const std::string& pattern : patterns())
            argv.push_back("--file-filter=" + pattern);
    attachZenity(argv);
    return argv;
}

// kdialog takes the start path as the positional argument after the mode option, and the filter
// after it.
std::vector<std::string> ExternalFileSelector::kdialogCommand() const {
    std::vector<std::string> argv = kdialogArguments();
    switch (getStyle()) {
    case kSelectFile:
        if (getAllowMultiFileSelection()) {
            argv.push_back("--multiple");
            argv.push_back("--separate-output");
        }
        argv.push_back("--getopenfilename");
        break;
    case kSelectSaveFile:
        argv.push_back("--getsavefilename");
        break;
    case kSelectDirectory:
        argv.push_back("--getexistingdirectory");
        break;
    }
    const std::string start = startPath();
    // "." keeps the start position filled, so the filter is never read as the start path.
    argv.push_back(start.empty() ? "." : start);
    if (getStyle() != kSelectDirectory) {
        std::string filter;
        for (const std::string& pattern : patterns())
            filter += (filter.empty() ? "" : " ") + pattern;
        if (!filter.empty())
            argv.push_back(filter);
    }
    return argv;
}

// "/home/u/song.wav" gives the name "song.wav" and the folder name "u"; "/song.wav" leaves the
// folder empty, which is shown as "/".
std::vector<std::string> ExternalFileSelector::replaceQuestion(const std::string& path, bool kdialog) const {
    const size_t separator = path.find_last_of('/');
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator);
    const std::string folderName = folder.empty() ? std::string("/") : folder.substr(folder.find_last_of('/') + 1);
    const std::string text =
        "A file named \"" + name + "\" already exists in \"" + folderName + "\".\nDo you want to replace it?";
    if (kdialog) {
        std::vector<std::string> argv = kdialogArguments();
        for (const char* a : {"--warningyesno", text.c_str(), "--yes-label", "Replace", "--no-label", "Cancel"})
            argv.push_back(a);
        return argv;
    }
    std::vector<std::string> argv = zenityArguments({"--question", "--no-markup"});
    argv.push_back("--text=" + text);
    argv.push_back("--ok-label=Replace");
    argv.push_back("--cancel-label=Cancel");
    attachZenity(argv);
    return argv;
}

// Only save dialogs with a non-empty default extension change the path: "/tmp/take" with "wav"
// becomes "/tmp/take.wav".
std::string ExternalFileSelector::withDefaultExtension(const std::string& path) const {
    const CFileExtension* extension = getDefaultExtension();
    if (getStyle() != kSelectSaveFile || extension == nullptr || extension->getExtension().empty())
        return path;
    // A path without a last component (a folder) gets nothing.
    if (path.empty() || path.back() == '/')
        return path;
    return withExtensionIfNone(path, extension->getExtension());
}

// When "/tmp/take" becomes "/tmp/take.wav", a name that may exist is returned for the question;
// otherwise `result` takes the extended name and "" is returned.
std::string ExternalFileSelector::fileToConfirm() {
    if (getStyle() != kSelectSaveFile || result.size() != 1)
        return "";
    // A relative answer (no dialog program gives one) is left to the caller as it is.
    if (result[0].empty() || result[0].front() != '/')
        return "";
    const std::string extended = withDefaultExtension(result[0]);
    if (extended == result[0])
        return ""; // the dialog itself asked about the name the user typed
    // A name whose state cannot be read is asked about rather than overwritten.
    if (pathMayExist(extended))
        return extended;
    result[0] = extended;
    return "";
}

// A negative status means zenity could not start, so kdialog is tried. A non-zero exit, such as a
// cancel, leaves `result` empty. A replace question that cannot run (negative) keeps the typed
// name, and a "no" clears it. After the chooser succeeds, 0 is returned either way.
int ExternalFileSelector::chooseAndWait() {
    std::string answer;
    kdialogRan = false;
    int status = ChildProcess::run(zenityCommand(), &answer);
    if (status < 0) {
        kdialogRan = true;
        status = ChildProcess::run(kdialogCommand(), &answer);
    }
    result.clear();
    if (status != 0)
        return status;
    readChoices(answer);
    if (const std::string file = fileToConfirm(); !file.empty()) {
        const int replace = ChildProcess::run(replaceQuestion(file, kdialogRan));
        if (replace == 0)
            result.assign(1, file);
        else if (replace > 0)
            result.clear();
    }
    return 0;
}

bool ExternalFileSelector::runModalInternal() {
    attachTo = transientFor();
    return chooseAndWait() == 0 && !result.empty();
}

// Appends without clearing and skips empty lines: "a\n\nb" adds "a" and "b".
void ExternalFileSelector::readChoices(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Clearing `confirming` starts every run at the chooser stage. Without a run loop, both start
// attempts fail and false is returned.
bool ExternalFileSelector::runInternal() {
    confirming.clear();
    attachTo = transientFor();
    if (ChildProcess::hasLauncher()) {
        // A test's launcher answers at once.
        if (chooseAndWait() < 0)
            return false; // no dialog program
        ended();
        return true;
    }
    kdialogRan = false;
    if (startOnRunLoop(zenityCommand()))
        return true;
    kdialogRan = true;
    return startOnRunLoop(kdialogCommand());
}

// `runLoop` is set before the pipe exists because closeOutput needs it to unregister. On a failed
// registration everything is undone and `pid` is reset, so the destructor does not end the program
// a second time.
bool ExternalFileSelector::startOnRunLoop(const std::vector<std::string>& argv) {
    CFrame* frame = getParentFrame();
    runLoop = frame != nullptr ? frame->getRunLoop() : nullptr;
    if (runLoop == nullptr)
        return false;
    output.clear();
    pid = ChildProcess::startReading(argv, &pipe);
    if (pid < 0) {
        runLoop = nullptr;
        return false; // no such program
    }
    pipeTimer = SharedPointer<CVSTGUITimer>::adopt(new CVSTGUITimer(this, kPipeCheckMs));
    pipeTimer->setRunLoop(runLoop);
    if (!runLoop->registerFileDescriptor(pipe, this) || !pipeTimer->start()) {
        closePipe();
        ChildProcess::terminate(pid);
        pid = -1;
        return false;
    }
    return true;
}

// A timer tick runs the same read as pipe readiness, so a hang-up that the loop does not report is
// still seen.
CMessageResult ExternalFileSelector::notify(CBaseObject* sender, IdStringPtr message) {
    if (sender == nullptr || sender != pipeTimer.get() || !CVSTGUITimer::isTimerMessage(message))
        return CNewFileSelector::notify(sender, message);
    onFileDescriptorReady(pipe);
    return kMessageNotified;
}

// Uses the member `pipe`, not the argument. The pipe is read until it is empty. After end of
// output `pipe` is -1, so later ticks only check the exit. If the program is still running past
// `exitDeadline`, it is ended and its status counts as failure, which gives no result.
void ExternalFileSelector::onFileDescriptorReady(int) {
    if (pipe >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(pipe, buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return; // more to come
            break; // end of output (or a broken pipe): the dialog is ending
        }
        // Its exit is looked for on the timer's ticks, never waited for here:
        // this runs on the host's UI thread.
        closeOutput();
        exitDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitWaitMs);
    }
    if (pid <= 0)
        return;
    int status = -1;
    if (!ChildProcess::hasEnded(pid, &status)) {
        if (std::chrono::steady_clock::now() < exitDeadline)
            return;
        ChildProcess::terminate(pid);
        status = -1;
    }
    // The callback may let go of this selector.
    SharedPointer<CNewFileSelector> keep(this);
    // closePipe clears `runLoop`, so a replace question started below fetches the loop from the
    // frame again.
    closePipe();
    pid = -1;
    result.clear();
    if (!confirming.empty()) {
        // The replace question: yes (0) chooses the file, anything else nothing.
        if (status == 0)
            result.push_back(confirming);
        confirming.clear();
    } else {
        if (status == 0)
            readChoices(output);
        // When the question starts, ended() waits for its answer. When it cannot start, `result`
        // keeps the typed name.
        if (const std::string file = fileToConfirm(); !file.empty() && startOnRunLoop(replaceQuestion(file, kdialogRan))) {
            confirming = file;
            return;
        }
    }
    output.clear();
    ended();
}

// Leaves `result` alone and calls no ended().
void ExternalFileSelector::cancelInternal() {
    closePipe();
    if (pid > 0)
        ChildProcess::terminate(pid);
    pid = -1;
    output.clear();
    confirming.clear();
}

// closeOutput runs before `runLoop` is cleared because it needs the loop to unregister the pipe.
void ExternalFileSelector::closePipe() {
    if (pipeTimer) {
        pipeTimer->stop();
        pipeTimer->setRunLoop(nullptr);
        pipeTimer = nullptr;
    }
    closeOutput();
    runLoop = nullptr;
}

void ExternalFileSelector::closeOutput() {
    if (pipe < 0)
        return;
    if (runLoop != nullptr)
        runLoop->unregisterFileDescriptor(this);
    close(pipe);
    pipe = -1;
}

} // namespace VSTGUI
