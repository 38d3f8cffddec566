#pragma once

#include <functional>
#include <string>

// A start-up step of a VST3 component (building the engine, the parameters)
// whose failure the component keeps as text instead of letting an exception
// reach the host.
//
// Threading: the caller's; it holds nothing between calls.
class StartupStep {
public:
    // Runs `step`: true when it returns; false when it throws, with `why`
    // holding the failure: an engine exception's message, a standard
    // exception's what(), "unknown failure" for anything else (empty when
    // even that text cannot be stored). Nothing thrown by the step leaves.
    static bool run(const std::function<void()>& step, std::string& why);
};
