/*
 * Defines the usage-error constructor and the catch-all reporter, which sorts the exception in
 * flight by type into one message line and an exit status.
 */
#include "tools/render/UsageError.h"

#include <exception>
#include <new>

namespace quorvex::tools {

UsageError::UsageError(const std::string& message) : RenderError(message) {}

int UsageError::reportCaught(const char* program, std::FILE* errors) {
    try {
        // Rethrows the active exception so the handlers below can sort it; with none in flight
        // this calls std::terminate.
        throw;
    } catch (const UsageError& error) {
        std::fprintf(errors, "%s: %s (see --help)\n", program, error.what());
        return exitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(errors, "%s: out of memory\n", program);
    } catch (const std::exception& error) {
        std::fprintf(errors, "%s: %s\n", program, error.what());
    } catch (...) {
        std::fprintf(errors, "%s: an unknown failure\n", program);
    }
    return exitFailure;
}

} // namespace quorvex::tools
