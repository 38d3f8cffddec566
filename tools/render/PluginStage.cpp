#include "tools/render/PluginStage.h"

#include <unistd.h>

#include <cstring>

namespace quorvex::tools {

namespace {

volatile std::sig_atomic_t currentStage = PluginStage::none;

// Whole lines, prepared: a signal handler may not build text.
struct CrashText {
    int signalNumber;
    const char* lines[5];
};

#define QUORVEX_CRASH_LINES(what)                                                                            \
    {                                                                                                        \
        nullptr, "quorvex-render: the plug-in crashed while loading (" what "); nothing was written\n",      \
            "quorvex-render: the plug-in crashed while starting (" what "); nothing was written\n",          \
            "quorvex-render: the plug-in crashed while rendering (" what "); nothing was written\n",         \
            "quorvex-render: the plug-in crashed while stopping (" what "); nothing was written\n"           \
    }

const CrashText crashTexts[] = {
    {SIGSEGV, QUORVEX_CRASH_LINES("segmentation fault")}, {SIGBUS, QUORVEX_CRASH_LINES("bus error")},
    {SIGILL, QUORVEX_CRASH_LINES("illegal instruction")}, {SIGFPE, QUORVEX_CRASH_LINES("arithmetic fault")},
    {SIGABRT, QUORVEX_CRASH_LINES("aborted")},
};

#undef QUORVEX_CRASH_LINES

} // namespace

PluginStage::Scope::Scope(Stage stage) : previous(static_cast<Stage>(currentStage)) { currentStage = stage; }

PluginStage::Scope::~Scope() { currentStage = previous; }

PluginStage::Stage PluginStage::current() { return static_cast<Stage>(currentStage); }

void PluginStage::reportCrash(int signalNumber, const siginfo_t* info) noexcept {
    const int stage = currentStage;
    if (stage <= none || stage > stopping || info == nullptr) return;
    // A fault the processor raised, or an abort the process called on itself
    // (a failed assertion, an uncaught exception); the same signals sent by
    // another process are not crashes.
    const bool crash = signalNumber == SIGABRT ? info->si_pid == ::getpid() && info->si_code <= 0 : info->si_code > 0;
    if (!crash) return;
    for (const CrashText& text : crashTexts) {
        if (text.signalNumber != signalNumber) continue;
        const char* line = text.lines[stage];
        const ssize_t written = ::write(STDERR_FILENO, line, std::strlen(line));
        static_cast<void>(written);
        return;
    }
}

} // namespace quorvex::tools
