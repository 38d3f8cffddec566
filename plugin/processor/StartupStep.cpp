#include "plugin/processor/StartupStep.h"

#include <exception>

#include "engine/core/QELException.h"

namespace {

// Copying the text may itself fail for want of memory; the failure is
// reported all the same, only without its words.
void keep(std::string& why, const std::string& text) noexcept {
    try {
        why = text;
    } catch (...) {
        why.clear();
    }
}

void keep(std::string& why, const char* text) noexcept {
    try {
        why = text != nullptr ? text : "";
    } catch (...) {
        why.clear();
    }
}

} // namespace

bool StartupStep::run(const std::function<void()>& step, std::string& why) {
    try {
        step();
        return true;
    } catch (const qel::QELException& e) {
        keep(why, e.getMessage());
    } catch (const std::exception& e) {
        keep(why, e.what());
    } catch (...) {
        keep(why, "unknown failure");
    }
    return false;
}
