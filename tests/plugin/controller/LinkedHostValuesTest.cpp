#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugin/controller/LinkedHostValues.h"

namespace {

using Id = LinkedHostValues::Id;
// The product's order: a pair below "Mode", the mix, "Mode", a pair above it, a meter.
constexpr Id HighL = 10, HighR = 11, Mix = 12, ModeId = 13, OutR = 14, OutL = 15, Meter = 16;

struct Step {
    Id id;
    double value;
};

// The controller's values and the edits it hands the host.
struct HostDouble final : LinkedHostValues::Host {
    double value(Id id) override { return values[id]; }
    void handBack(Id id, double v) override { edits.push_back({"back", id, v}); }
    void mirror(Id id, double v) override {
        values[id] = v;
        edits.push_back({"mirror", id, v});
    }
    struct Edit {
        std::string kind;
        Id id;
        double value;
        bool operator==(const Edit&) const = default;
    };
    std::map<Id, double> values{{HighL, 0.5}, {HighR, 0.5}, {ModeId, 1.0}, {OutR, 0.5}, {OutL, 0.5}, {Meter, 0.0}};
    std::vector<Edit> edits;

    // The host sets the values one after the other, as it hands them to
    // the controller; the edits it is handed.
    std::vector<Edit> handOver(const std::vector<Step>& steps) {
        LinkedHostValues linking;
        linking.prepare(ModeId, {{HighL, HighR}, {OutL, OutR}}, *this, {HighL, HighR, Mix, ModeId, OutR, OutL});
        for (const Step& step : steps) {
            const auto before = static_cast<float>(values[step.id]);
            const bool wasLinked = linking.channelsLinked(*this);
            values[step.id] = step.value;
            linking.hostSet(step.id, before, wasLinked, *this);
        }
        return edits;
    }
};


// What a host hands the controller, in linked stereo at 0.5 everywhere. A
// GUI refresh (Ardour's) hands over, in id order, each value the host
// holds that changed since the last refresh, the meter last: values the
// host set blocks apart come in one moment, and the controller cannot tell
// which is the newer. It must never mirror one half over the value the host
// sent for the other in that moment, and it applies the moment's "Mode"
// first.
TEST(LinkedHostValues, TheValuesOfOneMomentAreOneChangeItsModeFirst) {
    using Edit = HostDouble::Edit;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<Edit> edits;
    };
    const Case cases[] = {
        // A person sets OutR to 0.3 and, blocks later, OutL back to 0.5
        // (which the processor has not had yet); then the refresh.
        {"OutR 0.3, OutL back to 0.5 held: no mirror over it", {{OutR, 0.3}, {OutL, 0.5}, {Meter, 0.1}}, {}},
        // The same after the processor's copy of OutL: the refresh hands
        // OutR as the controller holds it, then the older OutL.
        {"OutR as held, then an older OutL: no mirror over it", {{OutR, 0.5}, {OutL, 0.3}, {Meter, 0.1}}, {}},
        {"OutL 0.3 and OutR 0.5 as held, in the other order", {{OutL, 0.3}, {OutR, 0.5}, {Meter, 0.1}}, {}},
        {"OutR moved with the processor's copy of it: handed back",
         {{OutR, 0.3}, {OutL, 0.3}, {Meter, 0.1}}, {{"back", OutL, 0.3}}},
        {"OutR moved alone: mirrored as the moment ends", {{OutR, 0.3}, {Meter, 0.1}}, {{"mirror", OutL, 0.3}}},
        {"OutL moved alone: mirrored as the moment ends", {{OutL, 0.7}, {Meter, 0.1}}, {{"mirror", OutR, 0.7}}},
        {"OutR moved twice, a moment apart: each mirrored",
         {{OutR, 0.3}, {Meter, 0.1}, {OutR, 0.7}, {Meter, 0.2}}, {{"mirror", OutL, 0.3}, {"mirror", OutL, 0.7}}},
        {"OutL re-sent over its mirror in the next moment: no move",
         {{OutR, 0.3}, {Meter, 0.1}, {OutL, 0.5}, {Meter, 0.2}}, {{"mirror", OutL, 0.3}}},
        // The processor took the move for the host's own value re-sent and
        // reports the value it kept: mirrored, the two would undo each other
        // every block.
        {"OutR back to its value before its mirrored move, in the next moment: no mirror",
         {{OutR, 0.3}, {Meter, 0.1}, {OutR, 0.5}, {Meter, 0.2}}, {{"mirror", OutL, 0.3}}},
        // LINK to DUAL, HighL 0.3 30 ms later, then the refresh.
        {"HighL moved, then the switch to dual: not mirrored", {{HighL, 0.3}, {ModeId, 0.5}, {Meter, 0.1}}, {}},
        {"HighL moved, the switch standing: mirrored as the moment ends", {{HighL, 0.3}, {Meter, 0.1}},
         {{"mirror", HighR, 0.3}}},
        {"HighL moved, the mix, then the switch to dual: not mirrored",
         {{HighL, 0.3}, {Mix, 0.2}, {ModeId, 0.5}, {Meter, 0.1}}, {}},
        {"HighL moved and the mix, the switch standing: mirrored as the moment ends",
         {{HighL, 0.3}, {Mix, 0.2}, {Meter, 0.1}}, {{"mirror", HighR, 0.3}}},
        // Whichever came first, the processor settles it and reports.
        {"a move made apart, then the switch to linked: left to the processor",
         {{ModeId, 0.5}, {Meter, 0.1}, {HighR, 0.3}, {ModeId, 1.0}, {Meter, 0.2}}, {}},
        {"the switch to linked, then a move made apart above it: left to the processor",
         {{ModeId, 0.5}, {Meter, 0.1}, {ModeId, 1.0}, {OutR, 0.3}, {Meter, 0.2}}, {}},
        // The host switched to dual and back since the last refresh.
        {"a move with \"Mode\" as held: left to the processor", {{HighR, 0.3}, {ModeId, 1.0}, {Meter, 0.1}}, {}},
        // Dual, OutL set to OutR's value in a block that reported nothing;
        // then OutL 0.5 and LINK, and the refresh: OutL's older value, which
        // looked like a copy, is never handed back over the newer one.
        {"a copy-like value apart, then the switch and a newer value above it: not handed back",
         {{ModeId, 0.5}, {Meter, 0.1}, {OutR, 0.3}, {Meter, 0.2}, {OutL, 0.3}, {ModeId, 1.0}, {OutL, 0.5}, {Meter, 0.3}},
         {}},
    };
    for (const Case& c : cases) {
        HostDouble host;
        EXPECT_EQ(host.handOver(c.steps), c.edits) << c.what;
    }
}

// The host sets values one after the other, as it passes them to the controller.
TEST(LinkedHostValues, TheHostsValuesAreHandedBackOrMirroredAsItsLanesMove) {
    using Edit = HostDouble::Edit;
    struct Case {
        const char* what;
        double mode;
        std::vector<Step> sets;
        std::vector<Edit> edits;
    };
    const Case cases[] = {
        {"linked, a copy the host had not learned: handed back", 1.0, {{HighR, 0.6}}, {{"back", HighR, 0.6}}},
        {"linked, one half moved: mirrored as the moment ends", 1.0, {{HighL, 0.8}, {Meter, 0.0}}, {{"mirror", HighR, 0.8}}},
        {"linked, the host drives both halves after the mirror", 1.0, {{HighL, 0.8}, {Meter, 0.0}, {HighR, 0.5}, {Meter, 0.0}},
         {{"mirror", HighR, 0.8}}},
        {"linked, a lane re-set over its mirror in the next moment is no move", 1.0,
         {{HighL, 0.2}, {Meter, 0.0}, {HighR, 0.7}, {Meter, 0.0}, {HighL, 0.2}}, {{"mirror", HighR, 0.2}}},
        {"linked, halves set back later to what they were mirrored from: each a move", 1.0,
         {{HighR, 0.35}, {Meter, 0.0}, {OutL, 0.1}, {Meter, 0.0}, {HighL, 0.65}, {Meter, 0.0}, {OutL, 0.1}, {Meter, 0.0},
          {HighR, 0.35}, {Meter, 0.0}, {OutL, 0.1}, {Meter, 0.0}, {HighL, 0.65}, {Meter, 0.0}},
         {{"mirror", HighL, 0.35}, {"mirror", HighR, 0.65}, {"mirror", HighL, 0.35}, {"mirror", HighR, 0.65}}},
        {"dual: nothing", 0.5, {{HighL, 0.8}, {OutR, 0.9}}, {}},
        {"a copy handed on ahead of its mode: handed back as the moment ends", 0.5,
         {{HighR, 0.9}, {HighR, 0.6}, {ModeId, 1.0}, {Meter, 0.0}}, {{"back", HighR, 0.6}}},
        {"a value apart that only equals its partner, then another value", 0.5,
         {{HighR, 0.6}, {Meter, 0.0}, {ModeId, 1.0}}, {}},
        {"linked, a half set twice in the moment after its copy was handed back: no move", 1.0,
         {{HighR, 0.6}, {Meter, 0.0}, {HighR, 0.5}, {HighR, 0.3}, {Meter, 0.0}}, {{"back", HighR, 0.6}}},
        // A move, "Mode" where it stands, the mix and the partner's lane
        // re-sent over its copy, in one block of a host that hands its
        // values on at once: the pair is the processor's to settle, and the
        // lane's older value is never mirrored over the move.
        {"linked, a move, Mode, the mix and the partner's lane in one moment: no mirror", 1.0,
         {{HighR, 0.6}, {Meter, 0.0}, {HighL, 0.9}, {ModeId, 0.8}, {Mix, 0.0}, {HighR, 0.3}, {Meter, 0.0}},
         {{"back", HighR, 0.6}}},
        {"linked, a move, the mix and the partner's lane in one moment: no mirror", 1.0,
         {{HighR, 0.6}, {Meter, 0.0}, {HighL, 0.9}, {Mix, 0.0}, {HighR, 0.3}, {Meter, 0.0}}, {{"back", HighR, 0.6}}},
        // Dual, OutL set to its partner's value, then the switch to mono in a
        // moment left open (blocks that report nothing); a person sets OutL
        // meanwhile, and a refresh hands the mix over before it: the copy
        // goes back as the moment ends, with the half's newer value.
        {"a copy-like value apart, mono, then the mix and the half's newer value: the newer handed back", 0.5,
         {{OutR, 0.6}, {OutL, 0.6}, {ModeId, 0.0}, {Mix, 0.2}, {OutR, 0.35}, {OutL, 0.35}, {Meter, 0.0}},
         {{"back", OutL, 0.35}}},
        {"not a pair", 1.0, {{Meter, 0.4}}, {}},
    };
    for (const Case& c : cases) {
        HostDouble host;
        // The processor copied the left value, the host has not learned it.
        host.values = {{HighL, 0.6}, {HighR, 0.3}, {OutL, 0.1}, {OutR, 0.1}, {ModeId, c.mode}, {Meter, 0.0}};
        EXPECT_EQ(host.handOver(c.sets), c.edits) << c.what;
    }
}

} // namespace
