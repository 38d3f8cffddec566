#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Control.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3host/MemoryStream.h"
#include "plugin/processor/Processor.h"
#include "tests/plugin/processor/LinkedValuesModel.h"
#include "tests/plugin/processor/ProductParameterIds.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 LinkedHostBlock = 480;
constexpr double LinkedHostRate = 48000.0;

// The parameters a host sets (meters and the donate button aside).
const int32 HostSettings[] = {InputGainL, InputGainR, BassLiftL, BassLiftR, ClassicPopL, ClassicPopR, BassL, BassR,
                              PeakL,      PeakR,      HighL,     HighR,     Mix,         Mode,        OutR,  OutL};

class LinkedHostProcessor : public Processor {
public:
    LinkedHostProcessor() : Processor(FUID(0x11111111, 0x22222222, 0x33333333, 0x44444444)) {}
    float valueOf(int32 id) const { return controlsById.at(id)->getValue(); }
    // As the linking leaves it: a right value waiting for the mono fade counts.
    float heldValue(int32 id) { return savedValue(*controlsById.at(id)); }
    // A seam: runs inside each restart of the engine (an activation, a set-up
    // at another rate), while the processor holds its blocks off.
    int64_t getSettleSamples() override {
        if (duringRestart) duringRestart();
        return Processor::getSettleSamples();
    }
    std::function<void()> duringRestart;
};

class LinkedHostContext : public OwnerManagedInterfaces<FUnknown> {};

using HostValues = std::map<int32, double>;
using HostChanges = std::vector<std::pair<int32, double>>;

// One processor as a host drives it, in blocks of `blockSize` (its set-up's
// maximum): it keeps its own value of every parameter (what it sent, then
// what it was told) and plays a sine (1 kHz into both inputs unless set
// otherwise) of the amplitude `run` is given.
struct LinkedHostInstance {
    explicit LinkedHostInstance(int32 blockSize = LinkedHostBlock) : blockSize(blockSize) {
        processor = new LinkedHostProcessor;
        EXPECT_EQ(processor->initialize(&context), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, blockSize, LinkedHostRate};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(processor->setActive(true), kResultOk);
        block.prepare(2, 2, blockSize, 64);
        for (const int32 id : HostSettings) host[id] = processor->valueOf(id);
        host[Bypass] = 0.0;
    }
    ~LinkedHostInstance() {
        processor->setActive(false);
        processor->terminate();
        processor->release();
    }
    LinkedHostInstance(const LinkedHostInstance&) = delete;
    LinkedHostInstance& operator=(const LinkedHostInstance&) = delete;

    // One block with these changes, to which the host gives no output
    // changes: it cannot report.
    void runUnreported(const HostChanges& changes) {
        block.clearChanges();
        for (const auto& [id, value] : changes) {
            block.inputChanges().addChange(static_cast<ParamID>(id), 0, value);
            host[id] = value;
        }
        ProcessData& data = block.setNumSamples(blockSize);
        data.outputParameterChanges = nullptr;
        EXPECT_EQ(processor->process(data), kResultOk);
        data.outputParameterChanges = &block.outputChanges();
    }

    // One block with these changes; the reports reach the host's values.
    HostChanges run(const HostChanges& changes = {}, float amplitude = 0.3f) {
        block.clearChanges();
        for (int32 k = 0; k < blockSize; ++k) {
            const double t = static_cast<double>(clock + k) / LinkedHostRate;
            for (int32 ch = 0; ch < 2; ++ch)
                block.input(ch)[k] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency[ch] * t));
        }
        clock += blockSize;
        for (const auto& [id, value] : changes) {
            block.inputChanges().addChange(static_cast<ParamID>(id), 0, value);
            host[id] = value;
        }
        EXPECT_EQ(processor->process(block.setNumSamples(blockSize)), kResultOk);
        ParameterChanges& reports = block.outputChanges();
        HostChanges told;
        for (int32 i = 0; i < reports.getParameterCount(); ++i) {
            IParamValueQueue* queue = reports.getParameterData(i);
            int32 offset = 0;
            double value = 0.0;
            const auto id = static_cast<int32>(queue->getParameterId());
            if (queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk || id == VUL || id == VUR)
                continue;
            host[id] = value;
            told.emplace_back(id, value);
        }
        return told;
    }

    // One block of automation playback as a JUCE-based host plays it: each
    // lane's value is written where it differs from the host's own, and
    // only what was written is sent; the values the processor reports
    // become the host's own and, handed back by the controller as edits,
    // are sent again with the next block unless a lane writes over them.
    void play(const HostValues& lanes, float amplitude = 0.3f) {
        for (const auto& [id, lane] : lanes) {
            if (host[id] == lane) continue;
            handedBack[id] = lane;
            // The controller's mirror of a half written alone, which the
            // host sends on with the same block as its own value.
            const int32 partner = partnerOf(id);
            if (mirrors && partner >= 0 && lanes.count(partner) == 0 && isLinked(host[Mode]) && host[partner] != lane)
                host[partner] = handedBack[partner] = lane;
        }
        const HostChanges changes(handedBack.begin(), handedBack.end());
        handedBack.clear();
        for (const auto& [id, value] : run(changes, amplitude)) handedBack[id] = value;
    }
    static int32 partnerOf(int32 id) {
        for (const auto& [l, r] : {std::pair{InputGainL, InputGainR}, std::pair{BassLiftL, BassLiftR},
                                   std::pair{ClassicPopL, ClassicPopR}, std::pair{BassL, BassR},
                                   std::pair{PeakL, PeakR}, std::pair{HighL, HighR}, std::pair{OutL, OutR}}) {
            if (id == l) return r;
            if (id == r) return l;
        }
        return -1;
    }
    static bool isLinked(double mode) { return mode < 0.33333 || mode > 0.666667; }
    // Where the host's stream of blocks breaks off between two blocks.
    enum class Break { None, Deactivation, ProcessingStopped, SetUp };
    void breakStream(Break how) {
        switch (how) {
        case Break::None:
            break;
        case Break::Deactivation:
            EXPECT_EQ(processor->setProcessing(false), kResultOk);
            EXPECT_EQ(processor->setActive(false), kResultOk);
            EXPECT_EQ(processor->setActive(true), kResultOk);
            EXPECT_EQ(processor->setProcessing(true), kResultOk);
            break;
        case Break::ProcessingStopped:
            EXPECT_EQ(processor->setProcessing(false), kResultOk);
            EXPECT_EQ(processor->setProcessing(true), kResultOk);
            break;
        case Break::SetUp: {
            // A host that meets a longer block sets up again, active.
            ProcessSetup setup{kRealtime, kSample32, 2 * blockSize, LinkedHostRate};
            EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
            break;
        }
        }
    }
    static const char* nameOf(Break how) {
        const char* names[] = {"no break", "a deactivation", "processing stopped", "a set-up"};
        return names[static_cast<int>(how)];
    }
    const float* left() { return block.output(0); }
    const float* right() { return block.output(1); }

    LinkedHostContext context;
    LinkedHostProcessor* processor = nullptr;
    HostProcessData block;
    HostValues host;
    HostValues handedBack;
    // Whether `play` sends the controller's mirror of a half with the block.
    bool mirrors = false;
    const int32 blockSize;
    long long clock = 0;
    double frequency[2] = {1000.0, 1000.0};
};

// The largest step between neighbouring samples of an output over `blocks`
// blocks, the first measured from the last sample of the block before.
struct StepMeter {
    float previous = 0.0f;
    bool started = false;
    float largest = 0.0f;
    void add(const float* x, int32 n) {
        for (int32 k = 0; k < n; ++k) {
            if (started) largest = std::max(largest, std::abs(x[k] - previous));
            previous = x[k];
            started = true;
        }
    }
};

float peakOf(const float* x, int32 n) {
    float peak = 0.0f;
    for (int32 k = 0; k < n; ++k) peak = std::max(peak, std::abs(x[k]));
    return peak;
}

// In the linked positions, a block's pairs given whole, one half, or one
// half with "Mode" re-sent, with Bypass off and on: after the bypass the
// host holds the processor's values, and a dual instance set to them plays
// what the processor plays once it is switched to dual.
TEST(ProcessorLinkedHost, AfterABypassTheHostHoldsTheProcessorsValues) {
    struct Pattern {
        const char* what;
        HostChanges changes; // "Mode" is the position's value
    };
    const Pattern patterns[] = {
        {"a pair whole", {{OutL, 0.8}, {OutR, 0.1}}},
        {"one half", {{HighR, 0.85}}},
        {"one half, Mode re-sent", {{Mode, -1.0}, {PeakL, 0.15}}},
    };
    for (const double mode : {1.0, 0.0}) {
        for (const Pattern& p : patterns) {
            for (const bool bypassed : {false, true}) {
                const std::string what =
                    std::string(p.what) + (mode == 1.0 ? ", linked" : ", mono") + (bypassed ? ", bypassed" : "");
                LinkedHostInstance a;
                a.run({{Mode, mode}});
                HostChanges changes = p.changes;
                for (auto& [id, value] : changes)
                    if (id == Mode) value = mode;
                if (bypassed) changes.emplace_back(Bypass, 1.0);
                a.run(changes);
                a.run();
                if (bypassed) a.run({{Bypass, 0.0}});
                for (int b = 0; b < 3; ++b) a.run();
                for (const int32 id : HostSettings)
                    EXPECT_EQ(static_cast<float>(a.host[id]), a.processor->valueOf(id)) << what << ": id " << id;

                // Both in dual, the second set to the first's host values.
                LinkedHostInstance b;
                for (int k = 0; k < 8; ++k) b.run();
                HostChanges hostValues{{Mode, 0.5}};
                for (const int32 id : HostSettings)
                    if (id != Mode) hostValues.emplace_back(id, a.host[id]);
                a.run({{Mode, 0.5}});
                b.run(hostValues);
                for (int k = 0; k < 60; ++k) {
                    a.run();
                    b.run();
                }
                for (const auto& [channel, name] : {std::pair{0, "left"}, std::pair{1, "right"}}) {
                    const float pa = peakOf(a.block.output(channel), LinkedHostBlock);
                    const float pb = peakOf(b.block.output(channel), LinkedHostBlock);
                    EXPECT_NEAR(pa, pb, 1e-3f * std::max(pa, pb)) << what << ", " << name;
                }
            }
        }
    }
}

// A host that re-sends only the values that differ from its own (as
// pedalboard plays automation), with two constant lanes that disagree: the
// pair never changes after the first block, also where the stream breaks
// off (the lanes are re-sent over a report). A lane that moves is followed.
TEST(ProcessorLinkedHost, TwoConstantLanesThatDisagreeDoNotFlipThePair) {
    for (const double mode : {1.0, 0.0}) {
        for (const bool moving : {false, true}) {
            const std::string what = std::string(mode == 1.0 ? "linked" : "mono") + (moving ? ", moving" : "");
            LinkedHostInstance a;
            a.run({{Mode, mode}});
            float settled = 0.0f;
            for (int b = 0; b < 200; ++b) {
                // The lanes go on after each way the stream breaks off.
                using Break = LinkedHostInstance::Break;
                if (b % 50 == 49) a.breakStream(static_cast<Break>(b / 50));
                const double right = moving ? 0.7 - 0.001 * b : 0.7;
                HostChanges changes;
                for (const auto& [id, lane] : {std::pair{HighL, 0.2}, std::pair{HighR, right}})
                    if (a.host[id] != lane) changes.emplace_back(id, lane);
                a.run(changes);
                const float l = a.processor->valueOf(HighL);
                ASSERT_EQ(l, a.processor->valueOf(HighR)) << what << ", block " << b;
                if (b == 0) settled = l;
                if (!moving) {
                    ASSERT_EQ(l, settled) << what << ", block " << b;
                } else if (b > 0) {
                    ASSERT_EQ(l, static_cast<float>(right)) << what << ", block " << b;
                }
            }
            EXPECT_EQ(settled, 0.2f) << what;
        }
    }
}

// Two pairs under constant lanes that disagree, written before every block
// or only where the host's value differs from the lane, with a block that
// writes no lanes after every 1 to 7 blocks (carrying nothing, or, as
// JUCE-based hosts send it, the values the host was told) and, after it,
// each way the stream breaks off or none (a render's end): the pairs hold
// the left lanes' values in every block, and the host learns them.
TEST(ProcessorLinkedHost, ConstantLanesHoldThePairsThroughBlocksWithoutValues) {
    using Break = LinkedHostInstance::Break;
    const std::pair<int32, double> lanes[] = {{HighL, 0.2}, {HighR, 0.7}, {OutL, 0.8}, {OutR, 0.3}};
    for (const double mode : {1.0, 0.0}) {
        for (const bool everyBlock : {true, false}) {
            for (const Break how : {Break::None, Break::Deactivation, Break::ProcessingStopped, Break::SetUp}) {
                const std::string what = std::string(mode == 1.0 ? "linked" : "mono") +
                                         (everyBlock ? ", every block, " : ", on change, ") + LinkedHostInstance::nameOf(how);
                LinkedHostInstance a;
                a.run({{Mode, mode}});
                int b = 0;
                for (int gap = 1; gap <= 7; ++gap) {
                    for (int k = 0; k < gap; ++k, ++b) {
                        HostChanges changes;
                        for (const auto& [id, lane] : lanes)
                            if (everyBlock || a.host[id] != lane) changes.emplace_back(id, lane);
                        a.run(changes);
                        for (const auto& [id, pair] : {std::pair{HighL, 0.2f}, std::pair{HighR, 0.2f},
                                                       std::pair{OutL, 0.8f}, std::pair{OutR, 0.8f}}) {
                            ASSERT_EQ(a.processor->heldValue(id), pair) << what << ", block " << b << ", id " << id;
                            ASSERT_EQ(static_cast<float>(a.host[id]), pair) << what << ": the host, block " << b;
                        }
                    }
                    HostChanges echoes;
                    for (const auto& [id, lane] : lanes)
                        if (gap % 2 == 0 && a.host[id] != lane) echoes.emplace_back(id, a.host[id]);
                    a.run(echoes);
                    a.breakStream(how);
                }
            }
        }
    }
}

// Four renders of the same input under the same constant lanes that
// disagree, written before every block, each ended as JUCE-based render
// libraries end one (a block without values, then processing stopped, a
// deactivation and an activation): each render is, bit for bit, the first.
TEST(ProcessorLinkedHost, RendersUnderConstantLanesAreAlike) {
    using Break = LinkedHostInstance::Break;
    const HostChanges lanes{{HighL, 0.2}, {HighR, 0.7}, {OutL, 0.8}, {OutR, 0.3}};
    for (const double mode : {1.0, 0.0}) {
        const char* what = mode == 1.0 ? "linked" : "mono";
        LinkedHostInstance a;
        a.frequency[1] = 9000.0;
        a.run({{Mode, mode}});
        std::vector<float> first;
        for (int render = 0; render < 4; ++render) {
            a.run();
            a.breakStream(Break::Deactivation);
            a.clock = 0;
            std::vector<float> output;
            for (int b = 0; b < 24; ++b) {
                a.run(lanes);
                output.insert(output.end(), a.left(), a.left() + LinkedHostBlock);
                output.insert(output.end(), a.right(), a.right() + LinkedHostBlock);
            }
            EXPECT_EQ(a.processor->heldValue(HighR), 0.2f) << what << ", render " << render;
            EXPECT_EQ(a.processor->heldValue(OutR), 0.8f) << what << ", render " << render;
            if (render == 0) {
                first = output;
                continue;
            }
            const auto differing = std::inner_product(first.begin(), first.end(), output.begin(), std::size_t{0},
                                                      std::plus<>(), std::not_equal_to<>());
            EXPECT_EQ(differing, 0u) << what << ": samples of render " << render << " unlike the first's";
        }
    }
}

// A block that meets the engine's restart (on another thread, a host's
// block while it activates the plug-in or sets it up at another rate; here
// run from inside the restart) plays silence and reports nothing: the break
// is still the next block's. A person's move there back to the value a
// half held before, over a mirror no block could report before the break
// (row C below), lands.
TEST(ProcessorLinkedHost, ABlockThatMeetsTheRestartLeavesTheBreakToTheNext) {
    for (const bool setUp : {false, true}) {
        const char* what = setUp ? "a set-up at another rate" : "a deactivation and an activation";
        LinkedHostInstance a;
        a.run({{Mode, 1.0}});
        a.run();
        a.runUnreported({{OutR, 0.3}});
        int metRestart = 0;
        a.processor->duringRestart = [&] {
            ++metRestart;
            a.run({{Mix, 0.4}});
        };
        if (setUp) {
            ProcessSetup setup{kRealtime, kSample32, LinkedHostBlock, 44100.0};
            EXPECT_EQ(a.processor->setupProcessing(setup), kResultOk) << what;
        } else {
            EXPECT_EQ(a.processor->setProcessing(false), kResultOk);
            EXPECT_EQ(a.processor->setActive(false), kResultOk);
            EXPECT_EQ(a.processor->setActive(true), kResultOk);
            EXPECT_EQ(a.processor->setProcessing(true), kResultOk);
        }
        a.processor->duringRestart = nullptr;
        EXPECT_EQ(metRestart, 1) << what;
        a.run({{OutL, 0.5}});
        a.run();
        for (const int32 id : {OutL, OutR}) {
            EXPECT_EQ(a.processor->heldValue(id), 0.5f) << what << ", id " << id;
            EXPECT_EQ(static_cast<float>(a.host[id]), 0.5f) << what << ": the host, id " << id;
        }
    }
}

// A person's move in the first block after the stream broke off lands,
// though it brings the half's value from before the plug-in's last change:
// a host reacts only within one stream. Right after the change, with no
// break, the same value is the host's reaction and changes nothing; so is
// it where the change could not be reported yet (the host's own value).
// Where the change is still owed over the break, a value the host was told
// before it (a copy a controller may hand back late) stays the host's own.
TEST(ProcessorLinkedHost, TheFirstMoveAfterTheStreamBrokeOffLands) {
    using Break = LinkedHostInstance::Break;
    struct Row {
        const char* what;
        HostChanges earlier; // if any, reported two blocks before the change
        HostChanges change;  // the plug-in mirrors, or the pair comes whole
        bool reported;       // whether the change's block can report
        HostChanges back;    // a half set back to a value it held before
        bool lands;          // whether that lands after a break
    };
    const Row rows[] = {
        {"A: OutR 0.3 mirrored, then OutL back to 0.5", {}, {{OutR, 0.3}}, true, {{OutL, 0.5}}, true},
        {"B: both halves 0.3, then OutR back to 0.5", {}, {{OutL, 0.3}, {OutR, 0.3}}, true, {{OutR, 0.5}}, true},
        {"C: OutR 0.3 mirrored, not reported, then OutL back to 0.5", {}, {{OutR, 0.3}}, false, {{OutL, 0.5}}, true},
        {"D: OutL 0.8, OutR 0.3 mirrored, not reported, then OutL back to 0.8",
         {{OutL, 0.8}}, {{OutR, 0.3}}, false, {{OutL, 0.8}}, true},
        {"E: OutR 0.8 mirrored, OutR 0.3 mirrored, not reported, then OutL the 0.8 it was told",
         {{OutR, 0.8}}, {{OutR, 0.3}}, false, {{OutL, 0.8}}, false},
    };
    for (const Row& row : rows) {
        for (const Break how : {Break::None, Break::Deactivation, Break::ProcessingStopped, Break::SetUp}) {
            const std::string what = std::string(row.what) + ", " + LinkedHostInstance::nameOf(how);
            LinkedHostInstance a;
            a.run({{Mode, 1.0}});
            if (!row.earlier.empty()) {
                a.run(row.earlier);
                a.run();
            }
            a.run();
            if (row.reported)
                a.run(row.change);
            else
                a.runUnreported(row.change);
            a.breakStream(how);
            a.run(row.back);
            a.run();
            const auto changed = static_cast<float>(row.change.front().second);
            const float pair = how != Break::None && row.lands ? static_cast<float>(row.back.front().second) : changed;
            for (const int32 id : {OutL, OutR}) {
                EXPECT_EQ(a.processor->heldValue(id), pair) << what << ", id " << id;
                EXPECT_EQ(static_cast<float>(a.host[id]), pair) << what << ": the host, id " << id;
            }
        }
    }
}

// Automation playback in a JUCE-based host, in the linked positions with
// Bypass off and on: whatever the host is told and hands back, the pair
// ends where the user put it and stays there. A lane re-written after the
// host was told a copy (or whose value it only knew, a default) is the host
// chasing it; when a block moves both halves, the left one wins; a block
// that moves nothing changes nothing.
TEST(ProcessorLinkedHost, AutomationPlaybackLeavesThePairWhereTheUserPutIt) {
    struct Sequence {
        const char* what;
        std::vector<HostValues> blocks;             // the lanes written before each block
        std::vector<std::pair<float, float>> pairs; // where the pair stands after each
    };
    const HostValues apart{{OutL, 0.8}, {OutR, 0.2}};
    const HostValues bothMoved{{OutL, 0.053}, {OutR, 0.207}};
    const HostValues leftOnly{{OutL, 0.72}, {OutR, 0.5}};
    // Every sequence but the second starts linked, from the defaults.
    const Sequence sequences[] = {
        {"one half, the other, then both lanes",
         {{}, {{OutR, 0.2}}, {{OutL, 0.8}}, apart, apart, apart, apart},
         {{0.5f, 0.5f}, {0.2f, 0.2f}, {0.8f, 0.8f}, {0.8f, 0.8f}, {0.8f, 0.8f}, {0.8f, 0.8f}, {0.8f, 0.8f}}},
        {"a left lane copied over a right one the host only knew",
         {{{Mode, 0.5}, {OutL, 0.72}}, leftOnly, leftOnly, leftOnly, leftOnly},
         {{0.72f, 0.5f}, {0.72f, 0.72f}, {0.72f, 0.72f}, {0.72f, 0.72f}, {0.72f, 0.72f}}},
        {"both halves moved in one block",
         {{}, {{OutL, 0.722}, {OutR, 0.501}}, bothMoved, bothMoved, bothMoved, bothMoved},
         {{0.5f, 0.5f}, {0.722f, 0.722f}, {0.053f, 0.053f}, {0.053f, 0.053f}, {0.053f, 0.053f}, {0.053f, 0.053f}}},
    };
    for (const double mode : {1.0, 0.0}) {
        for (const bool bypassed : {false, true}) {
            for (const Sequence& q : sequences) {
                const std::string what =
                    std::string(q.what) + (mode == 1.0 ? ", linked" : ", mono") + (bypassed ? ", bypassed" : "");
                LinkedHostInstance a;
                for (std::size_t b = 0; b < q.blocks.size(); ++b) {
                    HostValues lanes = q.blocks[b];
                    // The sequence's first block stands in dual where it sets Mode itself.
                    if (b > 0 || lanes.count(Mode) == 0) lanes[Mode] = mode;
                    lanes[Bypass] = bypassed ? 1.0 : 0.0;
                    a.play(lanes);
                    const std::string at = what + ", block " + std::to_string(b + 1);
                    EXPECT_EQ(a.processor->heldValue(OutL), q.pairs[b].first) << at;
                    EXPECT_EQ(a.processor->heldValue(OutR), q.pairs[b].second) << at;
                }
                // The host learns where the pair stands once nothing is handed back.
                a.run();
                EXPECT_EQ(static_cast<float>(a.host[OutL]), q.pairs.back().first) << what;
                EXPECT_EQ(static_cast<float>(a.host[OutR]), q.pairs.back().second) << what;
            }
        }
    }
}

// A half set back to a value it held before, as a JUCE-based host plays it
// (each write followed by a block, the controller's mirror of a half sent on
// with the same block, the reports handed back): every move lands, in the
// plug-in and in the host.
TEST(ProcessorLinkedHost, AHalfSetBackToAnEarlierValueLands) {
    struct Step {
        HostValues writes;
        float pair; // where both halves stand after the block (negative: apart)
    };
    struct Sequence {
        const char* what;
        std::vector<Step> steps;
    };
    auto out = [](double l) { return HostValues{{OutL, l}}; };
    auto both = [](double v) { return HostValues{{OutL, v}, {OutR, v}}; };
    const HostValues link{{Mode, 1.0}};
    const Sequence sequences[] = {
        {"link, OutL 0.2, 0.5, back to 0.2", {{link, 0.5f}, {out(0.2), 0.2f}, {out(0.5), 0.5f}, {out(0.2), 0.2f}}},
        {"link, both halves 0.2, 0.5, back to 0.2",
         {{link, 0.5f}, {both(0.2), 0.2f}, {both(0.5), 0.5f}, {both(0.2), 0.2f}}},
        {"link, OutR 0.3, 0.6, back to 0.3",
         {{link, 0.5f}, {{{OutR, 0.3}}, 0.3f}, {{{OutR, 0.6}}, 0.6f}, {{{OutR, 0.3}}, 0.3f}}},
        {"mono, OutL 0.2, 0.5, back to 0.2",
         {{{{Mode, 0.0}}, 0.5f}, {out(0.2), 0.2f}, {out(0.5), 0.5f}, {out(0.2), 0.2f}}},
        {"link, an OutL lane 0.2 0.2 0.5 0.5 0.2 0.2",
         {{link, 0.5f}, {out(0.2), 0.2f}, {out(0.2), 0.2f}, {out(0.5), 0.5f}, {out(0.5), 0.5f}, {out(0.2), 0.2f},
          {out(0.2), 0.2f}}},
        {"link, OutL 0.2, 0.5, 0.2, 0.5, 0.2",
         {{link, 0.5f}, {out(0.2), 0.2f}, {out(0.5), 0.5f}, {out(0.2), 0.2f}, {out(0.5), 0.5f}, {out(0.2), 0.2f}}},
        {"link, bypassed, OutL 0.2, 0.5, back to 0.2",
         {{{{Mode, 1.0}, {Bypass, 1.0}}, 0.5f}, {out(0.2), 0.2f}, {out(0.5), 0.5f}, {out(0.2), 0.2f}}},
        {"dual OutL 0.2, then link, OutL 0.5, back to 0.2",
         {{out(0.2), -1.0f}, {link, 0.2f}, {out(0.5), 0.5f}, {out(0.2), 0.2f}}},
        {"link, OutL 0.6, 0.7, back to 0.6", {{link, 0.5f}, {out(0.6), 0.6f}, {out(0.7), 0.7f}, {out(0.6), 0.6f}}},
    };
    for (const bool mirrored : {true, false}) {
        for (const Sequence& q : sequences) {
            const std::string what = std::string(q.what) + (mirrored ? "" : ", no mirror");
            LinkedHostInstance a;
            a.mirrors = mirrored;
            for (std::size_t k = 0; k < q.steps.size(); ++k) {
                a.play(q.steps[k].writes);
                if (q.steps[k].pair < 0.0f) continue;
                for (const int32 id : {OutL, OutR}) {
                    EXPECT_EQ(a.processor->heldValue(id), q.steps[k].pair) << what << ", step " << k << ", id " << id;
                    EXPECT_EQ(a.processor->valueOf(id), q.steps[k].pair) << what << ", step " << k << ", id " << id;
                }
            }
            a.play({});
            a.run(a.host[Bypass] > 0.5 ? HostChanges{{Bypass, 0.0}} : HostChanges{});
            for (const int32 id : {OutL, OutR})
                EXPECT_EQ(static_cast<float>(a.host[id]), q.steps.back().pair) << what << ": the host, id " << id;
        }
    }
}

// The processor as the random host drives it, in short blocks: Bypass as
// a parameter, restored states through setState, blocks the host gives no
// output changes to.
class ProcessorPlant final : public linked_model::Plant {
public:
    ProcessorPlant() : a(32) {}

    void restore(const linked_model::Values& state) override {
        MemoryStream saved;
        ASSERT_EQ(a.processor->getState(&saved), kResultOk);
        std::vector<uint8> bytes = saved.getData();
        // Entries of an int32 id and a float32 value after an int32 count.
        for (std::size_t at = 4; at + 8 <= bytes.size(); at += 8) {
            int32 id = 0;
            std::memcpy(&id, &bytes[at], 4);
            if (const auto found = state.find(id); found != state.end()) std::memcpy(&bytes[at + 4], &found->second, 4);
        }
        MemoryStream restored(std::move(bytes));
        ASSERT_EQ(a.processor->setState(&restored), kResultOk);
    }
    linked_model::Values block(const linked_model::Changes& changes, bool bypassed, bool canReport) override {
        hiddenAtStart = a.processor->isRightOutputHidden();
        HostChanges sent(changes.begin(), changes.end());
        if (bypassed != wasBypassed) sent.emplace_back(Bypass, bypassed ? 1.0 : 0.0);
        wasBypassed = bypassed;
        if (!canReport) {
            a.runUnreported(sent);
            return {};
        }
        linked_model::Values told;
        for (const auto& [id, v] : a.run(sent)) told[id] = static_cast<float>(v);
        return told;
    }
    float held(linked_model::Id id) override { return a.processor->heldValue(id); }
    float control(linked_model::Id id) override { return a.processor->valueOf(id); }
    // A block that began with the right output heard may end with the fade
    // over and the right values still waiting for the next block.
    bool rightMayLag() override { return a.processor->isMono() && !hiddenAtStart; }
    void breakStream(int how) override { a.breakStream(static_cast<LinkedHostInstance::Break>(how + 1)); }

    LinkedHostInstance a;
    bool wasBypassed = false;
    bool hiddenAtStart = false;
};

// The processor over random histories of moves and reactions, with the
// engine running.
TEST(ProcessorLinkedHost, RandomHistoriesLandEveryMoveAndNoReaction) {
    const linked_model::Layout layout{{{InputGainL, InputGainR},
                                       {BassLiftL, BassLiftR},
                                       {BassL, BassR},
                                       {PeakL, PeakR},
                                       {HighL, HighR},
                                       {ClassicPopL, ClassicPopR},
                                       {OutL, OutR}},
                                      {{OutL, OutR}, {HighL, HighR}, {InputGainL, InputGainR}},
                                      {HostSettings, HostSettings + std::size(HostSettings)},
                                      Mode,
                                      Mix,
                                      {InputGainR, BassLiftR, ClassicPopR, BassR, PeakR, HighR, OutR}};
    // Seed 70: as seed 69 of the linking's own random histories. Seed 1947:
    // a half set in the first block after the plug-in was off, left apart
    // from its partner, which a GUI refresh mirrors 12 blocks later. Seed
    // 13628: in the first block after the plug-in was off, a half set back
    // to the copy it was last told, its newer copy not reported yet.
    int backWhileOff = 0;
    for (const unsigned seed : linked_model::seedsToRun({1u, 2u, 3u, 4u, 5u, 6u, 7u, 70u, 1947u, 13628u})) {
        ProcessorPlant plant;
        linked_model::Values initial;
        for (const int32 id : HostSettings) initial[id] = plant.a.processor->valueOf(id);
        linked_model::RandomHost host(plant, layout, initial, seed);
        EXPECT_TRUE(host.run(1500)) << "seed " << seed;
        backWhileOff += host.movesBackWhileOff;
    }
    // The histories reach a half moved back while the plug-in is off.
    if (linked_model::runsCommittedSeeds()) {
        EXPECT_GT(backWhileOff, 4);
    }
}

// Dual to mono with a pair apart, under a tone the pair shapes: the right
// output fades over to the left one without a step above either side's own
// steady step.
TEST(ProcessorLinkedHost, EnteringMonoAddsNoStepWhateverPairIsApart) {
    struct Apart {
        const char* what;
        int32 left, right;
        double leftValue, rightValue;
        double frequency;
        HostChanges equal = {}; // pairs set alike, so that the one apart is heard
    };
    const Apart cases[] = {
        {"Out", OutL, OutR, 0.8, 0.2, 1000.0},
        {"InputGain", InputGainL, InputGainR, 0.1, 0.6, 1000.0},
        {"Bass", BassL, BassR, 0.0, 1.0, 150.0},
        {"Peak", PeakL, PeakR, 1.0, 0.0, 1000.0},
        {"High", HighL, HighR, 1.0, 0.0, 1000.0},
        {"ClassicPop", ClassicPopL, ClassicPopR, 0.0, 1.0, 3500.0, {{HighL, 1.0}, {HighR, 1.0}}},
        {"BassLift", BassLiftL, BassLiftR, 0.0, 1.0, 60.0},
    };
    for (const Apart& c : cases) {
        LinkedHostInstance a;
        a.frequency[0] = a.frequency[1] = c.frequency;
        HostChanges apart{{Mode, 0.5}, {c.left, c.leftValue}, {c.right, c.rightValue}};
        apart.insert(apart.end(), c.equal.begin(), c.equal.end());
        a.run(apart);
        StepMeter before[2], during[2], after[2];
        for (int b = 0; b < 40; ++b) {
            a.run();
            if (b >= 30)
                for (int ch = 0; ch < 2; ++ch) before[ch].add(a.block.output(ch), LinkedHostBlock);
        }
        for (int ch = 0; ch < 2; ++ch) during[ch] = before[ch];
        during[0].largest = during[1].largest = 0.0f;
        for (int b = 0; b < 20; ++b) {
            a.run(b == 0 ? HostChanges{{Mode, 0.0}} : HostChanges{});
            for (int ch = 0; ch < 2; ++ch) during[ch].add(a.block.output(ch), LinkedHostBlock);
        }
        for (int b = 0; b < 10; ++b) {
            a.run();
            for (int ch = 0; ch < 2; ++ch) after[ch].add(a.block.output(ch), LinkedHostBlock);
        }
        for (int ch = 0; ch < 2; ++ch) {
            const float steady = std::max(before[ch].largest, after[ch].largest);
            EXPECT_LE(during[ch].largest, 1.5f * steady)
                << c.what << (ch == 0 ? ", left" : ", right") << ": steady " << steady;
        }
    }
}

// A state saved while the right chain still fades out after a move into mono
// holds the values the host was told (the copies), not those the right
// chain keeps until it is no longer heard.
TEST(ProcessorLinkedHost, AStateSavedWhileEnteringMonoHoldsWhatTheHostWasTold) {
    LinkedHostInstance a;
    a.run({{Mode, 0.5}, {OutL, 0.8}, {OutR, 0.2}, {HighL, 0.9}, {HighR, 0.1}});
    a.run({{Mode, 0.0}});
    ASSERT_EQ(static_cast<float>(a.host[OutR]), 0.8f);
    MemoryStream saved;
    ASSERT_EQ(a.processor->getState(&saved), kResultOk);

    LinkedHostInstance b;
    MemoryStream restore(saved.getData());
    ASSERT_EQ(b.processor->setState(&restore), kResultOk);
    for (const int32 id : HostSettings)
        EXPECT_EQ(b.processor->valueOf(id), static_cast<float>(a.host[id])) << "id " << id;
}

} // namespace


namespace {

// Dual to mono and back with every pair apart, played as automation lanes
// that a JUCE-based host writes before every block (the copies it is told
// and hands back are sent again): entering mono adds no step to either
// output at any block size, and the output is the same, bit for bit, at
// every block size, also once mono is left again.
TEST(ProcessorLinkedHost, EnteringMonoSoundsAlikeAtEveryBlockSize) {
    constexpr long long Switch = 3 * 4096;
    constexpr long long Back = 5 * 4096;
    constexpr long long End = 7 * 4096;
    HostValues lanes{{OutL, 0.6},  {OutR, 0.4},        {InputGainL, 0.45}, {InputGainR, 0.55}, {BassL, 0.3},
                     {BassR, 0.7}, {PeakL, 0.65},      {PeakR, 0.35},      {HighL, 0.6},       {HighR, 0.4},
                     {BassLiftL, 1.0}, {BassLiftR, 0.0}, {ClassicPopL, 0.0}, {ClassicPopR, 1.0}};
    std::vector<float> reference[2];
    for (const int32 n : {512, 1, 32, 64, 128, 256, 4096}) {
        LinkedHostInstance a(n);
        a.frequency[0] = 440.0;
        a.frequency[1] = 660.0;
        std::vector<float> out[2];
        while (a.clock < End) {
            lanes[Mode] = a.clock >= Switch && a.clock < Back ? 0.0 : 0.5;
            a.play(lanes, 0.25f);
            for (int ch = 0; ch < 2; ++ch) out[ch].insert(out[ch].end(), a.block.output(ch), a.block.output(ch) + n);
        }
        for (int ch = 0; ch < 2; ++ch) {
            const std::string what = "blocks of " + std::to_string(n) + (ch == 0 ? ", left" : ", right");
            StepMeter before, during, after;
            before.add(out[ch].data() + Switch - 4096, 4096);
            during.add(out[ch].data() + Switch - 1, 4097);
            after.add(out[ch].data() + Switch + 4096, 4096);
            EXPECT_LE(during.largest, 1.5f * std::max(before.largest, after.largest)) << what;
            if (n == 512) continue;
            const auto parted = std::mismatch(out[ch].begin(), out[ch].end(), reference[ch].begin());
            EXPECT_TRUE(parted.first == out[ch].end())
                << what << ": parts from blocks of 512 at sample " << parted.first - out[ch].begin();
        }
        if (n == 512) reference[0] = out[0], reference[1] = out[1];
    }
}

} // namespace
