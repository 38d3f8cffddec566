#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "plugin/controller/LinkedHostValues.h"
#include "plugin/processor/LinkedValues.h"

namespace {

using Id = LinkedValues::Id;
// The product's order: a pair below "Mode", "Mode", a pair above it, a meter.
constexpr Id HighL = 10, HighR = 11, ModeId = 13, OutR = 14, OutL = 15, Meter = 16, IdCount = 17;
constexpr float Linked = 1.0f, Dual = 0.5f;

// A host as Ardour drives the plug-in: a person's move goes to the
// processor with the next block; the processor's reports and the
// controller's edits become the host's values at once; the controller
// learns the host's values only at a GUI refresh, each value that changed
// since the last one, in id order, the meter last.
class ArdourLikeHost final : public LinkedHostValues::Host, LinkedValues::Controls, LinkedValues::Reports {
public:
    ArdourLikeHost() {
        for (const Id id : {HighL, HighR, OutR, OutL}) shown[id] = ctrl[id] = plug[id] = 0.5f;
        shown[ModeId] = ctrl[ModeId] = plug[ModeId] = Linked;
        shown[Meter] = ctrl[Meter] = 0.0f;
        processor.prepare(IdCount, ModeId, {{HighL, HighR}, {OutL, OutR}});
        processor.restored(Linked);
        controller.prepare(ModeId, {{HighL, HighR}, {OutL, OutR}}, *this);
    }

    void set(Id id, float v) { hostValue(id, v); }
    void refresh() {
        for (Id id = 0; id < IdCount; ++id) {
            if (unread.erase(id) == 0) continue;
            const float before = ctrl[id];
            const bool wasLinked = controller.channelsLinked(*this);
            ctrl[id] = shown[id];
            controller.hostSet(id, before, wasLinked, *this);
        }
    }
    // Returns the ids the block carried or reported.
    std::set<Id> block() {
        std::set<Id> touched;
        processor.beginBlock(false, *this);
        for (const auto& [id, v] : queue) {
            processor.take(id, v);
            touched.insert(id);
        }
        queue.clear();
        processor.apply(*this);
        reported.clear();
        processor.report(*this, *this);
        touched.insert(reported.begin(), reported.end());
        hostValue(Meter, shown[Meter] == 0.0f ? 0.1f : 0.0f, false);
        return touched;
    }
    float held(Id id) const { return plug.at(id); }
    float hostShows(Id id) const { return shown.at(id); }
    std::string edits;

private:
    void hostValue(Id id, float v, bool toProcessor = true) {
        shown[id] = v;
        unread.insert(id);
        if (toProcessor) queue[id] = v;
    }
    // The controller's side.
    double value(Id id) override { return ctrl[id]; }
    void handBack(Id id, double v) override {
        edits += " back " + std::to_string(id);
        hostValue(id, static_cast<float>(v));
    }
    void mirror(Id id, double v) override {
        edits += " mirror " + std::to_string(id) + "=" + std::to_string(v).substr(0, 4);
        ctrl[id] = static_cast<float>(v);
        hostValue(id, static_cast<float>(v));
    }
    // The processor's side.
    float value(Id id) const override {
        const auto found = plug.find(id);
        return found == plug.end() ? std::nanf("") : found->second;
    }
    void write(Id id, float v) override { plug[id] = v; }
    void report(Id id, double v) override {
        reported.insert(id);
        hostValue(id, static_cast<float>(v), false);
    }

    LinkedValues processor;
    LinkedHostValues controller;
    std::map<Id, float> shown, ctrl, plug, queue;
    std::set<Id> unread, reported;
};

// Seeded random histories of a person's moves of the two pairs (one half
// at a time, at least 4 blocks after the pair last changed, half of them
// back to a value the half held before) and of the mode switch, with the
// GUI refresh coming 0 to 20 blocks after each move (0: before the move's
// block) or between: the plug-in holds what the person set, and after a
// block the host shows it.
TEST(LinkedRefreshHistory, EveryMoveLandsWhenTheControllerLearnsLate) {
    static constexpr float Levels[] = {0.2f, 0.35f, 0.5f, 0.65f, 0.8f};
    const std::vector<std::pair<Id, Id>> pairs{{HighL, HighR}, {OutL, OutR}};
    int moves = 0, refreshesOfTwoMoves = 0, switchesThenMoves = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        ArdourLikeHost host;
        std::map<Id, float> want{{HighL, 0.5f}, {HighR, 0.5f}, {OutL, 0.5f}, {OutR, 0.5f}, {ModeId, Linked}};
        std::map<Id, std::set<float>> earlier;
        std::map<Id, int> lastChange;
        std::set<int> refreshes;
        int movesSinceRefresh = 0, lastSwitch = -100;
        std::string trace;
        for (int block = 0; block < 3000; ++block) {
            const std::string at = "seed " + std::to_string(seed) + ", block " + std::to_string(block);
            std::string line = at + ":";
            const bool linked = want[ModeId] == Linked;
            // Often a move right after a switch, so that a refresh hands both over.
            const int action = block - lastSwitch == 1 && pick(2) == 0 ? 0 : pick(100);
            const auto& [left, right] = pairs[static_cast<std::size_t>(pick(2))];
            const bool pairFree = block - lastChange[left] >= 4;
            if (action < 15 && pairFree) {
                const Id id = pick(2) == 0 ? left : right;
                float v = Levels[pick(5)];
                if (pick(2) == 0 && !earlier[id].empty())
                    v = *std::next(earlier[id].begin(), pick(static_cast<int>(earlier[id].size())));
                if (v != host.hostShows(id)) {
                    host.set(id, v);
                    earlier[id].insert(want[id]);
                    want[id] = v;
                    if (linked) want[id == left ? right : left] = v;
                    line += " moves " + std::to_string(id) + "=" + std::to_string(v).substr(0, 4);
                    ++moves;
                    if (++movesSinceRefresh == 2) ++refreshesOfTwoMoves;
                    if (block - lastSwitch <= 1) ++switchesThenMoves;
                    refreshes.insert(block + pick(21));
                }
            } else if (action < 18 && block - lastChange[HighL] >= 4 && block - lastChange[OutL] >= 4) {
                const float mode = linked ? Dual : Linked;
                host.set(ModeId, mode);
                want[ModeId] = mode;
                if (mode == Linked)
                    for (const auto& [l, r] : pairs) want[r] = want[l];
                lastSwitch = block;
                line += " switches to " + std::to_string(mode).substr(0, 3);
            } else if (action < 22) {
                refreshes.insert(block);
            }
            if (refreshes.erase(block) != 0) {
                host.edits.clear();
                host.refresh();
                movesSinceRefresh = 0;
                line += " | refresh:" + host.edits;
            }
            for (const Id id : host.block())
                for (const auto& [l, r] : pairs)
                    if (id == l || id == r) lastChange[l] = lastChange[r] = block;
            trace = trace.substr(trace.size() > 3000 ? trace.size() - 3000 : 0) + line + "\n";
            for (const auto& [id, v] : want) {
                ASSERT_EQ(host.held(id), v) << at << ": id " << id << " holds what the person set\n" << trace;
                ASSERT_EQ(host.hostShows(id), v) << at << ": the host shows id " << id << "\n" << trace;
            }
        }
    }
    // The histories reach what they are to check.
    EXPECT_GT(moves, 2000);
    EXPECT_GT(refreshesOfTwoMoves, 300);
    EXPECT_GT(switchesThenMoves, 50);
}

} // namespace
