#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plugin/processor/LinkedValues.h"

// The linking rules once more, as a small model written from their
// description (the README's "How a block's values flow" and the editor's
// linked channels, LinkedValues' class comment), and a host that drives a
// linking and the model side by side over a seeded random history.
namespace linked_model {

using Id = std::int32_t;
using Changes = std::vector<std::pair<Id, double>>;
using Values = std::map<Id, float>;

struct Pair {
    Id left;
    Id right;
};

// What the pairs hold and what the host is told, block by block.
class Model {
public:
    Model(std::vector<Pair> pairs, Id modeId, Values initial) : pairs(std::move(pairs)), modeId(modeId), held(initial) {
        forget();
    }

    // Mono below 0.33333, linked stereo above 0.666667, dual between.
    static bool isLinked(float mode) { return !(mode >= 0.33333) || mode > 0.666667; }
    static bool isMono(float mode) { return !(mode >= 0.33333); }

    const Values& values() const { return held; }

    // A restored state: every value as stored, the position its "Mode" sets,
    // nothing copied, nothing owed; the host knows every value.
    void restore(const Values& state) {
        for (const auto& [id, v] : state) held[id] = v;
        position = positionOf(held.at(modeId));
        forget();
    }

    // The last value of each of the block's changes; what the block
    // reports (nothing when it cannot report: then it stays owed).
    Values block(const Changes& changes, bool canReport) {
        std::map<Id, float> sent;
        for (const auto& [id, v] : changes) sent[id] = static_cast<float>(v);
        // A value the host sends settles what was owed for it.
        for (const auto& [id, v] : sent) owed.erase(id);

        bool switchMoved = false;
        if (sent.count(modeId) != 0) {
            const Position to = positionOf(sent[modeId]);
            switchMoved = to != position;
            position = to;
            held[modeId] = sent[modeId];
            // Into a linked position: every left value copied to its
            // right partner, every paired value owed.
            if (switchMoved && position != Dual) {
                for (const Pair& p : pairs) held[p.right] = held[p.left];
                syncOwed = true;
            }
        }
        // What a half holds already is an echo, not the host's own value.
        std::set<Id> echoes;
        for (const auto& [id, v] : sent)
            if (held.count(id) != 0 && held[id] == v) echoes.insert(id);
        std::set<Id> pairedIds;
        for (const Pair& p : pairs) {
            pairedIds.insert(p.left);
            pairedIds.insert(p.right);
            const bool hasLeft = sent.count(p.left) != 0, hasRight = sent.count(p.right) != 0;
            if (!hasLeft && !hasRight) continue;
            const float l = hasLeft ? sent[p.left] : 0.0f, r = hasRight ? sent[p.right] : 0.0f;
            if (position == Dual || (switchMoved && hasLeft && hasRight)) {
                // Dual, or a pair whole with the move: as given.
                if (hasLeft) held[p.left] = l;
                if (hasRight) held[p.right] = r;
            } else if (!hasLeft || !hasRight) {
                // One half: moved (or any value in a block that moved the
                // switch), the partner takes it and is reported; chased, the
                // half is reported again; unchanged, nothing.
                const Id half = hasLeft ? p.left : p.right, partner = hasLeft ? p.right : p.left;
                const float v = hasLeft ? l : r;
                const Kind k = switchMoved ? Moved : kind(half, v);
                if (k == Moved) {
                    held[half] = held[partner] = v;
                    owed.insert(partner);
                } else if (k == Chased) {
                    owed.insert(half);
                }
            } else {
                // Both: the half the host moved, the left one when it moved
                // both; the other yields and is reported; neither moved:
                // nothing changes, chased halves reported again.
                const Kind kl = kind(p.left, l), kr = kind(p.right, r);
                if (kl == Moved || kr == Moved) {
                    const bool leftWins = kl == Moved;
                    const float v = leftWins ? l : r;
                    const Id loser = leftWins ? p.right : p.left;
                    held[p.left] = held[p.right] = v;
                    if ((leftWins ? r : l) != v) owed.insert(loser);
                } else {
                    if (kl == Chased) owed.insert(p.left);
                    if (kr == Chased) owed.insert(p.right);
                }
            }
        }
        for (const auto& [id, v] : sent)
            if (id != modeId && pairedIds.count(id) == 0) held[id] = v;
        // Every value the host sends that the half did not hold is its
        // lane; the same lane re-sent keeps what it was told since.
        for (const auto& [id, v] : sent) {
            if (echoes.count(id) != 0 || (lane.count(id) != 0 && lane[id] == v)) continue;
            lane[id] = v;
            told[id] = false;
        }
        if (!canReport) return {};
        Values reports;
        if (syncOwed)
            for (const Pair& p : pairs) reports[p.left] = held[p.left], reports[p.right] = held[p.right];
        for (const Id id : owed) reports[id] = held[id];
        syncOwed = false;
        owed.clear();
        for (const auto& [id, v] : reports) told[id] = v != lane[id];
        return reports;
    }

private:
    enum Position { Dual, Link, Mono };
    enum Kind { Unchanged, Chased, Moved };

    static Position positionOf(float mode) { return isMono(mode) ? Mono : isLinked(mode) ? Link : Dual; }

    // The host's lane re-sent after it was told another value, and before
    // it sent any other: chased; what the half holds: unchanged.
    Kind kind(Id half, float v) {
        if (v == held[half]) return Unchanged;
        return told[half] && lane[half] == v ? Chased : Moved;
    }

    void forget() {
        lane = held;
        told.clear();
        owed.clear();
        syncOwed = false;
    }

    std::vector<Pair> pairs;
    Id modeId;
    Position position = Dual;
    Values held;
    Values lane;
    std::map<Id, bool> told;
    std::set<Id> owed;
    bool syncOwed = false;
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
    std::vector<Pair> pairs; // every pair
    std::vector<Pair> moved; // the pairs the host moves
    std::vector<Id> settable; // every value the host holds and checks (Mode included)
    Id mode;
    Id plain;                // an unpaired value
    std::vector<Id> rights;  // every right half
};

// A host over a random history: moves of one half or both, to new values and
// back to earlier ones; the controller's mirror of a half the host moved in
// the same block, the next one or never; stretches of constant lanes written
// before every block where the host's value differs (as JUCE-based hosts play
// automation); reports taken as the host's own and, where the controller
// hands them back, sent again with the next block unless a lane writes over
// them; mode moves, Bypass, restored states and blocks that cannot report.
// After every block: the plant against the model, and the rules' own
// promises (a move lands, host and plug-in agree after a block that reports,
// constant lanes leave a pair steady from the second block on, or the third
// where the controller's mirrors go with the block).
class RandomHost {
public:
    // mirrorWhen: 0 the controller's mirror goes with the same block, 1 with
    // the next one, 2 never (a host that does not send its mirrors on).
    RandomHost(Plant& plant, const Layout& layout, const Values& initial, unsigned seed, bool handsBack,
               int mirrorWhen)
        : plant(plant), layout(layout), model(layout.pairs, layout.mode, initial), host(initial), lane(initial),
          random(seed), handsBack(handsBack), mirrorWhen(mirrorWhen), what("seed " + std::to_string(seed)),
          edits(*this) {
        controller.prepare(layout.mode, pairsOf(layout), edits);
    }

    // Runs `blocks` blocks; false at the first failure.
    bool run(int blocks) {
        partsAtStart = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        for (int b = 0; b < blocks; ++b) {
            at = what + ", block " + std::to_string(b);
            if (!step()) return false;
        }
        return true;
    }

    int lanesStretches = 0;
    int movesLanded = 0;

private:
    static constexpr float Levels[] = {0.2f, 0.35f, 0.5f, 0.65f, 0.8f};

    static std::vector<LinkedValues::Pair> pairsOf(const Layout& layout) {
        std::vector<LinkedValues::Pair> pairs;
        for (const Pair& p : layout.pairs) pairs.push_back({p.left, p.right});
        return pairs;
    }

    float level() { return Levels[pick(5)]; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }
    Id partnerOf(Id id) const {
        for (const Pair& p : layout.pairs) {
            if (p.left == id) return p.right;
            if (p.right == id) return p.left;
        }
        return -1;
    }

    // The controller (LinkedHostValues) over the host's values: what it
    // hands back is sent with the next block, its mirrors with the same
    // block, the next one or never.
    class Controller final : public LinkedHostValues::Host {
    public:
        explicit Controller(RandomHost& h) : h(h) {}
        double value(Id id) override { return h.host.count(id) != 0 ? h.host[id] : 0.0; }
        void handBack(Id id, double v) override {
            h.editLog += " back " + std::to_string(id);
            h.delayed.erase(id);
            if (h.handsBack) h.pending[id] = v;
        }
        void mirror(Id id, double v) override {
            const int when = h.mirrorWhen;
            h.editLog += " mirror " + std::to_string(id) + (when == 0 ? " now" : when == 1 ? " next" : " never");
            // Never: a host that does not send the mirrors on.
            if (when == 2) return;
            h.host[id] = static_cast<float>(v);
            h.delayed.erase(id);
            if (when == 0) h.pending[id] = v;
            if (when == 1) h.delayed[id] = v;
        }

    private:
        RandomHost& h;
    };

    // A value reaches the host's parameter and its controller (the later
    // value of a parameter that a late mirror was to go with).
    void hostValue(Id id, double v) {
        delayed.erase(id);
        const auto before = static_cast<float>(host[id]);
        const bool wasLinked = controller.channelsLinked(edits);
        host[id] = static_cast<float>(v);
        controller.hostSet(id, before, wasLinked, edits);
    }
    // The host sets a value itself.
    void set(Id id, double v, std::set<Id>& ownThisBlock) {
        pending[id] = v;
        ownThisBlock.insert(id);
        hostValue(id, v);
    }

    bool step() {
        std::set<Id> own;
        const bool inStretch = stretchLeft > 0;
        if (!inStretch && chance(0.01)) {
            // A restored state: the host reads its values from the controller.
            Values state;
            for (const Id id : layout.settable) state[id] = id == layout.mode ? Modes[pick(3)] : level();
            plant.restore(state);
            model.restore(state);
            for (const auto& [id, v] : state) host[id] = lane[id] = v;
            controller.takeHostValues(edits);
            told.clear();
            pending.clear();
            delayed.clear();
        }
        // The mirrors the controller made that go with this block.
        for (const auto& [id, v] : delayed) pending[id] = v;
        delayed.clear();

        bool canReport = true;
        if (inStretch) {
            --stretchLeft;
            for (const auto& [id, v] : lanes)
                if (host[id] != v) set(id, v, own);
        } else {
            const int action = pick(10);
            if (action <= 3) {
                // One half, or both halves of a pair, to a level (earlier ones come back often).
                const Pair& p = layout.moved[static_cast<std::size_t>(pick(static_cast<int>(layout.moved.size())))];
                const int which = pick(3);
                const float l = level(), r = level();
                if (which != 1) set(p.left, l, own);
                if (which != 0) set(p.right, r, own);
            } else if (action == 4) {
                set(layout.plain, level(), own);
            } else if (action == 5 && chance(0.5)) {
                set(layout.mode, Modes[pick(3)], own);
            } else if (action == 6 && chance(0.4)) {
                bypassed = !bypassed;
            } else if (action == 7) {
                // Constant lanes on one to four halves, each block for a while.
                lanes.clear();
                for (int n = 1 + pick(4); n > 0; --n) {
                    const Pair& p = layout.moved[static_cast<std::size_t>(pick(static_cast<int>(layout.moved.size())))];
                    lanes[chance(0.5) ? p.left : p.right] = level();
                }
                stretchLeft = 3 + pick(10);
                stretchStart = true;
                ++lanesStretches;
                for (const auto& [id, v] : lanes)
                    if (host[id] != v) set(id, v, own);
                --stretchLeft;
            }
            canReport = stretchStart || !chance(0.1);
        }
        const bool firstOfStretch = stretchStart;
        stretchStart = false;
        if (stretchLeft == 0) lanes.clear();

        // The block, as the host sends it and as the model takes it.
        Changes changes(pending.begin(), pending.end());
        pending.clear();
        Values before;
        for (const Id id : layout.settable) before[id] = plant.held(id);
        const bool modeSent = std::any_of(changes.begin(), changes.end(),
                                          [&](const auto& c) { return c.first == layout.mode; });
        const bool linkedBefore = Model::isLinked(before[layout.mode]);
        const Values reported = plant.block(changes, bypassed, canReport);
        const Values expected = model.block(changes, canReport);

        trace(changes, reported, canReport, own);

        // The plant against the model.
        for (const Id id : layout.settable) {
            EXPECT_EQ(plant.held(id), model.values().at(id)) << at << ": id " << id;
            const bool mayLag = plant.rightMayLag() && std::find(layout.rights.begin(), layout.rights.end(), id) !=
                                                          layout.rights.end();
            if (!mayLag) {
                EXPECT_EQ(plant.control(id), plant.held(id)) << at << ": the control of id " << id;
            }
        }
        EXPECT_EQ(reported, expected) << at << ": the reports";

        // A move lands: a value that is neither what the half held nor the
        // host's lane chased after it was told another value.
        if (linkedBefore && !modeSent) {
            for (const Pair& p : layout.pairs) {
                auto moved = [&](Id id, float& v) {
                    const auto found = std::find_if(changes.begin(), changes.end(),
                                                    [id](const auto& c) { return c.first == id; });
                    if (found == changes.end()) return false;
                    v = static_cast<float>(found->second);
                    return v != before[id] && !(told[id] && lane[id] == v);
                };
                float l = 0.0f, r = 0.0f;
                const bool leftMoved = moved(p.left, l), rightMoved = moved(p.right, r);
                if (!leftMoved && !rightMoved) continue;
                const float v = leftMoved ? l : r;
                EXPECT_EQ(plant.held(p.left), v) << at << ": a move of the pair " << p.left << " lands";
                EXPECT_EQ(plant.held(p.right), v) << at << ": a move of the pair " << p.left << " lands";
                ++movesLanded;
            }
        }
        // What the host sends that the half held already (after the copies
        // of a move into a linked position) is an echo, not a lane.
        const auto sentMode = std::find_if(changes.begin(), changes.end(),
                                           [&](const auto& c) { return c.first == layout.mode; });
        const bool copied = sentMode != changes.end() && Model::isLinked(static_cast<float>(sentMode->second)) &&
                            (Model::isLinked(before[layout.mode]) != true ||
                             Model::isMono(before[layout.mode]) != Model::isMono(static_cast<float>(sentMode->second)));
        for (const auto& [id, v] : changes) {
            const auto f = static_cast<float>(v);
            const bool right = std::find(layout.rights.begin(), layout.rights.end(), id) != layout.rights.end();
            if (f == (copied && right ? before[partnerOf(id)] : before[id])) continue;
            if (lane[id] != f) told[id] = false;
            lane[id] = f;
        }

        // The meters of an engine block (reported first) end the moment in
        // which the controller takes a value for the host driving both
        // halves; the host takes the reports as its own and hands them to
        // the controller.
        if (canReport && !bypassed) controller.hostSet(-2, 0.0f, controller.channelsLinked(edits), edits);
        for (const auto& [id, v] : reported) {
            told[id] = v != lane[id];
            hostValue(id, v);
        }
        if (canReport) {
            for (const Id id : layout.settable)
                EXPECT_EQ(host[id], plant.held(id)) << at << ": the host and the plug-in agree on id " << id;
        }

        // Constant lanes: steady from the second block on.
        if (inStretch || firstOfStretch) {
            Values pairsNow;
            for (const Pair& p : layout.pairs)
                for (const Id id : {p.left, p.right}) pairsNow[id] = plant.held(id);
            // A mirror the controller sends with the block is the host's own
            // value of the partner: when it mirrors the first value the host
            // writes for a half it knew only from a report, the partner's
            // lane written next is a move, and the pair settles a block later.
            const int from = mirrorWhen == 0 ? 3 : 2;
            if (firstOfStretch) {
                stretchBlock = 1;
            } else if (++stretchBlock <= from) {
                steady = pairsNow;
            } else {
                EXPECT_EQ(pairsNow, steady) << at << ": constant lanes, block " << stretchBlock;
            }
        }
        if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != partsAtStart) {
            ADD_FAILURE() << "the last blocks:\n" << recent();
            return false;
        }
        return true;
    }

    // The last blocks, shown on a failure.
    void trace(const Changes& changes, const Values& reported, bool canReport, const std::set<Id>& own) {
        std::string line = at + (bypassed ? " (bypassed)" : "") + ": sent";
        for (const auto& [id, v] : changes)
            line += " " + std::to_string(id) + (own.count(id) != 0 ? "=" : "~") + std::to_string(v).substr(0, 5);
        line += canReport ? "; told" : "; cannot report";
        for (const auto& [id, v] : reported) line += " " + std::to_string(id) + "=" + std::to_string(v).substr(0, 5);
        line += "; holds";
        for (const Id id : layout.settable) line += " " + std::to_string(plant.held(id)).substr(0, 5);
        line += "; the controller:" + (editLog.empty() ? std::string(" -") : editLog);
        editLog.clear();
        history[next++ % 12] = line;
    }
    std::string recent() const {
        std::string text;
        for (std::size_t k = next > 12 ? next - 12 : 0; k < next; ++k) text += history[k % 12] + "\n";
        return text;
    }

    static constexpr float Modes[] = {0.0f, 0.5f, 1.0f};

    Plant& plant;
    const Layout& layout;
    Model model;
    Values host;     // the host's own values
    Values lane;     // what it last sent, or knew
    std::map<Id, bool> told; // told another value since
    std::map<Id, double> pending;
    std::map<Id, double> delayed; // mirrors sent with the next block
    std::map<Id, float> lanes;
    int stretchLeft = 0;
    bool stretchStart = false;
    int stretchBlock = 0;
    Values steady;
    bool bypassed = false;
    std::mt19937 random;
    bool handsBack;
    int mirrorWhen;
    std::string what;
    std::string at;
    LinkedHostValues controller;
    std::string editLog;
    Controller edits;
    int partsAtStart = 0;
    std::string history[12];
    std::size_t next = 0;
};

} // namespace linked_model
