#include "tools/render/PluginStage.h"

#include <unistd.h>

#include <cstring>

namespace quorvex::tools {

namespace {

volatile std::sig_atomic_t currentStage = PluginStage::none;
volatile std::sig_atomic_t keptFiles = 0;

// Prepared texts: a signal handler may not build any.
const char* const crashStageNames[] = {nullptr, "loading", "starting", "rendering", "stopping"};

const struct {
    int signalNumber;
    const char* what;
} crashKinds[] = {
    {SIGSEGV, "segmentation fault"}, {SIGBUS, "bus error"}, {SIGILL, "illegal instruction"},
    {SIGFPE, "arithmetic fault"},    {SIGABRT, "aborted"},
};

void sayOnCrash(const char* text) noexcept {
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(written);
}

} // namespace

PluginStage::Scope::Scope(Stage stage) : previous(static_cast<Stage>(currentStage)) { currentStage = stage; }

PluginStage::Scope::~Scope() { currentStage = previous; }

PluginStage::Stage PluginStage::current() { return static_cast<Stage>(currentStage); }

void PluginStage::fileKept() noexcept { keptFiles = 1; }

void PluginStage::reportCrash(int signalNumber, const siginfo_t* info) noexcept {
    const int stage = currentStage;
    if (stage <= none || stage > stopping || info == nullptr) return;
    // A fault the processor raised, or an abort the process called on itself
    // (a failed assertion, an uncaught exception); the same signals sent by
    // another process are not crashes.
    const bool crash = signalNumber == SIGABRT ? info->si_pid == ::getpid() && info->si_code <= 0 : info->si_code > 0;
    if (!crash) return;
    for (const auto& known : crashKinds) {
        if (known.signalNumber != signalNumber) continue;
        sayOnCrash("quorvex-render: the plug-in crashed while ");
        sayOnCrash(crashStageNames[stage]);
        sayOnCrash(" (");
        sayOnCrash(known.what);
        sayOnCrash(keptFiles != 0 ? "); the files it had finished are kept\n" : "); nothing was written\n");
        return;
    }
}

} // namespace quorvex::tools
