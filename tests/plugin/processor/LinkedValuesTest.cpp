#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plugin/processor/LinkedValues.h"
#include "tests/plugin/processor/LinkedValuesModel.h"

namespace {

using Id = LinkedValues::Id;

// Two pairs, the mode and an unpaired control, as a product might number them.
enum : Id { AL, AR, BL, BR, ModeId, Plain, IdCount };
constexpr double Dual = 0.5, Link = 1.0, Mono = 0.0;

struct LinkedControls final : LinkedValues::Controls {
    float value(Id id) const override {
        const auto found = values.find(id);
        return found == values.end() ? std::nanf("") : found->second;
    }
    void write(Id id, float v) override {
        if (values.count(id) != 0) values[id] = v;
        written.push_back(id);
    }
    std::map<Id, float> values{{AL, 0.3f}, {AR, 0.6f}, {BL, 0.1f}, {BR, 0.4f}, {ModeId, 0.5f}, {Plain, 0.0f}};
    std::vector<Id> written;
};

struct LinkedReports final : LinkedValues::Reports {
    void report(Id id, double value) override { list.emplace_back(id, value); }
    std::vector<std::pair<Id, double>> list;
};

using Values = std::vector<std::pair<Id, double>>;

// Reports compared as the controls hold their values: single precision.
std::vector<std::pair<Id, float>> asFloats(const Values& list) {
    std::vector<std::pair<Id, float>> out;
    for (const auto& [id, v] : list) out.emplace_back(id, static_cast<float>(v));
    return out;
}

// A linking, its controls and a host that keeps its own copy of every value:
// what it sent, then what it was told.
struct LinkedRig {
    LinkedRig() {
        linking.prepare(IdCount, ModeId, {{AL, AR}, {BL, BR}});
        for (const auto& [id, v] : controls.values) host[id] = v;
    }

    // One block; its reports reach the host in the block unless `reported` is false.
    LinkedReports block(const Values& changes, bool reported = true, bool rightHidden = true) {
        linking.beginBlock(rightHidden, controls);
        for (const auto& [id, v] : changes) {
            linking.take(id, v);
            host[id] = v;
        }
        linking.apply(controls);
        LinkedReports reports;
        if (!reported) return reports;
        linking.report(controls, reports);
        for (const auto& [id, v] : reports.list) host[id] = v;
        return reports;
    }

    // Every value of the host equals its control's.
    void expectHostAgrees(const std::string& what) const {
        for (const auto& [id, v] : controls.values)
            EXPECT_EQ(static_cast<float>(host.at(id)), v) << what << ": id " << id;
    }

    LinkedValues linking;
    LinkedControls controls;
    std::map<Id, double> host;
};

const char* nameOf(double mode) { return mode == Dual ? "dual" : mode == Link ? "link" : "mono"; }

// Block patterns x modes x whether the block could report (a bypassed block
// that cannot, reported by the next one): the pairs end where the rules put
// them, and after the reports the host holds the processor's values.
TEST(LinkedValues, BlockPatternsInEachModeEndOnTheRuleAndTheHostLearnsThem) {
    struct Expected {
        float al, ar;
        Values reports; // besides a move's paired values
    };
    struct Case {
        const char* what;
        Values before;
        Values block;
        Expected dual, linked;
    };
    // From (0.3, 0.6); linked, the move copied the left: (0.3, 0.3).
    const Case cases[] = {
        {"one half", {}, {{AL, 0.8}}, {0.8f, 0.6f, {}}, {0.8f, 0.8f, {{AR, 0.8}}}},
        {"the right half alone", {}, {{AR, 0.9}}, {0.3f, 0.9f, {}}, {0.9f, 0.9f, {{AL, 0.9}}}},
        {"one half, Mode re-sent", {}, {{ModeId, -1.0}, {AL, 0.8}}, {0.8f, 0.6f, {}}, {0.8f, 0.8f, {{AR, 0.8}}}},
        {"the pair whole, both new: the left", {}, {{AR, 0.1}, {AL, 0.8}}, {0.8f, 0.1f, {}},
         {0.8f, 0.8f, {{AR, 0.8}}}},
        {"the pair whole, the right changed", {}, {{AL, 0.3}, {AR, 0.7}}, {0.3f, 0.7f, {}},
         {0.7f, 0.7f, {{AL, 0.7}}}},
        {"the pair whole, a new left and an echo of its copy", {{AL, 0.5}}, {{AL, 0.6}, {AR, 0.5}},
         {0.6f, 0.5f, {}}, {0.6f, 0.6f, {{AR, 0.6}}}},
        {"a lane the host chases after its copy", {{AL, 0.2}, {AR, 0.7}}, {{AR, 0.7}}, {0.2f, 0.7f, {}},
         {0.2f, 0.2f, {{AR, 0.2}}}},
        {"a lane that moves after its copy", {{AL, 0.2}, {AR, 0.7}}, {{AR, 0.75}}, {0.2f, 0.75f, {}},
         {0.75f, 0.75f, {{AL, 0.75}}}},
        {"the pair whole on one new value (a half and its mirror), then a half back where it was: a move",
         {{AL, 0.5}, {AR, 0.5}}, {{AR, 0.6}}, {0.5f, 0.6f, {}}, {0.6f, 0.6f, {{AL, 0.6}}}},
        {"the pair whole, a half unchanged and one chasing its lane: nothing moves", {{AL, 0.2}, {AR, 0.7}},
         {{AL, 0.2}, {AR, 0.7}}, {0.2f, 0.7f, {}}, {0.2f, 0.2f, {{AR, 0.2}}}},
        {"the pair whole, the left chasing its lane and the right moved: the right", {{AR, 0.7}},
         {{AL, 0.3}, {AR, 0.9}}, {0.3f, 0.9f, {}}, {0.9f, 0.9f, {{AL, 0.9}}}},
        {"an unpaired value", {}, {{Plain, 0.9}}, {0.3f, 0.6f, {}}, {0.3f, 0.3f, {}}},
    };
    for (const Case& c : cases) {
        for (const double mode : {Dual, Link, Mono}) {
            for (const bool reported : {true, false}) {
                const std::string what = std::string(c.what) + ", " + nameOf(mode) + (reported ? "" : ", bypassed");
                LinkedRig rig;
                rig.block({{ModeId, mode}});
                rig.block(c.before);
                Values block = c.block;
                for (auto& [id, v] : block)
                    if (id == ModeId) v = mode;
                const LinkedReports inBlock = rig.block(block, reported);
                LinkedReports later = rig.block({});
                const Expected& e = mode == Dual ? c.dual : c.linked;
                EXPECT_EQ(rig.controls.values[AL], e.al) << what;
                EXPECT_EQ(rig.controls.values[AR], e.ar) << what;
                EXPECT_EQ(asFloats(reported ? inBlock.list : later.list), asFloats(e.reports)) << what;
                EXPECT_TRUE((reported ? later.list : inBlock.list).empty()) << what;
                rig.expectHostAgrees(what);
            }
        }
    }
}

TEST(LinkedValues, AMoveIntoALinkedPositionCopiesLeftToRightAndOwesEveryPairedValue) {
    for (const double mode : {Link, Mono}) {
        for (const bool reported : {true, false}) {
            LinkedRig rig;
            // The pair given whole with the move lands as given; the other is copied.
            const LinkedReports inBlock = rig.block({{ModeId, mode}, {BL, 0.2}, {BR, 0.9}}, reported);
            const LinkedReports later = rig.block({});
            const Values expected{{AL, 0.3}, {AR, 0.3}, {BL, 0.2}, {BR, 0.9}};
            EXPECT_EQ(asFloats(reported ? inBlock.list : later.list), asFloats(expected)) << nameOf(mode);
            EXPECT_EQ(rig.linking.mono(), mode == Mono);
            EXPECT_TRUE(rig.linking.linked());
            rig.expectHostAgrees(nameOf(mode));
        }
    }
}

// One half with the move into a linked position, from dual (0.3, 0.6): a
// value chosen for it lands on both; the host's own right value re-sent as
// it stands (a late controller's hand-back) leaves the move's copy, also in
// the next block when the move's block could not report the copy.
TEST(LinkedValues, AHalfThatComesWithAMoveIntoALinkedPosition) {
    struct Case {
        const char* what;
        Values block;
        float pair;
        Values next = {}; // the next block's, the move's block not reporting
    };
    const Case cases[] = {
        {"nothing of the pair", {}, 0.3f},
        {"the right half moved", {{AR, 0.9}}, 0.9f},
        {"the left half moved", {{AL, 0.8}}, 0.8f},
        {"the right half as it stands", {{AR, 0.6}}, 0.3f},
        {"the left half as it stands", {{AL, 0.3}}, 0.3f},
        {"the right half as it stood, in the next block", {}, 0.3f, {{AR, 0.6}}},
        {"the right half moved in the next block", {}, 0.9f, {{AR, 0.9}}},
    };
    for (const Case& c : cases) {
        for (const double mode : {Link, Mono}) {
            const std::string what = std::string(c.what) + ", " + nameOf(mode);
            LinkedRig rig;
            Values block{{ModeId, mode}};
            block.insert(block.end(), c.block.begin(), c.block.end());
            rig.block(block, c.next.empty());
            rig.block(c.next);
            rig.block({});
            EXPECT_EQ(rig.controls.values[AL], c.pair) << what;
            EXPECT_EQ(rig.controls.values[AR], c.pair) << what;
            rig.expectHostAgrees(what);
        }
    }
}

// The copies a move into a linked position owes stay owed when the switch
// leaves that position before a block could report them.
TEST(LinkedValues, CopiesOwedByAMoveIntoLinkStayOwedWhenTheSwitchLeavesIt) {
    LinkedRig rig;
    rig.block({{ModeId, Link}}, false);
    const LinkedReports later = rig.block({{ModeId, Dual}});
    EXPECT_EQ(asFloats(later.list), asFloats({{AL, 0.3}, {AR, 0.3}, {BL, 0.1}, {BR, 0.1}}));
    rig.expectHostAgrees("left before reported");
}

// A value the host sends itself while a report for it is still owed
// (bypassed blocks) is what it holds: the old report would undo it.
TEST(LinkedValues, AValueTheHostSendsSettlesWhatWasOwedForIt) {
    LinkedRig rig;
    rig.block({{ModeId, Link}});
    rig.block({{AL, 0.8}, {AR, 0.1}}, false); // owes AR 0.8
    rig.block({{AR, 0.4}}, false);            // mirrored: owes AL 0.4, AR is the host's own
    const LinkedReports later = rig.block({});
    EXPECT_EQ(later.list, (Values{{AL, 0.4}}));
    EXPECT_EQ(rig.controls.values[AL], 0.4f);
    EXPECT_EQ(rig.controls.values[AR], 0.4f);
    rig.expectHostAgrees("owed, then sent");
}

// A host that re-sends only what differs from its copy, with two constant
// lanes that disagree: the pair stays where the first block put it, also a
// pair whose halves were alike before, which the move did not copy.
// A block that cannot report leaves the host holding its own value of a
// mirrored half; that value re-sent (a refresh handing back what it takes
// for a copy) moved nothing, and the mirror is reported.
TEST(LinkedValues, AHostsOwnValueReSentBeforeItWasToldIsNoMove) {
    LinkedRig rig;
    rig.block({{ModeId, 1.0}});
    rig.block({{AL, 0.7}});
    rig.block({});
    rig.block({{AR, 0.2}}, false);
    rig.block({{AL, 0.7}});
    EXPECT_EQ(rig.controls.values[AL], 0.2f);
    EXPECT_EQ(rig.controls.values[AR], 0.2f);
    rig.expectHostAgrees("the host's value re-sent");
}

TEST(LinkedValues, TwoConstantLanesThatDisagreeLeaveThePairWhereTheFirstBlockPutIt) {
    for (const double mode : {Link, Mono}) {
        LinkedRig rig;
        rig.controls.values[BR] = 0.1f;
        rig.host[BR] = static_cast<double>(0.1f);
        rig.block({{ModeId, mode}});
        const std::map<Id, double> lanes{{AL, 0.2}, {AR, 0.7}, {BL, 0.2}, {BR, 0.7}};
        for (int b = 0; b < 200; ++b) {
            Values changes;
            for (const auto& [id, v] : lanes)
                if (rig.host[id] != v) changes.emplace_back(id, v);
            rig.block(changes);
            for (const Id id : {AL, AR, BL, BR}) ASSERT_EQ(rig.controls.values[id], 0.2f) << nameOf(mode) << " block " << b;
            rig.expectHostAgrees(nameOf(mode));
        }
    }
}

// Two constant lanes that disagree, written before every block or only
// where the host's value differs from the lane, with a block that writes no
// lanes after every 1 to 7 blocks (carrying nothing, or, as JUCE-based hosts
// send it, the values the host was told) and the stream broken off after it
// or not (a render's end): such a block says nothing new, so the pair holds
// the left lane's value throughout.
TEST(LinkedValues, TwoConstantLanesThatDisagreeHoldThePairThroughBlocksWithoutValues) {
    for (const double mode : {Link, Mono}) {
        for (const bool everyBlock : {true, false}) {
            for (const bool breaks : {false, true}) {
                const std::string what = std::string(nameOf(mode)) + (everyBlock ? ", every block" : ", on change") +
                                         (breaks ? ", broken off after each empty block" : "");
                LinkedRig rig;
                rig.block({{ModeId, mode}});
                const std::map<Id, double> lanes{{AL, 0.2}, {AR, 0.7}};
                int b = 0;
                for (int round = 0; round < 2; ++round) {
                    for (int gap = 1; gap <= 7; ++gap) {
                        for (int k = 0; k < gap; ++k, ++b) {
                            Values changes;
                            for (const auto& [id, v] : lanes)
                                if (everyBlock || rig.host[id] != v) changes.emplace_back(id, v);
                            rig.block(changes);
                            ASSERT_EQ(rig.controls.values[AL], 0.2f) << what << ", block " << b;
                            ASSERT_EQ(rig.controls.values[AR], 0.2f) << what << ", block " << b;
                        }
                        Values echoes;
                        for (const auto& [id, v] : lanes)
                            if (gap % 2 == 0 && rig.host[id] != v) echoes.emplace_back(id, rig.host[id]);
                        rig.block(echoes);
                        if (breaks) rig.linking.streamEnded();
                    }
                }
            }
        }
    }
}

// Entering mono from a heard right output: the right chain keeps its values
// until its fade is over; the host learns the copies at once.
TEST(LinkedValues, EnteringMonoWritesTheRightHalvesOnceTheRightOutputIsHidden) {
    LinkedRig rig;
    const LinkedReports move = rig.block({{ModeId, Mono}, {BL, 0.5}}, true, false);
    EXPECT_EQ(rig.controls.values[AR], 0.6f);
    EXPECT_EQ(rig.controls.values[BR], 0.4f);
    EXPECT_EQ(rig.host[AR], static_cast<double>(0.3f));
    EXPECT_EQ(rig.host[BR], 0.5);
    // A state saved meanwhile holds what the host was told.
    EXPECT_EQ(rig.linking.savedValue(AR, rig.controls), 0.3f);
    EXPECT_EQ(rig.linking.savedValue(BR, rig.controls), 0.5f);
    EXPECT_EQ(rig.linking.savedValue(AL, rig.controls), 0.3f);
    rig.block({}, true, false);
    EXPECT_EQ(rig.controls.values[AR], 0.6f);
    rig.block({}, true, true);
    EXPECT_EQ(rig.controls.values[AR], 0.3f);
    EXPECT_EQ(rig.controls.values[BR], 0.5f);
    rig.expectHostAgrees("after the fade");
    rig.controls.values[AR] = 0.7f; // a later value reaches the control alone
    EXPECT_EQ(rig.linking.savedValue(AR, rig.controls), 0.7f);

    // Left again before the fade ended: written at the move, before the block's values.
    LinkedRig back;
    back.block({{ModeId, Mono}}, true, false);
    back.block({{ModeId, Dual}, {AR, 0.9}}, true, false);
    EXPECT_EQ(back.controls.values[AR], 0.9f);
    EXPECT_EQ(back.controls.values[BR], 0.1f);
    back.expectHostAgrees("back to dual");

    // A restored state keeps its values: nothing waiting is written over them.
    LinkedRig restored;
    restored.block({{ModeId, Mono}}, true, false);
    restored.controls.values[AR] = 0.25f;
    restored.linking.restored(0.0f);
    EXPECT_EQ(restored.linking.savedValue(AR, restored.controls), 0.25f);
    restored.block({}, true, true);
    EXPECT_EQ(restored.controls.values[AR], 0.25f);
}

// LinkedValues with its controls, the right output hidden two blocks after
// a move into mono (or in the block, when the engine stops for it).
class LinkingPlant final : public linked_model::Plant {
public:
    LinkingPlant() { linking.prepare(IdCount, ModeId, {{AL, AR}, {BL, BR}}); }

    void restore(const linked_model::Values& state) override {
        for (const auto& [id, v] : state) controls.values[id] = v;
        linking.restored(state.at(ModeId));
    }
    linked_model::Values block(const linked_model::Changes& changes, bool, bool canReport) override {
        linking.beginBlock(hidden, controls);
        for (const auto& [id, v] : changes) linking.take(id, v);
        linking.apply(controls);
        if (!linking.mono()) {
            hidden = false;
            fadeLeft = 2;
        } else if (!hidden && (fadeLeft == 0 || ++stops % 3 == 0)) {
            hidden = true;
            linking.rightHidden(controls);
        }
        if (linking.mono() && fadeLeft > 0) --fadeLeft;
        linked_model::Values told;
        if (!canReport) return told;
        LinkedReports reports;
        linking.report(controls, reports);
        for (const auto& [id, v] : reports.list) told[id] = static_cast<float>(v);
        EXPECT_EQ(told.size(), reports.list.size()) << "a value reported twice in a block";
        return told;
    }
    float held(Id id) override { return linking.savedValue(id, controls); }
    float control(Id id) override { return controls.value(id); }
    bool rightMayLag() override { return linking.mono() && !hidden; }
    void breakStream(int) override { linking.streamEnded(); }

    LinkedValues linking;
    LinkedControls controls;
    bool hidden = false;
    int fadeLeft = 2;
    int stops = 0;
};

// Random histories of a person's moves and a host's reactions, the
// controller learning the host's values at once, up to 20 blocks later or
// never, the stream broken off now and then (and the plug-in off a while,
// pairs moved meanwhile): every move lands, reactions change nothing, host
// and plug-in agree.
TEST(LinkedValues, RandomHistoriesLandEveryMoveAndNoReaction) {
    const std::vector<linked_model::Pair> pairs{{AL, AR}, {BL, BR}};
    const linked_model::Layout layout{pairs, pairs, {AL, AR, BL, BR, ModeId, Plain}, ModeId, Plain, {AR, BR}};
    int landed = 0, back = 0, reactions = 0, late = 0, close = 0, afterBreak = 0, unjudged = 0, backWhileOff = 0,
        afterSilence = 0;
    // In seed 69 the processor takes a move for the host's own value re-sent
    // and reports what it kept, while the controller mirrors the move (a host
    // that hands values over at once): report and mirror must not undo each
    // other.
    for (const unsigned seed : linked_model::seedsToRun({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 69u})) {
        LinkingPlant plant;
        linked_model::RandomHost host(plant, layout, plant.controls.values, seed);
        EXPECT_TRUE(host.run(4000)) << "seed " << seed;
        landed += host.movesLanded;
        back += host.movesBack;
        reactions += host.reactionsSent;
        late += host.lateMirrors;
        close += host.movesClose;
        afterBreak += host.movesAfterBreak;
        unjudged += host.movesUnjudged;
        backWhileOff += host.movesBackWhileOff;
        afterSilence += host.reactionsAfterSilence;
    }
    // The histories reach what they are to check.
    if (!linked_model::runsCommittedSeeds()) return;
    EXPECT_GT(landed, 1000);
    EXPECT_GT(back, 300);
    EXPECT_GT(reactions, 300);
    // (A refresh mostly hands the processor's copy over with the move, in
    // one moment: handed back, not mirrored.)
    EXPECT_GT(late, 20);
    EXPECT_GT(close, 1000);
    EXPECT_GT(afterBreak, 30);
    EXPECT_GT(unjudged, 300);
    EXPECT_GT(backWhileOff, 10);
    EXPECT_GT(afterSilence, 0) << "reactions after blocks without values";
}

} // namespace
