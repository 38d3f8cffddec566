#include "plugin/processor/LinkedValues.h"

#include <cmath>

#include "plugin/processor/ControlValueTransforms.h"
#include "plugin/processor/LinkedControlPairs.h"

namespace {

// Values that are not numbers count as equal, so they are never copied.
bool differ(float a, float b) { return a < b || a > b; }

} // namespace

std::vector<LinkedValues::Pair> LinkedValues::productPairs(const std::function<Id(const std::string&)>& idOf) {
    std::vector<Pair> pairs;
    // Each left-to-right pair comes first, its twin after it.
    const auto& list = LinkedControlPairs::list();
    for (std::size_t k = 0; k < list.size(); k += 2) pairs.push_back({idOf(list[k].first), idOf(list[k].second)});
    return pairs;
}

void LinkedValues::prepare(Id idCount, Id mode, const std::vector<Pair>& pairList) {
    const auto size = static_cast<std::size_t>(idCount > 0 ? idCount : 0);
    modeId = mode >= 0 && static_cast<std::size_t>(mode) < size ? mode : -1;
    entries.assign(size, Entry{});
    Held fresh;
    fresh.lastSent = std::nan("");
    held.assign(size, fresh);
    order.assign(size, -1);
    given = 0;
    owedOrder.assign(size, -1);
    owedCount = 0;
    anyWaiting = false;
    syncOwed = false;
    waiting = std::make_unique<std::atomic<float>[]>(size);
    waitingSize = size;
    for (std::size_t k = 0; k < size; ++k) waiting[k].store(std::nanf(""));
    pairs.clear();
    for (const Pair& pair : pairList) {
        if (pair.left < 0 || pair.right < 0 || static_cast<std::size_t>(pair.left) >= size ||
            static_cast<std::size_t>(pair.right) >= size || pair.left == pair.right)
            continue;
        pairs.push_back(pair);
        held[static_cast<std::size_t>(pair.left)].partner = pair.right;
        held[static_cast<std::size_t>(pair.right)].partner = pair.left;
        held[static_cast<std::size_t>(pair.left)].left = true;
    }
}

LinkedValues::Entry* LinkedValues::entry(Id id) {
    if (id < 0 || static_cast<std::size_t>(id) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(id)];
}

LinkedValues::Id LinkedValues::partnerOf(Id id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= held.size()) return -1;
    return held[static_cast<std::size_t>(id)].partner;
}

bool LinkedValues::isRightHalf(Id id) const {
    return partnerOf(id) >= 0 && !held[static_cast<std::size_t>(id)].left;
}

float LinkedValues::waitingValue(Id id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= waitingSize) return std::nanf("");
    return waiting[static_cast<std::size_t>(id)].load();
}

float LinkedValues::current(Id id, const Controls& controls) const {
    const float held = waitingValue(id);
    return std::isnan(held) ? controls.value(id) : held;
}

void LinkedValues::writeGiven(Id id, float value, Controls& controls) {
    // The control is written before its waiting value is withdrawn, so a
    // saved state reads one or the other, never the value it replaced.
    controls.write(id, value);
    if (!std::isnan(waitingValue(id))) waiting[static_cast<std::size_t>(id)].store(std::nanf(""));
}

float LinkedValues::savedValue(Id id, float controlValue) const {
    const float held = waitingValue(id);
    return std::isnan(held) ? controlValue : held;
}

void LinkedValues::writeLinked(Id id, float value, Controls& controls) {
    // The right output still fades over to the left one: a step in the
    // right chain would be heard.
    if (monoPosition.load() && !rightHiddenAtStart && isRightHalf(id)) {
        waiting[static_cast<std::size_t>(id)].store(value);
        anyWaiting = true;
        return;
    }
    writeGiven(id, value, controls);
}

void LinkedValues::writeWaiting(Controls& controls) {
    anyWaiting = false;
    for (const Pair& pair : pairs) {
        const float value = waitingValue(pair.right);
        if (!std::isnan(value)) writeGiven(pair.right, value, controls);
    }
}

void LinkedValues::owe(Id id, double value) {
    Held& h = held[static_cast<std::size_t>(id)];
    h.owed = true;
    h.owedValue = value;
    if (h.listed) return;
    h.listed = true;
    owedOrder[owedCount++] = id;
}

void LinkedValues::beginBlock(bool rightHidden, Controls& controls) {
    if (restoredSince.exchange(false)) {
        // The host reads the restored values from the controller.
        for (Held& h : held) h.owed = h.overridden = false;
        for (std::size_t k = 0; k < waitingSize; ++k) waiting[k].store(std::nanf(""));
        anyWaiting = false;
        syncOwed = false;
    }
    rightHiddenAtStart = rightHidden;
    for (std::size_t k = 0; k < given; ++k) entries[static_cast<std::size_t>(order[k])] = Entry{};
    given = 0;
    if (anyWaiting && (rightHidden || !monoPosition.load())) writeWaiting(controls);
}

void LinkedValues::take(Id id, double value) {
    Entry* e = entry(id);
    if (e == nullptr) return;
    if (!e->given) order[given++] = id;
    e->given = true;
    e->value = value;
    e->sent = value;
    // The host holds what it sent.
    held[static_cast<std::size_t>(id)].owed = false;
}

bool LinkedValues::moves(float modeValue) const {
    return ControlValueTransforms::isLinked(modeValue) != linkedPosition.load() ||
           ControlValueTransforms::isMono(modeValue) != monoPosition.load();
}

void LinkedValues::move(float modeValue, Controls& controls) {
    const bool nowLinked = ControlValueTransforms::isLinked(modeValue);
    linkedPosition.store(nowLinked);
    monoPosition.store(ControlValueTransforms::isMono(modeValue));
    // Leaving mono: the right chain is heard again, with the values the host was told.
    if (anyWaiting && !monoPosition.load()) writeWaiting(controls);
    if (!nowLinked) return;
    syncOwed = true;
    for (const Pair& pair : pairs) {
        const float left = current(pair.left, controls);
        if (differ(left, current(pair.right, controls))) writeLinked(pair.right, left, controls);
    }
}

bool LinkedValues::halfChanged(Id id, const Entry& e, const Controls& controls) const {
    const auto value = static_cast<float>(e.value);
    const double sent = held[static_cast<std::size_t>(id)].lastSent;
    const bool sentBefore = !std::isnan(sent);
    return (!sentBefore || differ(value, static_cast<float>(sent))) && differ(value, current(id, controls));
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

void LinkedValues::findChasedLanes(const Controls& controls) {
    for (std::size_t k = 0; k < given; ++k) {
        const Id id = order[k];
        const Id partner = partnerOf(id);
        if (partner < 0 || entries[static_cast<std::size_t>(partner)].given) continue;
        Entry& own = entries[static_cast<std::size_t>(id)];
        const Held& h = held[static_cast<std::size_t>(id)];
        const auto value = static_cast<float>(own.sent);
        const float now = current(id, controls);
        if (!h.overridden || std::isnan(h.lastSent) || differ(value, static_cast<float>(h.lastSent)) ||
            !differ(value, now))
            continue;
        own.chased = true;
        own.replaced = true;
        own.value = now;
    }
}

void LinkedValues::apply(Controls& controls) {
    const Entry* mode = entry(modeId);
    const bool modeGiven = mode != nullptr && mode->given;
    const bool moved = modeGiven && moves(static_cast<float>(mode->value));
    if (modeGiven) {
        const auto value = static_cast<float>(mode->value);
        if (moved) move(value, controls);
        controls.write(modeId, value);
    }
    const bool linkedNow = linkedPosition.load();
    // A block that moved the switch applies its pairs as given.
    if (!moved && linkedNow) {
        resolvePairs(controls);
        findChasedLanes(controls);
    }
    for (std::size_t k = 0; k < given; ++k) {
        const Id id = order[k];
        held[static_cast<std::size_t>(id)].lastSent = entries[static_cast<std::size_t>(id)].sent;
    }

    for (std::size_t k = 0; k < given; ++k) {
        const Id id = order[k];
        if (id == modeId) continue;
        const Entry& own = entries[static_cast<std::size_t>(id)];
        if (own.chased) {
            owe(id, own.value);
            continue;
        }
        const auto value = static_cast<float>(own.value);
        const Id partner = partnerOf(id);
        // A partner that comes in the same block takes its own value.
        const bool mirrored = linkedNow && partner >= 0 && !entries[static_cast<std::size_t>(partner)].given;
        if (mirrored) writeLinked(partner, value, controls);
        if (own.replaced) {
            writeLinked(id, value, controls);
            owe(id, own.value);
        } else {
            writeGiven(id, value, controls);
            held[static_cast<std::size_t>(id)].overridden = false;
        }
        if (mirrored) owe(partner, own.value);
    }
}

void LinkedValues::report(const Controls& controls, Reports& reports) {
    if (syncOwed && linkedPosition.load()) {
        for (const Pair& pair : pairs) {
            for (const Id id : {pair.left, pair.right}) {
                Held& h = held[static_cast<std::size_t>(id)];
                reports.report(id, current(id, controls));
                h.owed = false;
                h.overridden = true;
            }
        }
    }
    syncOwed = false;
    for (std::size_t k = 0; k < owedCount; ++k) {
        Held& h = held[static_cast<std::size_t>(owedOrder[k])];
        if (h.owed) {
            reports.report(owedOrder[k], h.owedValue);
            h.overridden = true;
        }
        h.owed = false;
        h.listed = false;
    }
    owedCount = 0;
}

void LinkedValues::restored(float modeValue) {
    linkedPosition.store(ControlValueTransforms::isLinked(modeValue));
    monoPosition.store(ControlValueTransforms::isMono(modeValue));
    // The restored controls hold what a state saved now must say.
    for (std::size_t k = 0; k < waitingSize; ++k) waiting[k].store(std::nanf(""));
    restoredSince.store(true);
}

// --- The controller's share ------------------------------------------------------------

void LinkedHostValues::prepare(Id mode, const std::vector<LinkedValues::Pair>& pairs, Host& host) {
    modeId = mode;
    paired.clear();
    for (const LinkedValues::Pair& pair : pairs) {
        if (pair.left < 0 || pair.right < 0 || pair.left == pair.right) continue;
        paired[pair.left] = {pair.right, 0.0f, false, false};
        paired[pair.right] = {pair.left, 0.0f, false, false};
    }
    takeHostValues(host);
}

void LinkedHostValues::takeHostValues(Host& host) {
    for (auto& [id, own] : paired) {
        own.hostValue = static_cast<float>(host.value(id));
        own.mirroredTo = false;
        own.copyMadeApart = false;
    }
}

bool LinkedHostValues::channelsLinked(Host& host) const {
    return modeId >= 0 && ControlValueTransforms::isLinked(static_cast<float>(host.value(modeId)));
}

bool LinkedHostValues::equalsPartner(Id id, const Paired& own, Host& host) {
    return static_cast<float>(host.value(id)) == static_cast<float>(host.value(own.partner));
}

void LinkedHostValues::hostSet(Id id, float before, bool wasLinked, Host& host) {
    const auto found = paired.find(id);
    if (found == paired.end()) {
        if (modeId >= 0 && id == modeId) {
            if (!wasLinked && channelsLinked(host)) handBackCopiesMadeApart(host);
        } else {
            // Any other value (the meters after a block, at the latest)
            // ends the moment in which a host may override a mirror, or
            // hand on a copy ahead of the mode value that made it.
            for (auto& entry : paired) entry.second.mirroredTo = entry.second.copyMadeApart = false;
        }
    } else if (!channelsLinked(host)) {
        Paired& own = found->second;
        const auto now = static_cast<float>(host.value(id));
        own.hostValue = now;
        // Perhaps the processor's copy, reported before the host handed
        // on the mode value that made it.
        if (now != before) own.copyMadeApart = equalsPartner(id, own, host);
    } else {
        follow(id, found->second, before, host);
    }
}

void LinkedHostValues::handBackCopiesMadeApart(Host& host) {
    for (auto& [id, own] : paired) {
        const bool copy = own.copyMadeApart && equalsPartner(id, own, host);
        own.copyMadeApart = false;
        if (copy) host.handBack(id, host.value(id));
    }
}

void LinkedHostValues::follow(Id id, Paired& own, float before, Host& host) {
    const auto now = static_cast<float>(host.value(id));
    if (now == before) return;
    const bool mirroredTo = own.mirroredTo;
    own.mirroredTo = false;
    Paired& partner = paired.at(own.partner);
    if (equalsPartner(id, own, host)) {
        host.handBack(id, host.value(id));
        return;
    }
    const bool moved = now != own.hostValue;
    own.hostValue = now;
    // A host that overrides the mirror just made drives both halves.
    if (!moved || mirroredTo) return;
    partner.mirroredTo = true;
    host.mirror(own.partner, host.value(id));
}
