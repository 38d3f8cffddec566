#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// The process-wide store of tube model tables. A table depends only on its
// model kind and the numbers it was computed from, so every model with the
// same parameters shares one copy: a 12AX7 table is computed once per
// process, however many triodes use it. Tables are kept for the life of the
// process. Used only while circuits are configured (never on the audio
// thread); a lock makes concurrent configuration from several threads safe.
class TubeTableCache {
public:
    // The table of this kind computed from these numbers (compared bit for
    // bit), built by build() when the process has none yet.
    template <typename T>
    static std::shared_ptr<const T> obtain(const std::string& kind, const std::vector<double>& numbers,
                                           const std::function<std::shared_ptr<const T>()>& build) {
        return std::static_pointer_cast<const T>(
            obtainErased(kind, numbers, [&build]() -> std::shared_ptr<const void> { return build(); }));
    }

    // How many tables this process has built so far.
    static int64_t builds();

private:
    static std::shared_ptr<const void> obtainErased(const std::string& kind, const std::vector<double>& numbers,
                                                    const std::function<std::shared_ptr<const void>()>& build);
};

} // namespace qel
