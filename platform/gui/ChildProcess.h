#pragma once

#include <functional>
#include <string>
#include <vector>

namespace VSTGUI {

// Runs helper programs (file dialogs, the browser opener) without a shell:
// argv[0] is looked up on PATH and every argument reaches the program as
// given. Tests replace the launcher to see what would run. Main thread.
class ChildProcess {
public:
    // Runs the program and waits for it; its standard output goes to
    // *output when given. The exit status, or -1 when it could not start.
    static int run(const std::vector<std::string>& argv, std::string* output = nullptr);
    // Starts the program without waiting (it is reaped on a later call).
    // False when it could not start.
    static bool start(const std::vector<std::string>& argv);

    // A replacement for both calls: (argv, output or null, wait) -> exit status or -1.
    using Launcher = std::function<int(const std::vector<std::string>& argv, std::string* output, bool wait)>;
    // An empty launcher restores the real one.
    static void setLauncher(Launcher launcher);
};

} // namespace VSTGUI
