#include "plugin/processor/LinkedValues.h"

#include <cmath>
#include <cstddef>

#include "plugin/processor/ControlValueTransforms.h"

namespace {

// Values that are not numbers count as equal, so they are never copied.
bool differ(float a, float b) { return a < b || a > b; }

} // namespace

void LinkedValues::prepare(Id idCount, Id mode, const std::vector<Pair>& pairList) {
    const auto size = static_cast<std::size_t>(idCount > 0 ? idCount : 0);
    modeId = mode >= 0 && static_cast<std::size_t>(mode) < size ? mode : -1;
    entries.assign(size, Entry{});
    partners.assign(size, -1);
    leftHalves.assign(size, false);
    lastSent.assign(size, std::nan(""));
    order.assign(size, -1);
    given = 0;
    pairs.clear();
    for (const Pair& pair : pairList) {
        if (pair.left < 0 || pair.right < 0 || static_cast<std::size_t>(pair.left) >= size ||
            static_cast<std::size_t>(pair.right) >= size || pair.left == pair.right)
            continue;
        pairs.push_back(pair);
        partners[static_cast<std::size_t>(pair.left)] = pair.right;
        partners[static_cast<std::size_t>(pair.right)] = pair.left;
        leftHalves[static_cast<std::size_t>(pair.left)] = true;
    }
}

LinkedValues::Entry* LinkedValues::entry(Id id) {
    if (id < 0 || static_cast<std::size_t>(id) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(id)];
}

LinkedValues::Id LinkedValues::partnerOf(Id id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= partners.size()) return -1;
    return partners[static_cast<std::size_t>(id)];
}

void LinkedValues::beginBlock() {
    syncOwed.store(false);
    for (std::size_t k = 0; k < given; ++k) entries[static_cast<std::size_t>(order[k])] = Entry{};
    given = 0;
}

void LinkedValues::take(Id id, double value) {
    Entry* e = entry(id);
    if (e == nullptr) return;
    if (!e->given) order[given++] = id;
    e->given = true;
    e->value = value;
    e->sent = value;
}

bool LinkedValues::moves(float modeValue) const {
    return ControlValueTransforms::isLinked(modeValue) != linkedPosition.load() ||
           ControlValueTransforms::isMono(modeValue) != monoPosition.load();
}

void LinkedValues::setPosition(float modeValue, Controls* copyPairs) {
    const bool nowLinked = ControlValueTransforms::isLinked(modeValue);
    linkedPosition.store(nowLinked);
    monoPosition.store(ControlValueTransforms::isMono(modeValue));
    if (!nowLinked || copyPairs == nullptr) return;
    syncOwed.store(true);
    for (const Pair& pair : pairs) {
        const float left = copyPairs->value(pair.left);
        if (differ(left, copyPairs->value(pair.right))) copyPairs->write(pair.right, left);
    }
}

bool LinkedValues::halfChanged(Id id, const Entry& e, const Controls& controls) const {
    const auto value = static_cast<float>(e.value);
    const double sent = lastSent[static_cast<std::size_t>(id)];
    const bool sentBefore = !std::isnan(sent);
    return (!sentBefore || differ(value, static_cast<float>(sent))) && differ(value, controls.value(id));
}

void LinkedValues::resolvePairs(const Controls& controls) {
    for (const Pair& pair : pairs) {
        Entry* left = entry(pair.left);
        Entry* right = entry(pair.right);
        if (!left->given || !right->given) continue;
        if (!differ(static_cast<float>(left->value), static_cast<float>(right->value))) continue;
        const bool leftChanged = halfChanged(pair.left, *left, controls);
        const bool rightChanged = halfChanged(pair.right, *right, controls);
        const bool leftWins = leftChanged == rightChanged || leftChanged;
        Entry* loser = leftWins ? right : left;
        loser->replaced = true;
        loser->value = leftWins ? left->value : right->value;
    }
}

void LinkedValues::apply(Controls& controls) {
    const Entry* mode = entry(modeId);
    const bool modeGiven = mode != nullptr && mode->given;
    const bool moved = modeGiven && moves(static_cast<float>(mode->value));
    if (modeGiven) {
        const auto value = static_cast<float>(mode->value);
        if (moved) setPosition(value, &controls);
        controls.write(modeId, value);
    }
    const bool linkedNow = linkedPosition.load();
    // A block that moved the switch applies its pairs as given.
    if (!moved && linkedNow) resolvePairs(controls);
    for (std::size_t k = 0; k < given; ++k) {
        const Id id = order[k];
        lastSent[static_cast<std::size_t>(id)] = entries[static_cast<std::size_t>(id)].sent;
    }

    for (std::size_t k = 0; k < given; ++k) {
        const Id id = order[k];
        if (id == modeId) continue;
        Entry& own = entries[static_cast<std::size_t>(id)];
        const auto value = static_cast<float>(own.value);
        const Id partner = partnerOf(id);
        if (linkedNow && partner >= 0 && !entries[static_cast<std::size_t>(partner)].given) {
            // A partner that comes in the same block takes its own value.
            controls.write(partner, value);
            own.mirrored = true;
        }
        controls.write(id, value);
    }
}

void LinkedValues::report(const Controls& controls, Reports& reports) {
    if (linkedPosition.load() && syncOwed.load()) {
        for (const Pair& pair : pairs) {
            reports.report(pair.left, controls.value(pair.left));
            reports.report(pair.right, controls.value(pair.right));
        }
    }
    syncOwed.store(false);
    // The values this block's changes ended on elsewhere than the host sent
    // them: the partners mirrored, and halves that yielded.
    for (std::size_t k = 0; k < given; ++k) {
        const Id id = order[k];
        Entry& own = entries[static_cast<std::size_t>(id)];
        if (own.replaced) reports.report(id, own.value);
        const Id partner = partnerOf(id);
        if (own.mirrored && partner >= 0) reports.report(partner, own.value);
        own.replaced = false;
        own.mirrored = false;
    }
}

void LinkedValues::restored(float modeValue) { setPosition(modeValue, nullptr); }
