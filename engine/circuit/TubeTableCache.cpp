/*
 * Keeps one process-wide table store behind a mutex, and a per-thread pointer to the Budget of the
 * Charge alive on that thread. obtainErased first charges a table's bytes to that budget, once per
 * distinct key, refusing before anything is built; it then looks the key up in the store and
 * builds on a miss, under the lock. After each build, trim lets go of unused tables, in key order,
 * until the store is back within the budget. builds reports how many tables have been computed.
 */
#include "engine/circuit/TubeTableCache.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

struct Entry {
    std::shared_ptr<const void> table;
    uint64_t bytes = 0;
};

struct Store {
    std::mutex lock;
    std::map<TubeTableCache::Key, Entry> tables;
    uint64_t bytes = 0;
    int64_t builds = 0;
};

Store& store() {
    static Store instance;
    return instance;
}

thread_local TubeTableCache::Budget* charged = nullptr;

// Numbers are compared by bit pattern, so 0.0 and -0.0 give different keys, while a NaN matches
// one with the same bits.
TubeTableCache::Key keyOf(const std::string& kind, const std::vector<double>& numbers) {
    std::vector<uint64_t> bits(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) std::memcpy(&bits[i], &numbers[i], sizeof(double));
    return {kind, std::move(bits)};
}

std::string megabytes(uint64_t bytes) { return toString(static_cast<double>(bytes) / (1 << 20)) + " MB"; }

// Lets go of tables nobody uses while the store holds more than the budget.
void trim(Store& s) {
    for (auto it = s.tables.begin(); it != s.tables.end() && s.bytes > TubeTableCache::budgetBytes;) {
        // A use count of 1 means only the store holds the table; the one just built is also held
        // by obtainErased's local, so this trim never drops it.
        if (it->second.table.use_count() == 1) {
            s.bytes -= it->second.bytes;
            it = s.tables.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

void TubeTableCache::Budget::clear() {
    counted.clear();
    total = 0;
}

// Charges nest: each restores the pointer it replaced, so they must end in reverse order on the
// thread that made them.
TubeTableCache::Charge::Charge(Budget& budget) : previous(charged) { charged = &budget; }
TubeTableCache::Charge::~Charge() { charged = previous; }

std::shared_ptr<const void> TubeTableCache::obtainErased(const std::string& kind, const std::vector<double>& numbers,
                                                         uint64_t bytes,
                                                         const std::function<std::shared_ptr<const void>()>& build) {
    Key key = keyOf(kind, numbers);
    // A key already counted costs nothing again, even if the store has since let go of the table
    // and builds it anew.
    if (charged && charged->counted.count(key) == 0) {
        // A subtraction, not a sum, so nothing overflows; total never exceeds budgetBytes, so
        // nothing underflows either. With 200 MB taken, a 60 MB table is refused, since 60 > 256 -
        // 200.
        if (bytes > budgetBytes - charged->total)
            throw QELException("Circuit: the tube tables of this description would take more than " +
                               megabytes(budgetBytes) + ": " + kind + " asks for " + megabytes(bytes) +
                               " more while " + megabytes(charged->total) +
                               " are taken. Choose larger DeltaVgk or DeltaVpk, or give tubes the same parameters "
                               "so that they share their tables.");
        charged->counted.insert(key);
        charged->total += bytes;
    }
    Store& s = store();
    // Built under the lock: a second caller with the same key waits for the
    // first build instead of computing the table again.
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.tables.find(key);
    if (found != s.tables.end()) return found->second.table;
    // If build throws, the store records nothing and the guard releases the lock, but the charge
    // made above stays counted.
    std::shared_ptr<const void> table = build();
    ++s.builds;
    s.bytes += bytes;
    s.tables.emplace(std::move(key), Entry{table, bytes});
    trim(s);
    return table;
}

int64_t TubeTableCache::builds() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.builds;
}

} // namespace qel
