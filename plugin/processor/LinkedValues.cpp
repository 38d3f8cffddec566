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
    fresh.lane = fresh.reactsTo = std::nan("");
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

float LinkedValues::savedValue(Id id, const Controls& controls) const {
    const float held = waitingValue(id);
    return std::isnan(held) ? controls.value(id) : held;
}

void LinkedValues::write(Id id, float value, Controls& controls) {
    // The right output still fades over to the left one: a step in the
    // right chain would be heard.
    if (monoPosition.load() && !rightHiddenAtStart && isRightHalf(id)) {
        waiting[static_cast<std::size_t>(id)].store(value);
        anyWaiting = true;
        return;
    }
    // The control is written before its waiting value is withdrawn, so a
    // saved state reads one or the other, never the value it replaced.
    controls.write(id, value);
    if (!std::isnan(waitingValue(id))) waiting[static_cast<std::size_t>(id)].store(std::nanf(""));
}

void LinkedValues::writeLinked(Id id, float value, Controls& controls) {
    Held& h = held[static_cast<std::size_t>(id)];
    // What the host held before the linking first changed it is its lane.
    if (std::isnan(h.lane)) h.lane = current(id, controls);
    write(id, value, controls);
}

void LinkedValues::writeWaiting(Controls& controls) {
    anyWaiting = false;
    for (const Pair& pair : pairs) {
        const float value = waitingValue(pair.right);
        if (!std::isnan(value)) write(pair.right, value, controls);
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
        for (Held& h : held) {
            h.owed = h.overMirror = h.laneTold = false;
            h.lane = h.reactsTo = std::nan("");
        }
        for (std::size_t k = 0; k < waitingSize; ++k) waiting[k].store(std::nanf(""));
        anyWaiting = false;
        syncOwed = false;
    }
    if (streamBroke.exchange(false)) {
        for (Held& h : held) {
            closeWindow(h);
            h.owedOverBreak = h.owed && !h.laneTold && !h.sentLast;
        }
    }
    rightHiddenAtStart = rightHidden;
    for (std::size_t k = 0; k < given; ++k) entries[static_cast<std::size_t>(order[k])] = Entry{};
    given = 0;
    if (anyWaiting && (rightHidden || !monoPosition.load())) writeWaiting(controls);
}

void LinkedValues::rightHidden(Controls& controls) {
    if (!monoPosition.load()) return;
    rightHiddenAtStart = true;
    if (anyWaiting) writeWaiting(controls);
}

void LinkedValues::take(Id id, double value) {
    Entry* e = entry(id);
    if (e == nullptr) return;
    if (e->fate == Fate::None) order[given++] = id;
    e->fate = Fate::AsGiven;
    e->value = value;
    e->sent = value;
    // The host holds what it sent.
    Held& h = held[static_cast<std::size_t>(id)];
    e->wasOwed = h.owed && !h.owedOverBreak;
    h.owed = false;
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
        if (!differ(left, current(pair.right, controls))) continue;
        writeLinked(pair.right, left, controls);
        // Reported with every paired value; until then the host's own value
        // re-sent is no move.
        held[static_cast<std::size_t>(pair.right)].owed = true;
    }
}

LinkedValues::Fate LinkedValues::judge(Id id, const Controls& controls) const {
    const Held& h = held[static_cast<std::size_t>(id)];
    const auto value = static_cast<float>(entries[static_cast<std::size_t>(id)].sent);
    if (!differ(value, current(id, controls))) return Fate::Unchanged;
    // Its own value re-sent before a block could tell it the change: the
    // host moved nothing.
    if (entries[static_cast<std::size_t>(id)].wasOwed && !std::isnan(h.lane) && !differ(value, static_cast<float>(h.lane)))
        return Fate::Reaction;
    if (std::isnan(h.reactsTo) || differ(value, static_cast<float>(h.reactsTo))) return Fate::AsGiven;
    // Re-sent over the controller's mirror: both halves back where they
    // were are a move of both.
    if (!h.overMirror) return Fate::Reaction;
    const Held& p = held[static_cast<std::size_t>(h.partner)];
    const Entry& partner = entries[static_cast<std::size_t>(h.partner)];
    const auto partnerSent = static_cast<float>(partner.sent);
    const bool partnerBack = partner.fate != Fate::None && differ(partnerSent, current(h.partner, controls)) &&
                             p.overMirror && !std::isnan(p.reactsTo) && !differ(partnerSent, static_cast<float>(p.reactsTo));
    return partnerBack ? Fate::AsGiven : Fate::Reaction;
}

void LinkedValues::judgePairs(const Controls& controls) {
    for (const Pair& pair : pairs) {
        Entry* left = entry(pair.left);
        Entry* right = entry(pair.right);
        if (left->fate != Fate::None) left->fate = judge(pair.left, controls);
        if (right->fate != Fate::None) right->fate = judge(pair.right, controls);
        if (left->fate == Fate::None || right->fate == Fate::None) continue;
        // Both halves: the one the host moved; the left one when it moved both.
        Entry* winner = left->fate == Fate::AsGiven ? left : right->fate == Fate::AsGiven ? right : nullptr;
        if (winner == nullptr) continue;
        Entry* loser = winner == left ? right : left;
        // A half the host set to the same value lands as given, whatever it was.
        const bool same = !differ(static_cast<float>(loser->sent), static_cast<float>(winner->value));
        loser->fate = same ? Fate::AsGiven : Fate::Yields;
        loser->value = winner->value;
    }
}

void LinkedValues::closeWindow(Held& h) {
    if (h.overMirror || !h.sentLast) h.reactsTo = std::nan("");
    h.overMirror = false;
}

void LinkedValues::keepLanes() {
    // A block without values, or with only what the host was told, says
    // nothing new (the reaction rule).
    const bool nothingNew = std::all_of(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(given), [this](Id id) {
        const Held& h = held[static_cast<std::size_t>(id)];
        return h.laneTold && !differ(static_cast<float>(entries[static_cast<std::size_t>(id)].sent), static_cast<float>(h.lane));
    });
    if (nothingNew) {
        for (Held& h : held) closeWindow(h);
        return;
    }
    // Every value the host sends is its lane from now on. It reacts to a
    // block in the next one only.
    for (Held& h : held) {
        h.reactsTo = std::nan("");
        h.overMirror = h.owedOverBreak = h.sentLast = false;
    }
    for (std::size_t k = 0; k < given; ++k) {
        Held& h = held[static_cast<std::size_t>(order[k])];
        h.sentLast = true;
        const double sent = entries[static_cast<std::size_t>(order[k])].sent;
        if (h.partner >= 0) {
            const Entry& partner = entries[static_cast<std::size_t>(h.partner)];
            h.overMirror = partner.fate != Fate::None && !differ(static_cast<float>(partner.sent), static_cast<float>(sent));
            if (h.overMirror) h.reactsTo = h.lane;
        }
        h.lane = sent;
        h.laneTold = false;
    }
}

void LinkedValues::apply(Controls& controls) {
    const Entry* mode = entry(modeId);
    const bool modeGiven = mode != nullptr && mode->fate != Fate::None;
    const bool moved = modeGiven && moves(static_cast<float>(mode->value));
    if (modeGiven) {
        const auto value = static_cast<float>(mode->value);
        // A right half that comes alone as it stands (the host's own value
        // re-sent) was not chosen for the new position: the copy stands.
        if (moved && ControlValueTransforms::isLinked(value)) {
            for (const Pair& pair : pairs) {
                Entry& right = entries[static_cast<std::size_t>(pair.right)];
                if (right.fate != Fate::None && entries[static_cast<std::size_t>(pair.left)].fate == Fate::None &&
                    !differ(static_cast<float>(right.sent), current(pair.right, controls)))
                    right.fate = Fate::Unchanged;
            }
        }
        if (moved) move(value, controls);
        controls.write(modeId, value);
    }
    // What the host knew of a value it never sent nor was told: the control's.
    for (std::size_t k = 0; k < given; ++k) {
        Held& h = held[static_cast<std::size_t>(order[k])];
        if (std::isnan(h.lane)) h.lane = current(order[k], controls);
    }
    const bool linkedNow = linkedPosition.load();
    // A block that moved the switch applies its pairs as given.
    if (!moved && linkedNow) judgePairs(controls);

    for (std::size_t k = 0; k < given; ++k) {
        const Id id = order[k];
        if (id == modeId) continue;
        const Entry& own = entries[static_cast<std::size_t>(id)];
        const auto value = static_cast<float>(own.value);
        const Id partner = partnerOf(id);
        switch (own.fate) {
        case Fate::Unchanged:
            break;
        case Fate::Reaction:
            owe(id, current(id, controls));
            break;
        case Fate::Yields:
            writeLinked(id, value, controls);
            owe(id, own.value);
            break;
        default:
            if (partner >= 0) {
                // A partner that comes in the same block takes its own value.
                const bool mirrored = linkedNow && entries[static_cast<std::size_t>(partner)].fate == Fate::None;
                write(id, value, controls);
                if (mirrored) {
                    writeLinked(partner, value, controls);
                    owe(partner, own.value);
                }
            } else {
                controls.write(id, value);
            }
            break;
        }
    }
    keepLanes();
}

void LinkedValues::tell(Held& h, double value) {
    if (differ(static_cast<float>(value), static_cast<float>(h.lane))) {
        h.reactsTo = h.lane;
        h.overMirror = false;
        h.laneTold = true;
    }
    h.lane = value;
}

void LinkedValues::report(const Controls& controls, Reports& reports) {
    // Owed until reported, whatever position the switch has moved to since.
    if (syncOwed) {
        for (const Pair& pair : pairs) {
            for (const Id id : {pair.left, pair.right}) {
                Held& h = held[static_cast<std::size_t>(id)];
                const float value = current(id, controls);
                reports.report(id, value);
                h.owed = false;
                tell(h, value);
            }
        }
    }
    syncOwed = false;
    for (std::size_t k = 0; k < owedCount; ++k) {
        Held& h = held[static_cast<std::size_t>(owedOrder[k])];
        if (h.owed) {
            reports.report(owedOrder[k], h.owedValue);
            tell(h, h.owedValue);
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
