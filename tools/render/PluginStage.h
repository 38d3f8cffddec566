#pragma once

#include <csignal>

namespace quorvex::tools {

// What the render host is having the plug-in do, so that a crash inside the
// plug-in's code (a damaged binary, a fault of its own) ends the render with
// one line that says so and in which stage, instead of a bare "Segmentation
// fault".
//
// A Scope marks the calls into the plug-in: loading (dlopen, ModuleEntry, the
// factory, creating and initialising the instance), starting (set-ups and
// activation), rendering (the process calls) and stopping (deactivation and
// release). Scopes nest; each restores the stage it found.
//
// Main thread for the scopes; reportCrash is async-signal-safe (write(2)
// of prepared texts) and is called by the signal handler that removes the
// temporary files (OutputFile::removeTemporariesOnSignals).
class PluginStage {
public:
    enum Stage : int { none, loading, starting, rendering, stopping };

    class Scope {
    public:
        explicit Scope(Stage stage);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Stage previous;
    };

    static Stage current();

    // A finished file has been put in place (OutputFile::commit): a crash
    // after it (while the plug-in stops) must not claim nothing was written.
    static void fileKept() noexcept;

    // Writes "quorvex-render: the plug-in crashed while STAGE (WHAT); nothing
    // was written" to stderr when the signal is a crash (a fault, or an abort
    // the process raised itself) during a stage, ending "; the files it had
    // finished are kept" once one was; nothing otherwise.
    static void reportCrash(int signalNumber, const siginfo_t* info) noexcept;
};

} // namespace quorvex::tools
