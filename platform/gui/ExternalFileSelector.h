#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/gui/CNewFileSelector.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/IPlatformRunLoop.h"
#include "platform/gui/SharedPointer.h"

namespace VSTGUI {

// The Linux file dialog: runs zenity, or kdialog when zenity is missing,
// as a separate program (no shell) and reads the chosen path from its
// output. With neither installed the dialog chooses nothing (runModal) or
// cannot be shown (run).
//
// run() starts the program and hands its output pipe to the parent frame's
// run loop (the host's, inside a plug-in): every call from the loop reads
// what is there and returns, and the dialog ends when the pipe closes. The
// dialog is made transient for the host's window (--attach with its X11
// window id) so that it stays above it. cancel(), and releasing a running
// selector, end the program by its pid. A pipe that closes without output
// (the user cancelled) reports only a hang-up, which some hosts' loops do
// not pass on: a timer on the same loop looks at the pipe as well.
//
// A save dialog's answer (an absolute path) gets the default extension when
// the typed name has none, as the platforms' own save dialogs do. zenity and kdialog ask before
// replacing the file whose name the user typed, not that name with the
// extension: when the extended name exists, the same program asks whether
// to replace it (zenity --question, kdialog --warningyesno, attached to the
// host's window and run the same way), and the answer is that file on yes
// and nothing on no. When the question cannot be asked, the answer is the
// name as typed, without the extension.
class ExternalFileSelector : public CNewFileSelector, public IFileDescriptorHandler {
public:
    ExternalFileSelector(CFrame* parent, Style style);

    // The command lines tried in order (exposed for tests), attached to the
    // window found when the dialog was last run.
    std::vector<std::string> zenityCommand() const;
    std::vector<std::string> kdialogCommand() const;
    // The question before `path` is replaced, asked by zenity or kdialog.
    std::vector<std::string> replaceQuestion(const std::string& path, bool kdialog) const;
    // `path` with the default extension when its last component has none
    // (save dialogs only; other paths unchanged).
    std::string withDefaultExtension(const std::string& path) const;
    void onFileDescriptorReady(int fd) override;
    // The pipe's timer.
    CMessageResult notify(CBaseObject* sender, IdStringPtr message) override;

protected:
    ~ExternalFileSelector() override;
    bool runModalInternal() override;
    bool runInternal() override;
    void cancelInternal() override;

private:
    std::vector<std::string> patterns() const;
    std::string startPath() const;
    // The X11 window the dialog belongs to, 0 for none. It walks the window
    // tree with a server round trip per level: worked out once per run.
    unsigned long transientFor() const;
    // The leading arguments every zenity dialog shares: the program, `kind`
    // and the title; attachZenity() adds the window at the end.
    std::vector<std::string> zenityArguments(std::initializer_list<const char*> kind) const;
    void attachZenity(std::vector<std::string>& argv) const;
    // The leading arguments every kdialog dialog shares: the program, the
    // window and the title.
    std::vector<std::string> kdialogArguments() const;
    void readChoices(const std::string& output);
    // The chooser's answer is in `result`: gives it its extension, and
    // answers the file whose replacement the user must still confirm
    // ("" when there is none).
    std::string fileToConfirm();
    // Runs the chooser and any replace question, waiting for each; fills
    // `result`. The chooser's exit status, -1 when no dialog program started.
    int chooseAndWait();
    // Starts `argv` with its output on the run loop; false when it could not start.
    bool startOnRunLoop(const std::vector<std::string>& argv);
    // Lets go of the pipe, its timer and the run loop.
    void closePipe();
    // Lets go of the pipe alone; the timer goes on looking for the exit.
    void closeOutput();

    IPlatformRunLoop* runLoop = nullptr;
    SharedPointer<CVSTGUITimer> pipeTimer;
    pid_t pid = -1;
    int pipe = -1;
    // Once the output has ended: when a program that has not exited is ended.
    std::chrono::steady_clock::time_point exitDeadline;
    std::string output;
    // The window the dialogs of the current run are attached to, 0 for none.
    unsigned long attachTo = 0;
    // Which program answered the chooser (the question is asked by the same).
    bool kdialogRan = false;
    // While the replace question runs: the file it is about.
    std::string confirming;
};

} // namespace VSTGUI
