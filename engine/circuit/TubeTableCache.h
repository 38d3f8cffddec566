#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel {

// The process-wide store of tube model tables. A table depends only on its
// model kind and the numbers it was computed from, so every model with the
// same parameters shares one copy: a 12AX7 table is computed once per
// process, however many triodes use it. Tables in use stay; tables no model
// holds any more are kept too until they add up to more than
// budgetBytes, and then let go. Used only while circuits are configured
// (never on the audio thread); a lock makes concurrent configuration from
// several threads safe.
//
// A description's tables are bounded as a whole: while a Charge is alive on
// a thread, every table obtained there is counted against its Budget, each
// distinct table once however many models share it, and a table that would
// take the total beyond the budget is refused before it is computed.
class TubeTableCache {
public:
    // What the tables of one description may take together.
    static constexpr uint64_t budgetBytes = uint64_t{256} << 20;

    using Key = std::pair<std::string, std::vector<uint64_t>>;

    class Budget {
    public:
        // Forgets what was counted, for the next description.
        void clear();
        uint64_t bytes() const { return total; }

    private:
        friend class TubeTableCache;
        std::set<Key> counted;
        uint64_t total = 0;
    };

    // Counts the tables obtained on this thread against the budget while
    // alive; the previous charge (if any) is restored when it ends.
    class Charge {
    public:
        explicit Charge(Budget& budget);
        ~Charge();
        Charge(const Charge&) = delete;
        Charge& operator=(const Charge&) = delete;

    private:
        Budget* previous;
    };

    // The table of this kind computed from these numbers (compared bit for
    // bit), built by build() when the process has none yet. bytes is what
    // the table takes; under a Charge it is refused with QELException when
    // the description's tables would then take more than budgetBytes.
    template <typename T>
    static std::shared_ptr<const T> obtain(const std::string& kind, const std::vector<double>& numbers, uint64_t bytes,
                                           const std::function<std::shared_ptr<const T>()>& build) {
        return std::static_pointer_cast<const T>(
            obtainErased(kind, numbers, bytes, [&build]() -> std::shared_ptr<const void> { return build(); }));
    }

    // How many tables this process has built so far.
    static int64_t builds();

private:
    static std::shared_ptr<const void> obtainErased(const std::string& kind, const std::vector<double>& numbers,
                                                    uint64_t bytes,
                                                    const std::function<std::shared_ptr<const void>()>& build);
};

} // namespace qel
