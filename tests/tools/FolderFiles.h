#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace quorvex::tools::test {

// Small file and process helpers for the tools' tests.
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
// The names in a folder (not recursive).
std::set<std::string> namesIn(const std::filesystem::path& folder);

// What a forked child reported and how it ended.
struct ChildRun {
    int waitStatus = -1; // as waitpid gives it
    std::string report; // what the body returned; empty if the child did not get that far
};

// Where the test runs as root, who may write in any folder, the calling
// (child) process goes on as another user (nobody); false where it cannot.
bool becomeAnotherUser();

// Runs `body` in a forked child, which then exits with status 0: for what
// must not touch the test process (signals, limits, mount namespaces).
ChildRun runInChild(const std::function<std::string()>& body);

// Moves into a folder for the object's life (relative names in a test).
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path previous;
};

} // namespace quorvex::tools::test
