#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plugin/controller/LinkedHostValues.h"
#include "plugin/processor/LinkedValues.h"

// A host that drives a linking over a seeded random history and knows, as a
// host does, which of the values it sends are a person's moves and which are
// its reactions to the plug-in (its lanes re-sent, the controller's mirrors
// and hand-backs). From that knowledge alone, not from the linking's own
// bookkeeping, it holds the linking to what a user expects:
// - every move a person makes lands (in a linked position on both halves,
//   the left one's value when a block moves both halves apart);
// - reactions never change a pair, so constant lanes leave it steady;
// - after every block that can report, host and plug-in agree.
namespace linked_model {

using Id = std::int32_t;
using Changes = std::vector<std::pair<Id, double>>;
using Values = std::map<Id, float>;

struct Pair {
    Id left;
    Id right;
};

// What the random host drives: a linking with its controls (LinkedValues
// alone, or a processor).
class Plant {
public:
    // A state restored between blocks.
    virtual void restore(const Values& state) = 0;
    // One block; the values reported (the last one of each id).
    virtual Values block(const Changes& changes, bool bypassed, bool canReport) = 0;
    // What the linking holds (a right value waiting for the mono fade counts).
    virtual float held(Id id) = 0;
    // What the engine's control holds.
    virtual float control(Id id) = 0;
    // Entering mono, the right output not hidden yet: right controls may lag.
    virtual bool rightMayLag() = 0;
    // The host's stream breaks off between two blocks: 0 a deactivation, 1
    // processing stopped, 2 a set-up.
    virtual void breakStream(int how) = 0;

protected:
    ~Plant() = default;
};

struct Layout {
    std::vector<Pair> pairs;  // every pair
    std::vector<Pair> moved;  // the pairs the host moves
    std::vector<Id> settable; // every value the host holds and checks (Mode included), in id order
    Id mode;
    Id plain;               // an unpaired value
    std::vector<Id> rights; // every right half
};

// Mono below 0.33333, linked stereo above 0.666667, dual between.
inline bool isLinked(float mode) { return !(mode >= 0.33333) || mode > 0.666667; }
inline bool isMono(float mode) { return !(mode >= 0.33333); }

// The history: a person's moves of one half or both (in about 12 % of the
// blocks, and again 1 to 6 blocks after half of them; half of them back to
// a value that half held before, its default or the value it showed before
// its last change); the controller learning the host's values at once (as
// JUCE-based hosts hand them over, its mirror going with the move's
// block), 0 to 20 blocks later (a GUI refresh as Ardour's: every value it
// has not learnt, in id order, as one moment, its mirrors going with that
// block) or never, chosen anew for each move; stretches of constant lanes
// written before every block, or only where the host's value differs (as
// JUCE-based hosts play automation: the first writes are moves, the later
// ones reactions), now and then a block writing none (it carries only the
// controller's edits, mostly reports handed back, and the stream often
// breaks off after it, as at a render's end); the plug-in's reports taken as the host's own values; mode
// moves, Bypass, restored states, blocks that cannot report, and the stream
// broken off between blocks, now and then for 3 to 5 blocks' time in which
// the plug-in is off: a person moves two pairs meanwhile, one half at a
// time and by turns, the host hands the controller each move at once with
// its other values after it, and the processor gets what the host holds
// when it runs again.
//
// A move in the block right after its pair changed may be a reaction to
// that change (blocks that long are ambiguous), so it is not judged: it may
// land or not. Every other move must: 2 or more blocks after the change, or
// the first after the stream broke off. Blocks count as the plug-in ran
// them: the time it was off counts none (it cannot see it). A move the
// controller's edit replaced before its block went out is lost, and fails.
// A move made while the plug-in is off is judged when it is made; one in
// the first block after, of a pair moved meanwhile (a lane's first write
// too), goes out with those moves, and is not: the plug-in cannot tell
// which is the newer. An unjudged move may land at once or only with the
// controller's mirror of it, which goes out when the controller has learnt
// it (a GUI refresh up to 20 blocks later, or the next time the host hands
// it values at once): its pair settles only a few blocks after that.
// Nor is a lane re-sent in the first block after the stream broke off
// judged, where its pair changed in the block before and the host was not
// told over that value it sent itself: to the plug-in it is a person's move
// made while it was off. Blocks that carry nothing but what the host was
// told say nothing new to the plug-in: after them a lane re-sent is judged
// so too, and a move of a pair is not judged where the host sent a half of
// it itself in the last block with values and was told over since (to the
// plug-in, that value again is the host's constant lane). Nor is a move
// judged, in the first block after the stream broke off, that sets a half
// to the value the host was last told for it while the pair's change since
// is still unreported: to the plug-in, it is the controller handing back
// that earlier copy after the newer change.
class RandomHost {
public:
    RandomHost(Plant& plant, const Layout& layout, const Values& initial, unsigned seed)
        : plant(plant), layout(layout), shown(initial), ctrl(initial), want(initial), laneOf(initial), random(seed),
          what("seed " + std::to_string(seed)), edits(*this) {
        for (const Pair& p : layout.pairs) {
            for (const Id id : {p.left, p.right}) {
                earlier[id].insert(initial.at(id));
                lastChange[id] = -Spacing;
            }
        }
        controller.prepare(layout.mode, pairsOf(layout), edits, layout.settable);
    }

    // Runs `blocks` blocks; false at the first failure.
    bool run(int blocks) {
        partsAtStart = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        for (block = 0; block < blocks; ++block) {
            at = what + ", block " + std::to_string(block);
            if (!step()) return false;
        }
        return true;
    }

    int movesLanded = 0;    // moves in a linked position that landed
    int movesBack = 0;      // of them, back to a value the half held before
    int movesClose = 0;      // judged moves 2 to 6 blocks after the pair changed
    int movesAfterBreak = 0; // judged moves right after it, the stream broken off since
    int movesUnjudged = 0;   // moves right after their pair changed
    int reactionsSent = 0;  // reactions that differed from what the plug-in held
    int reactionsAfterSilence = 0; // of them, after blocks without values
    int lateMirrors = 0;    // mirrors the controller made a block or more after the move
    // Moves, while the plug-in is off, of a half back to what it showed
    // before its partner's move made meanwhile was mirrored onto it.
    int movesBackWhileOff = 0;

private:
    static constexpr float Levels[] = {0.2f, 0.35f, 0.5f, 0.65f, 0.8f};
    static constexpr float Modes[] = {0.0f, 0.5f, 1.0f};
    static constexpr int Never = -1;
    // Mode moves come this many blocks after every pair's last change, and
    // once every unjudged move has settled.
    static constexpr int Spacing = 4;

    static std::vector<LinkedValues::Pair> pairsOf(const Layout& layout) {
        std::vector<LinkedValues::Pair> pairs;
        for (const Pair& p : layout.pairs) pairs.push_back({p.left, p.right});
        return pairs;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }
    const Pair* pairOf(Id id) const {
        for (const Pair& p : layout.pairs)
            if (p.left == id || p.right == id) return &p;
        return nullptr;
    }
    Id partnerOf(Id id) const {
        const Pair* p = pairOf(id);
        return p == nullptr ? -1 : p->left == id ? p->right : p->left;
    }
    bool linkedNow() const { return isLinked(want.at(layout.mode)); }

    // The controller's parameters and the edits it hands the host: the host
    // shows an edit at once and sends it with the next block it runs.
    class Edits final : public LinkedHostValues::Host {
    public:
        explicit Edits(RandomHost& h) : h(h) {}
        double value(Id id) override { return h.ctrl.count(id) != 0 ? h.ctrl[id] : 0.0; }
        void handBack(Id id, double v) override {
            h.editLog += " back " + std::to_string(id) + "=" + std::to_string(v).substr(0, 5);
            h.react(id, v);
        }
        void mirror(Id id, double v) override {
            h.editLog += " mirror " + std::to_string(id) + "=" + std::to_string(v).substr(0, 5);
            h.ctrl[id] = static_cast<float>(v);
            if (h.block > h.lastMoveBlock) ++h.lateMirrors;
            h.react(id, v);
        }

    private:
        RandomHost& h;
    };

    void react(Id id, double v) {
        show(id, static_cast<float>(v));
        // A hand-back of what a person just set is still that move; any
        // other edit of it replaces it in the host: the move is lost.
        const auto found = pending.find(id);
        const bool pendingMove = found != pending.end() && found->second.second;
        const bool move = pendingMove && found->second.first == v;
        if (pendingMove && !move) replaced[id] = static_cast<float>(found->second.first);
        pending[id] = {v, move};
    }
    // What the host shows, and what it showed before its last change.
    void show(Id id, float v) {
        if (shown[id] != v) before[id] = shown[id];
        shown[id] = v;
    }

    // The controller learns the host's values that changed since it last
    // learnt them (the controller's own edits aside) or that it does not
    // hold, in id order (as a GUI refresh hands them over).
    void learn() {
        std::vector<Id> ids(layout.settable);
        std::sort(ids.begin(), ids.end());
        for (const Id id : ids) {
            if (changed.erase(id) == 0 && ctrl[id] == shown[id]) continue;
            const float before = ctrl[id];
            const bool wasLinked = controller.channelsLinked(edits);
            ctrl[id] = shown[id];
            controller.hostSet(id, before, wasLinked, edits);
            if (const auto u = unmirrored.find(id); u != unmirrored.end()) u->second = true;
        }
    }
    void endOfMoment() {
        controller.hostSet(-2, 0.0f, controller.channelsLinked(edits), edits);
        // The controller's mirrors of the unjudged moves it has learnt go
        // with this block or the next: their pairs settle a while after.
        for (auto u = unmirrored.begin(); u != unmirrored.end();) {
            if (!u->second) {
                ++u;
                continue;
            }
            for (const Id id : {u->first, partnerOf(u->first)})
                if (const auto found = unsettled.find(id); found != unsettled.end())
                    found->second.first = std::max(found->second.first, block + 3);
            u = unmirrored.erase(u);
        }
    }
    bool awaitsMirror(Id id) const { return unmirrored.count(id) != 0 || unmirrored.count(partnerOf(id)) != 0; }

    // The host sets a value itself: a person's move or a lane re-sent.
    void set(Id id, float v, bool move) {
        editLog += std::string(move ? " | moves " : " | re-sends ") + std::to_string(id);
        if (shown[id] != v) changed.insert(id);
        show(id, v);
        pending[id] = {v, move};
        if (atOnce) learn();
    }

    // How this move's value reaches the controller.
    void chooseTiming() {
        const int kind = pick(10);
        const bool now = kind < 2;
        // A host that hands the controller every value at once holds it up to date.
        if (now && !atOnce) learn();
        atOnce = now;
        // A refresh 0 to 20 blocks later (0: before this block goes out), or never.
        if (kind >= 3) syncs.insert(block + pick(21));
        lastMoveBlock = block;
    }

    bool pairFree(const Pair& p) const { return block - lastChange.at(p.left) >= Spacing; }
    // Whether a person's move of the pair now (the values it sends) must
    // land: not in the block right after its last change, unless the
    // stream broke off since and the host was not told over a value it
    // sent itself there (a lane's pattern); nor a move back to an earlier
    // copy while its report is owed over a break.
    bool judged(const Pair& p, const std::vector<std::pair<Id, float>>& moves) const {
        const int last = lastChange.at(p.left);
        if (block == offUntil && last >= offStart) return false;
        if (ownToldOver(p.left) || ownToldOver(p.right)) return false;
        if (std::any_of(moves.begin(), moves.end(), [&](const auto& m) { return backToToldWhileOwed(m.first, m.second); }))
            return false;
        return ranSince(last) >= 2 || (lastBreak > last && !toldOverSentIn(p.left, last) && !toldOverSentIn(p.right, last));
    }
    // In the first block after the stream broke off, a half set to the
    // value the host was last told for it, where the pair has changed since
    // and no block told the host so (the half is meant to hold another
    // value): to the plug-in, the controller handing back that earlier
    // copy after the newer change, as a GUI refresh can. It may land or not.
    bool backToToldWhileOwed(Id id, float v) const {
        const bool firstAfterBreak = block == lastBreak || block == offUntil;
        const auto lane = laneOf.find(id);
        return firstAfterBreak && lane != laneOf.end() && laneIsTold.count(id) != 0 && lane->second == v &&
               want.at(id) != v;
    }
    // The blocks the plug-in ran since block `last`, this one included. It
    // counts no time while it is off, so a move in the first block after,
    // of a pair that changed in the last block before, comes to it right
    // after that change: where the host was told over a value it sent
    // itself there and a person sets that value again, the plug-in sees a
    // constant lane re-sent after a break.
    int ranSince(int last) const {
        const bool offBetween = block == offUntil && last < offStart;
        return block - last - (offBetween ? offUntil - offStart : 0);
    }
    // The host sent the half itself in the last block that carried values
    // and was told another value since: whatever blocks without values or
    // breaks come between, that value re-sent is its constant lane to the
    // plug-in, and so is a person's move back to it.
    bool ownToldOver(Id id) const {
        const auto found = sentIn.find(id);
        return found != sentIn.end() && found->second == lastValues && toldOverOwn.count(id) != 0;
    }
    bool toldOverSentIn(Id id, int b) const {
        const auto found = toldOverSent.find(id);
        return found != toldOverSent.end() && found->second == b;
    }
    // A value re-sent in the first block after the stream broke off, to a
    // pair that changed in the block before, where the host was not told
    // over that value it sent itself: to the plug-in, as a person's move
    // made while it was off (a lane's pattern, or a reset), it may land. So
    // may one after blocks without values, but a value the host sent in the
    // last block with values and was told over since.
    bool reactionMayLand(Id id) const {
        const Pair* p = pairOf(id);
        if (p == nullptr) return false;
        if (lastValues < block - 1 && !ownToldOver(id)) return true;
        return lastBreak == block && block - lastChange.at(p->left) == 1 && !toldOverSentIn(id, block - 1);
    }

    // A value for a person's move of this half: half of them one it held
    // before, a quarter the one it showed before its last change.
    float moveValue(Id id) {
        if (chance(0.25) && before.count(id) != 0 && before[id] != shown[id]) return before[id];
        if (chance(0.5)) {
            std::vector<float> back;
            for (const float v : earlier[id])
                if (v != shown[id]) back.push_back(v);
            if (!back.empty()) return back[static_cast<std::size_t>(pick(static_cast<int>(back.size())))];
        }
        return Levels[pick(5)];
    }

    // A person's move of one half or both halves of a pair.
    void personMoves(const Pair& p) {
        // Both halves in one block in a tenth of them, else the left or the right one.
        const int which = pick(10);
        std::vector<std::pair<Id, float>> moves;
        if (which <= 5) moves.emplace_back(p.left, moveValue(p.left));
        if (which == 0 || which > 5) moves.emplace_back(p.right, moveValue(p.right));
        // A half set to what the host shows sends nothing.
        std::erase_if(moves, [&](const auto& m) { return m.second == shown[m.first]; });
        chooseTiming();
        const int since = ranSince(lastChange.at(p.left));
        if (!judged(p, moves)) {
            unjudged.push_back(p);
        } else if (since == 1) {
            ++movesAfterBreak;
        } else if (since <= 6) {
            ++movesClose;
        }
        for (const auto& [id, v] : moves) set(id, v, true);
        // Half of them followed by another 1 to 6 blocks later.
        if (chance(0.5)) followUps[block + 1 + pick(6)] = p;
    }

    bool step() {
        if (block < offUntil) return offBlock();
        if (stretchLeft == 0 && chance(0.005)) {
            // A restored state: the host reads its values from the controller.
            Values state;
            for (const Id id : layout.settable) state[id] = id == layout.mode ? Modes[pick(3)] : Levels[pick(5)];
            plant.restore(state);
            for (const auto& [id, v] : state) shown[id] = ctrl[id] = want[id] = v;
            laneOf = state;
            laneIsTold.clear();
            controller.takeHostValues(edits);
            pending.clear();
            syncs.clear();
            followUps.clear();
            changed.clear();
            unsettled.clear();
            unmirrored.clear();
            for (auto& [id, b] : lastChange) b = block;
        }
        if (std::exchange(breakDue, false) || chance(0.015)) {
            // Between blocks; the deactivation, the dearest, the rarest.
            const int how = pick(12);
            plant.breakStream(how == 0 ? 0 : how < 7 ? 1 : 2);
            editLog += how == 0 ? " | deactivated" : how < 7 ? " | processing stopped" : " | set up";
            lastBreak = block;
            // A person often moves a pair right after it, most often one
            // that changed in the block before.
            if (chance(0.7)) {
                const auto& moved = layout.moved;
                const auto last = std::find_if(moved.begin(), moved.end(),
                                               [&](const Pair& q) { return lastChange.at(q.left) == block - 1; });
                followUps[block] = last != moved.end() ? *last : moved[static_cast<std::size_t>(pick(static_cast<int>(moved.size())))];
            }
            // Now and then it stays off a while, two quiet pairs moved meanwhile.
            std::vector<Pair> quiet;
            for (const Pair& q : layout.moved)
                if (pairFree(q) && !ownToldOver(q.left) && !ownToldOver(q.right)) quiet.push_back(q);
            if (stretchLeft == 0 && quiet.size() >= 2 && chance(0.5)) {
                const int first = pick(static_cast<int>(quiet.size()));
                const int second = (first + 1 + pick(static_cast<int>(quiet.size()) - 1)) % static_cast<int>(quiet.size());
                offPairs = {quiet[static_cast<std::size_t>(first)], quiet[static_cast<std::size_t>(second)]};
                offStart = block;
                offUntil = block + 3 + pick(3);
                if (!atOnce) learn();
                atOnce = true;
                return offBlock();
            }
        }
        unjudged.clear();
        const auto followUp = followUps.find(block);
        bool canReport = true;
        bool silent = false; // a block that writes no lanes and no moves
        if (stretchLeft > 0) {
            // The lanes re-sent where the host's value differs: reactions.
            --stretchLeft;
            // Now and then a block writes no lanes: it carries only the
            // controller's edits, mostly the plug-in's reports handed back
            // (a render's end often breaks the stream off after it).
            silent = emptyEvery > 0 && ++laneBlock % (emptyEvery + 1) == 0;
            if (silent) {
                breakDue = chance(0.3);
            } else {
                for (const auto& [id, v] : lanes)
                    if (everyBlock || shown[id] != v) set(id, v, false);
            }
        } else {
            const int action = pick(100);
            const auto& moved = layout.moved;
            const Pair& p = moved[static_cast<std::size_t>(pick(static_cast<int>(moved.size())))];
            if (followUp != followUps.end()) {
                if (block > lastChange.at(followUp->second.left)) personMoves(followUp->second);
            } else if (action < 12) {
                if (block > lastChange.at(p.left)) personMoves(p);
            } else if (action < 14) {
                chooseTiming();
                set(layout.plain, Levels[pick(5)], true);
            } else if (action < 16 && unsettled.empty() &&
                       std::all_of(layout.pairs.begin(), layout.pairs.end(), [&](const Pair& q) { return pairFree(q); })) {
                chooseTiming();
                set(layout.mode, Modes[pick(3)], true);
            } else if (action < 18) {
                bypassed = !bypassed;
            } else if (action < 21) {
                // Constant lanes on one to three halves of free pairs, JUCE-style.
                lanes.clear();
                for (int n = 1 + pick(3); n > 0; --n) {
                    const Pair& q = moved[static_cast<std::size_t>(pick(static_cast<int>(moved.size())))];
                    if (pairFree(q)) lanes[chance(0.5) ? q.left : q.right] = Levels[pick(5)];
                }
                if (!lanes.empty()) {
                    if (!atOnce) learn();
                    atOnce = true;
                    lastMoveBlock = block;
                    stretchLeft = 3 + pick(10);
                    everyBlock = chance(0.5);
                    emptyEvery = pick(8);
                    laneBlock = 0;
                    for (const auto& [id, v] : lanes) {
                        if (shown[id] == v) continue;
                        set(id, v, true);
                        // Its first write goes out with the moves made while the plug-in was off.
                        const Pair& q = *pairOf(id);
                        if (!judged(q, {{id, v}}) && std::none_of(unjudged.begin(), unjudged.end(), [&](const Pair& u) { return u.left == q.left; }))
                            unjudged.push_back(q);
                    }
                }
            }
            canReport = stretchLeft > 0 || !chance(0.1);
        }
        if (followUp != followUps.end()) followUps.erase(followUp);
        if (stretchLeft == 0) lanes.clear();
        // A GUI refresh due now: its mirrors go with this block.
        if (syncs.erase(block) != 0) {
            editLog += " | refresh";
            learn();
            endOfMoment();
        }

        // What the block carries, and what it means.
        Changes changes;
        std::map<Id, float> moves;
        // A block that writes nothing keeps a person's moves for the next.
        std::map<Id, std::pair<double, bool>> sending;
        for (auto p = pending.begin(); p != pending.end();) {
            if (silent && p->second.second) {
                ++p;
                continue;
            }
            sending.insert(*p);
            p = pending.erase(p);
        }
        // Whether the block carries anything but what the plug-in told the
        // host (its reports handed back): else it says nothing new.
        const bool withValues = std::any_of(sending.begin(), sending.end(), [&](const auto& c) {
            const auto lane = laneOf.find(c.first);
            return lane == laneOf.end() || laneIsTold.count(c.first) == 0 || lane->second != static_cast<float>(c.second.first);
        });
        for (const auto& [id, sent] : sending) {
            changes.emplace_back(id, sent.first);
            const auto v = static_cast<float>(sent.first);
            if (sent.second) {
                moves[id] = v;
            } else if (v != plant.held(id) && judgedOff.count(id) == 0 && reactionMayLand(id)) {
                moves[id] = v;
                if (std::none_of(unjudged.begin(), unjudged.end(), [&](const Pair& u) { return u.left == pairOf(id)->left; }))
                    unjudged.push_back(*pairOf(id));
            } else if (v != plant.held(id) && judgedOff.count(id) == 0) {
                ++reactionsSent;
                if (lastValues < block - 1) ++reactionsAfterSilence;
            }
        }
        judgedOff.clear();
        if (!silent) {
            // A move the controller's edit replaced is still what a person meant.
            for (const auto& [id, v] : replaced) moves.emplace(id, v);
            replaced.clear();
        }
        // Unjudged moves: what they may leave.
        std::map<Id, std::set<float>> mayHold;
        // As the plug-in held them: moves made while it was off have not reached it.
        std::set<Id> together; // pairs together before it, by left half (a restored state may hold one apart)
        Values unmoved; // what their pairs held before
        for (const Pair& p : unjudged) {
            if (plant.held(p.left) == plant.held(p.right)) together.insert(p.left);
            for (const Id id : {p.left, p.right}) {
                unmoved[id] = plant.held(id);
                mayHold[id].insert(want[id]);
                for (const Id m : {p.left, p.right})
                    if (moves.count(m) != 0) mayHold[id].insert(moves[m]);
            }
        }
        intend(moves);

        const Values reported = plant.block(changes, bypassed, canReport);
        trace(changes, moves, reported, canReport);

        // An unjudged move lands or not, now or with the controller's
        // mirror of it, a few blocks after the controller learns it (a GUI
        // refresh may come many blocks later): the pair holds one of its
        // values (whole when linked) and host and plug-in may disagree
        // meanwhile.
        movesUnjudged += static_cast<int>(unjudged.size());
        for (const auto& [id, values] : mayHold) {
            auto& [until, all] = unsettled[id];
            until = block + 3;
            all.insert(values.begin(), values.end());
        }
        for (auto u = unsettled.begin(); u != unsettled.end();) {
            const float h = plant.held(u->first);
            EXPECT_TRUE(u->second.second.count(h) != 0) << at << ": id " << u->first << " holds " << h << ", none of its move's values";
            want[u->first] = h;
            u = block >= u->second.first && !awaitsMirror(u->first) ? unsettled.erase(u) : std::next(u);
        }
        // (A restored state may hold a linked pair apart; a move taken as
        // a reaction leaves it so.)
        for (const Pair& p : unjudged) {
            if (linkedNow() && (together.count(p.left) != 0 || want[p.left] != unmoved[p.left] || want[p.right] != unmoved[p.right])) {
                EXPECT_EQ(want[p.left], want[p.right]) << at << ": a linked pair apart after an unjudged move";
            }
        }

        // The plug-in's reports become the host's own values; a host that
        // hands values over at once hands them to the controller too.
        for (const auto& [id, v] : reported) {
            if (shown[id] != v) changed.insert(id);
            show(id, v);
        }
        // An unjudged move the host still shows where the plug-in's partner
        // half does not hold it: the controller's mirror of it may yet land.
        for (const Pair& p : unjudged)
            for (const Id id : {p.left, p.right})
                if (moves.count(id) != 0 && shown[id] != plant.held(partnerOf(id))) unmirrored[id] = ctrl[id] == shown[id];
        for (const auto& [id, v] : changes) {
            const Pair* p = pairOf(id);
            if (p != nullptr && reported.count(id) != 0 && reported.at(id) != static_cast<float>(v)) toldOverSent[id] = block;
            if (!withValues) continue;
            sentIn[id] = block;
            sentValue[id] = static_cast<float>(v);
            toldOverOwn.erase(id);
            laneOf[id] = static_cast<float>(v);
            laneIsTold.erase(id);
        }
        if (withValues) lastValues = block;
        for (const auto& [id, v] : reported) {
            if (const auto sent = sentValue.find(id); sent != sentValue.end() && sent->second != v) toldOverOwn.insert(id);
            if (const auto lane = laneOf.find(id); lane != laneOf.end() && lane->second != v) laneIsTold.insert(id);
            laneOf[id] = v;
        }
        // A person moves a pair only a while after the host last saw it change.
        for (const Pair& p : layout.pairs) {
            const bool seen = std::any_of(changes.begin(), changes.end(),
                                          [&](const auto& c) { return c.first == p.left || c.first == p.right; }) ||
                              reported.count(p.left) != 0 || reported.count(p.right) != 0;
            if (seen) lastChange[p.left] = lastChange[p.right] = block;
        }
        if (atOnce) {
            editLog += " | after";
            if (canReport) endOfMoment();
            learn();
        }

        for (const Id id : layout.settable) {
            EXPECT_EQ(plant.held(id), want[id]) << at << ": id " << id << " holds what was meant";
            const bool mayLag = plant.rightMayLag() &&
                                std::find(layout.rights.begin(), layout.rights.end(), id) != layout.rights.end();
            if (!mayLag) {
                EXPECT_EQ(plant.control(id), plant.held(id)) << at << ": the control of id " << id;
            }
            if (canReport && unsettled.count(id) == 0) {
                EXPECT_EQ(shown[id], plant.held(id)) << at << ": the host and the plug-in agree on id " << id;
            }
        }
        if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != partsAtStart) {
            ADD_FAILURE() << "the last blocks (= a move, ~ a reaction):\n" << recent();
            return false;
        }
        return true;
    }

    // A block's time in which the plug-in is off: a person moves a half of
    // one pair and of the other by turns, so that the controller sees each
    // pair's moves moments apart (a half set again in its next moment may be
    // the processor's report, and is left to the processor, which gets both
    // halves at once here). What a person meant is judged at once; what the
    // host holds goes with the first block.
    bool offBlock() {
        unjudged.clear();
        syncs.erase(block);
        followUps.erase(block);
        const int turn = block - offStart;
        const Pair& p = offPairs[static_cast<std::size_t>(turn % 2)];
        const Id id = chance(0.5) ? p.left : p.right;
        float v = moveValue(id);
        if (v == shown[id]) v = v == Levels[0] ? Levels[1] : Levels[0];
        if (turn >= 2 && linkedNow() && before.count(id) != 0 && v == before[id] && id != offMoved[turn % 2]) ++movesBackWhileOff;
        offMoved[turn % 2] = id;
        lastMoveBlock = block;
        set(id, v, true);
        pending[id].second = false;
        judgedOff.insert(id);
        intend({{id, v}});
        // The host's other values after it end the controller's moment.
        endOfMoment();
        history[next++ % 16] = at + " (off): moves " + std::to_string(id) + "=" + std::to_string(v).substr(0, 5) +
                               "; the controller:" + editLog;
        editLog.clear();
        return true;
    }

    // What the block's moves are meant to leave. Reactions change nothing,
    // and nor does a half set to what it holds (over a mirror the host showed).
    void intend(std::map<Id, float> moves) {
        std::erase_if(moves, [&](const auto& m) { return pairOf(m.first) != nullptr && m.second == want[m.first]; });
        const auto mode = moves.find(layout.mode);
        if (mode != moves.end()) {
            const bool wasLinked = linkedNow(), wasMono = isMono(want[layout.mode]);
            want[layout.mode] = mode->second;
            // Into a linked position (or from one to the other): the right
            // halves copy the left ones.
            if (linkedNow() && (!wasLinked || wasMono != isMono(mode->second)))
                for (const Pair& p : layout.pairs) want[p.right] = want[p.left];
            for (auto& [id, b] : lastChange) b = block;
        }
        for (const auto& [id, v] : moves) {
            if (id == layout.mode) continue;
            const Pair* p = pairOf(id);
            if (p == nullptr) {
                want[id] = v;
                continue;
            }
            earlier[id].insert(v);
            lastChange[p->left] = lastChange[p->right] = block;
            if (std::any_of(unjudged.begin(), unjudged.end(), [&](const Pair& u) { return u.left == p->left; })) continue;
            for (const Id half : {p->left, p->right}) {
                unsettled.erase(half);
                unmirrored.erase(half);
            }
            if (!linkedNow()) {
                want[id] = v;
                continue;
            }
            // The left half's value when a block moves both.
            const bool leftMoved = moves.count(p->left) != 0;
            if (id == p->right && leftMoved) continue;
            if (mode != moves.end()) continue;
            want[p->left] = want[p->right] = v;
            movesLanded += 1;
            if (earlier[id].size() > 1) ++movesBack;
        }
    }

    // The last blocks, shown on a failure.
    void trace(const Changes& changes, const std::map<Id, float>& moves, const Values& reported, bool canReport) {
        std::string line = at + (bypassed ? " (bypassed)" : "") + (atOnce ? "" : " (late controller)") + ": sent";
        for (const auto& [id, v] : changes)
            line += " " + std::to_string(id) + (moves.count(id) != 0 ? "=" : "~") + std::to_string(v).substr(0, 5);
        line += canReport ? "; told" : "; cannot report";
        for (const auto& [id, v] : reported) line += " " + std::to_string(id) + "=" + std::to_string(v).substr(0, 5);
        line += "; holds";
        for (const Id id : layout.settable) line += " " + std::to_string(plant.held(id)).substr(0, 5);
        line += "; the controller:" + (editLog.empty() ? std::string(" -") : editLog);
        editLog.clear();
        history[next++ % 16] = line;
    }
    std::string recent() const {
        std::string text;
        for (std::size_t k = next > 16 ? next - 16 : 0; k < next; ++k) text += history[k % 16] + "\n";
        return text;
    }

    Plant& plant;
    const Layout& layout;
    Values shown; // what the host shows: its own values
    Values ctrl;  // the controller's values
    Values want;  // what the moves so far are meant to leave
    std::map<Id, std::set<float>> earlier; // the values each half held
    std::map<Id, int> lastChange;          // the block a pair last changed in, by half
    std::map<Id, std::pair<double, bool>> pending; // sent with the next block: value, a person's move
    std::map<Id, float> replaced;                  // a person's pending moves the controller's edits replaced
    std::map<Id, float> before;                    // what the host showed before its last change
    std::set<Id> changed;                          // host values changed since the controller learnt them
    std::map<Id, int> toldOverSent;                // the last block that told a half over what the host sent
    std::map<Id, int> sentIn;                      // the last block the host sent a value in
    std::map<Id, float> sentValue;                 // the value it sent there
    std::set<Id> toldOverOwn;                      // told another value since
    // The host's own value of each half as the plug-in knows it (what it
    // last sent or was told), and whether it was told.
    std::map<Id, float> laneOf;
    std::set<Id> laneIsTold;
    int lastValues = -1;                           // the last block that carried values
    std::map<int, Pair> followUps;                 // moves due at a block
    std::vector<Pair> unjudged;                    // this block's moves right after their pair changed
    // Halves an unjudged move left unsettled: until which block, and the values they may hold.
    std::map<Id, std::pair<int, std::set<float>>> unsettled;
    // Halves an unjudged move set, until the controller's moment after it
    // learnt them (true: learnt) ends.
    std::map<Id, bool> unmirrored;
    int lastBreak = -1000;                         // the first block after the stream last broke off
    int offStart = -1;                             // the first block's time the plug-in was last off
    int offUntil = -1;                             // the first block it runs after that
    std::vector<Pair> offPairs;                    // the pairs a person moves meanwhile, by turns
    Id offMoved[2] = {-1, -1};                     // the half of each moved last
    std::set<Id> judgedOff;                        // the host's values from moves judged while it was off
    std::set<int> syncs;                           // blocks before which the controller learns
    bool atOnce = true;                            // the controller learns every value at once
    std::map<Id, float> lanes;
    int stretchLeft = 0;
    bool everyBlock = false; // the lanes written before every block, not only where the host's value differs
    int emptyEvery = 0;      // a block without values after this many (0: none)
    int laneBlock = 0;
    bool breakDue = false;
    bool bypassed = false;
    int block = 0;
    int lastMoveBlock = 0;
    std::mt19937 random;
    std::string what;
    std::string at;
    LinkedHostValues controller;
    std::string editLog;
    Edits edits;
    int partsAtStart = 0;
    std::string history[16];
    std::size_t next = 0;
};

// Whether the committed seeds run (LINKED_MODEL_SEEDS unset): what the
// histories reach is counted over them; a scan says only what fails.
inline bool runsCommittedSeeds() { return std::getenv("LINKED_MODEL_SEEDS") == nullptr; }

// The seeds to run: the given ones, or a range "first-last" from
// LINKED_MODEL_SEEDS (a scan for faults the committed seeds miss).
inline std::vector<unsigned> seedsToRun(std::vector<unsigned> seeds) {
    const char* range = std::getenv("LINKED_MODEL_SEEDS");
    if (range == nullptr) return seeds;
    char* end = nullptr;
    const unsigned long first = std::strtoul(range, &end, 10);
    const unsigned long last = *end == '-' ? std::strtoul(end + 1, nullptr, 10) : first;
    seeds.clear();
    for (unsigned long seed = first; seed <= last; ++seed) seeds.push_back(static_cast<unsigned>(seed));
    return seeds;
}

} // namespace linked_model
