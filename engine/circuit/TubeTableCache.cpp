#include "engine/circuit/TubeTableCache.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace qel {

namespace {

using Key = std::pair<std::string, std::vector<uint64_t>>;

struct Store {
    std::mutex lock;
    std::map<Key, std::shared_ptr<const void>> tables;
    int64_t builds = 0;
};

Store& store() {
    static Store instance;
    return instance;
}

Key keyOf(const std::string& kind, const std::vector<double>& numbers) {
    std::vector<uint64_t> bits(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) std::memcpy(&bits[i], &numbers[i], sizeof(double));
    return {kind, std::move(bits)};
}

} // namespace

std::shared_ptr<const void> TubeTableCache::obtainErased(const std::string& kind, const std::vector<double>& numbers,
                                                         const std::function<std::shared_ptr<const void>()>& build) {
    Store& s = store();
    Key key = keyOf(kind, numbers);
    // Built under the lock: a second caller with the same key waits for the
    // first build instead of computing the table again.
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.tables.find(key);
    if (found != s.tables.end()) return found->second;
    std::shared_ptr<const void> table = build();
    ++s.builds;
    s.tables.emplace(std::move(key), table);
    return table;
}

int64_t TubeTableCache::builds() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.builds;
}

} // namespace qel
