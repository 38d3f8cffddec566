#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugin/processor/LinkedValues.h"

namespace {

using Id = LinkedHostValues::Id;
// The product's order: a pair below "Mode", "Mode", a pair above it, a meter.
constexpr Id HighL = 10, HighR = 11, ModeId = 13, OutR = 14, OutL = 15, Meter = 16;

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
};

struct Step {
    Id id;
    double value;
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
        // LINK to DUAL, HighL 0.3 30 ms later, then the refresh.
        {"HighL moved, then the switch to dual: not mirrored", {{HighL, 0.3}, {ModeId, 0.5}, {Meter, 0.1}}, {}},
        {"HighL moved, the switch standing: mirrored as the moment ends", {{HighL, 0.3}, {Meter, 0.1}},
         {{"mirror", HighR, 0.3}}},
        // Whichever came first, the processor settles it and reports.
        {"a move made apart, then the switch to linked: left to the processor",
         {{ModeId, 0.5}, {Meter, 0.1}, {HighR, 0.3}, {ModeId, 1.0}, {Meter, 0.2}}, {}},
        {"the switch to linked, then a move made apart above it: left to the processor",
         {{ModeId, 0.5}, {Meter, 0.1}, {ModeId, 1.0}, {OutR, 0.3}, {Meter, 0.2}}, {}},
        // The host switched to dual and back since the last refresh.
        {"a move with \"Mode\" as held: left to the processor", {{HighR, 0.3}, {ModeId, 1.0}, {Meter, 0.1}}, {}},
    };
    for (const Case& c : cases) {
        HostDouble host;
        LinkedHostValues linking;
        linking.prepare(ModeId, {{HighL, HighR}, {OutL, OutR}}, host);
        for (const Step& step : c.steps) {
            const auto before = static_cast<float>(host.values[step.id]);
            const bool wasLinked = linking.channelsLinked(host);
            host.values[step.id] = step.value;
            linking.hostSet(step.id, before, wasLinked, host);
        }
        EXPECT_EQ(host.edits, c.edits) << c.what;
    }
}

} // namespace
