#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
// blocks, a pair's moves at least 4 blocks after its last change, half of
// them back to a value that half held before or its default); the
// controller learning the host's values at once (as JUCE-based hosts hand
// them over, its mirror going with the move's block), 1, 3 or 8 blocks
// later (a GUI refresh, its mirror going with that block) or never, chosen
// anew for each move; stretches of constant lanes written before every
// block where the host's value differs (as JUCE-based hosts play
// automation: the first writes are moves, the later ones reactions); the
// plug-in's reports taken as the host's own values; mode moves, Bypass,
// restored states and blocks that cannot report.
class RandomHost {
public:
    RandomHost(Plant& plant, const Layout& layout, const Values& initial, unsigned seed)
        : plant(plant), layout(layout), shown(initial), ctrl(initial), want(initial), random(seed),
          what("seed " + std::to_string(seed)), edits(*this) {
        for (const Pair& p : layout.pairs) {
            for (const Id id : {p.left, p.right}) {
                earlier[id].insert(initial.at(id));
                lastChange[id] = -Spacing;
            }
        }
        controller.prepare(layout.mode, pairsOf(layout), edits);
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
    int reactionsSent = 0;  // reactions that differed from what the plug-in held
    int lateMirrors = 0;    // mirrors the controller made a block or more after the move

private:
    static constexpr float Levels[] = {0.2f, 0.35f, 0.5f, 0.65f, 0.8f};
    static constexpr float Modes[] = {0.0f, 0.5f, 1.0f};
    static constexpr int Never = -1;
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
        shown[id] = static_cast<float>(v);
        // A hand-back of what a person just set is still that move.
        const auto found = pending.find(id);
        const bool move = found != pending.end() && found->second.second && found->second.first == v;
        pending[id] = {v, move};
    }

    // The controller learns the host's values that it does not hold yet, in
    // id order (as a GUI refresh hands them over), the mode first. (A mode
    // it learns after a paired value of the same refresh comes too late: a
    // move made apart is then mirrored as if linked.)
    void learn() {
        std::vector<Id> ids{layout.mode};
        for (const Id id : layout.settable)
            if (id != layout.mode) ids.push_back(id);
        for (const Id id : ids) {
            if (ctrl[id] == shown[id]) continue;
            const float before = ctrl[id];
            const bool wasLinked = controller.channelsLinked(edits);
            ctrl[id] = shown[id];
            controller.hostSet(id, before, wasLinked, edits);
        }
    }
    void endOfMoment() { controller.hostSet(-2, 0.0f, controller.channelsLinked(edits), edits); }

    // The host sets a value itself: a person's move or a lane re-sent.
    void set(Id id, float v, bool move) {
        editLog += std::string(move ? " | moves " : " | re-sends ") + std::to_string(id);
        shown[id] = v;
        pending[id] = {v, move};
        if (atOnce) learn();
    }

    // How this move's value reaches the controller.
    void chooseTiming() {
        static constexpr int Delays[] = {0, 1, 3, 8, Never};
        const int d = Delays[pick(5)];
        // A host that hands the controller every value at once holds it up to date.
        if (d == 0 && !atOnce) learn();
        atOnce = d == 0;
        if (d > 0) syncs.insert(block + d);
        lastMoveBlock = block;
    }

    bool pairFree(const Pair& p) const { return block - lastChange.at(p.left) >= Spacing; }

    // A value for a person's move of this half: half of them one it held before.
    float moveValue(Id id) {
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
        chooseTiming();
        for (const auto& [id, v] : moves) {
            if (v == shown[id]) continue;
            set(id, v, true);
        }
    }

    bool step() {
        if (stretchLeft == 0 && chance(0.005)) {
            // A restored state: the host reads its values from the controller.
            Values state;
            for (const Id id : layout.settable) state[id] = id == layout.mode ? Modes[pick(3)] : Levels[pick(5)];
            plant.restore(state);
            for (const auto& [id, v] : state) shown[id] = ctrl[id] = want[id] = v;
            controller.takeHostValues(edits);
            pending.clear();
            syncs.clear();
            for (auto& [id, b] : lastChange) b = block;
        }
        bool canReport = true;
        if (stretchLeft > 0) {
            // The lanes re-sent where the host's value differs: reactions.
            --stretchLeft;
            for (const auto& [id, v] : lanes)
                if (shown[id] != v) set(id, v, false);
        } else {
            const int action = pick(100);
            const auto& moved = layout.moved;
            const Pair& p = moved[static_cast<std::size_t>(pick(static_cast<int>(moved.size())))];
            if (action < 12) {
                if (pairFree(p)) personMoves(p);
            } else if (action < 14) {
                chooseTiming();
                set(layout.plain, Levels[pick(5)], true);
            } else if (action < 16 && std::all_of(layout.pairs.begin(), layout.pairs.end(),
                                                   [&](const Pair& q) { return pairFree(q); })) {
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
                    for (const auto& [id, v] : lanes)
                        if (shown[id] != v) set(id, v, true);
                }
            }
            canReport = stretchLeft > 0 || !chance(0.1);
        }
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
        for (const auto& [id, sent] : pending) {
            changes.emplace_back(id, sent.first);
            const auto v = static_cast<float>(sent.first);
            if (sent.second) {
                moves[id] = v;
            } else if (v != plant.held(id)) {
                ++reactionsSent;
            }
        }
        pending.clear();
        intend(moves);

        const Values reported = plant.block(changes, bypassed, canReport);
        trace(changes, moves, reported, canReport);

        // The plug-in's reports become the host's own values; a host that
        // hands values over at once hands them to the controller too.
        for (const auto& [id, v] : reported) shown[id] = v;
        // A person moves a pair only a while after the host last saw it change.
        for (const Pair& p : layout.pairs) {
            const bool seen = std::any_of(changes.begin(), changes.end(),
                                          [&](const auto& c) { return c.first == p.left || c.first == p.right; }) ||
                              reported.count(p.left) != 0 || reported.count(p.right) != 0;
            if (seen) lastChange[p.left] = lastChange[p.right] = block;
        }
        if (atOnce) {
            editLog += " | after";
            if (canReport && !bypassed) endOfMoment();
            learn();
        }

        for (const Id id : layout.settable) {
            EXPECT_EQ(plant.held(id), want[id]) << at << ": id " << id << " holds what was meant";
            const bool mayLag = plant.rightMayLag() &&
                                std::find(layout.rights.begin(), layout.rights.end(), id) != layout.rights.end();
            if (!mayLag) {
                EXPECT_EQ(plant.control(id), plant.held(id)) << at << ": the control of id " << id;
            }
            if (canReport) {
                EXPECT_EQ(shown[id], plant.held(id)) << at << ": the host and the plug-in agree on id " << id;
            }
        }
        if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != partsAtStart) {
            ADD_FAILURE() << "the last blocks (= a move, ~ a reaction):\n" << recent();
            return false;
        }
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
    std::set<int> syncs;                           // blocks before which the controller learns
    bool atOnce = true;                            // the controller learns every value at once
    std::map<Id, float> lanes;
    int stretchLeft = 0;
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

} // namespace linked_model
