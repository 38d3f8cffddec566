#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/core/Filter.h"
#include "engine/core/Graph.h"
#include "engine/core/Property.h"
#include "engine/elements/LookupTableFilter.h"
#include "plugin/processor/BiquadRBJPropertiesHandler.h"
#include "plugin/processor/ControlValueTransforms.h"
#include "plugin/processor/LinkedControlPairs.h"
#include "plugin/processor/ProductDescriptions.h"
#include "plugin/processor/Processor.h"
#include "plugin/processor/TubeStageVoutTable.h"
#include "plugin/processor/VUMeterFilter.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3host/MemoryStream.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "tests/plugin/processor/ProductParameterIds.h"
#include "tests/support/RealTimeGuard.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

class TestableProcessor : public Processor {
public:
    TestableProcessor() : Processor(FUID(0x11111111, 0x22222222, 0x33333333, 0x44444444)) {}

    std::shared_ptr<Bytes> getUIDescription() override {
        if (ui.empty()) return Processor::getUIDescription();
        return std::make_shared<Bytes>(ui.begin(), ui.end());
    }

    std::shared_ptr<qel::Control> control(const std::string& name) const {
        for (const auto& c : *controls)
            if (c->getName() == name) return c;
        throw std::invalid_argument("no engine control named " + name);
    }
    float value(const std::string& name) const { return control(name)->getValue(); }
    float target(const std::string& name, size_t index) const {
        return control(name)->getProperties()->at(index)->getValue();
    }
    const auto& controlList() const { return *controls; }

    std::string ui;
};

class ProductHost : public OwnerManagedInterfaces<FUnknown> {};

// Host buffers for one stereo block of silence with its parameter lists.
struct ProductBlock : HostProcessData {
    explicit ProductBlock(int32 n) {
        prepare(2, 2, n, 32);
        setNumSamples(n);
        const auto size = static_cast<size_t>(n);
        left = {input(0), size};
        right = {input(1), size};
        outLeft = {output(0), size};
        outRight = {output(1), size};
    }

    // Queues (id, value) changes at the start of the block.
    void addChanges(std::initializer_list<std::pair<int32, double>> changes) {
        for (const auto& [id, value] : changes) inputChanges().addChange(static_cast<ParamID>(id), 0, value);
    }

    // Reported (id, value) pairs in the order the queues were opened.
    std::vector<std::pair<int32, double>> reports() {
        std::vector<std::pair<int32, double>> list;
        for (int32 i = 0; i < outputChanges().getParameterCount(); ++i) {
            IParamValueQueue* queue = outputChanges().getParameterData(i);
            int32 offset = -1;
            double value = 0.0;
            for (int32 p = 0; p < queue->getPointCount(); ++p) {
                queue->getPoint(p, offset, value);
                EXPECT_EQ(offset, 0);
                list.emplace_back(static_cast<int32>(queue->getParameterId()), value);
            }
        }
        return list;
    }

    std::span<float> left, right, outLeft, outRight;
};

class ProductTest : public ::testing::Test {
protected:
    static constexpr int32 N = 480;

    void SetUp() override {
        processor = new TestableProcessor;
        ASSERT_EQ(processor->initialize(&host), kResultOk) << processor->getEngineError();
        ProcessSetup setup{kRealtime, kSample32, N, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(processor->setActive(true), kResultOk);
    }
    void TearDown() override {
        processor->setActive(false);
        processor->terminate();
        processor->release();
    }

    // Runs a block of a 1 kHz sine (left) and a 300 Hz sine (right), the
    // given changes applied first.
    std::unique_ptr<ProductBlock> run(std::initializer_list<std::pair<int32, double>> changes = {},
                               float amplitude = 0.1f) {
        auto b = std::make_unique<ProductBlock>(N);
        for (int32 k = 0; k < N; ++k) {
            const double t = static_cast<double>(clock + k) / 48000.0;
            b->left[k] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * t));
            b->right[k] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 300.0 * t));
        }
        clock += N;
        b->addChanges(changes);
        EXPECT_EQ(processor->process(b->data()), kResultOk);
        return b;
    }

    qel::Filter* element(const char* graph, const char* name) const {
        return dynamic_cast<qel::Filter*>(
            processor->getDriver()->getGraph(graph)->getContext()->getElement(name));
    }
    BiquadRBJPropertiesHandler* handler(const char* graph, const char* name) const {
        return dynamic_cast<BiquadRBJPropertiesHandler*>(element(graph, name)->getPropertiesHandler().get());
    }

    ProductHost host;
    TestableProcessor* processor = nullptr;
    long long clock = 0;
};

// A parameter id as the product names it, so that a list that differs says which parameter.
std::string parameterName(int32 id) {
    return id >= 0 && id < ProductParameterCount ? ProductParameterNames[id] : "id " + std::to_string(id);
}

std::vector<std::string> parameterNames(const std::vector<int32>& ids) {
    std::vector<std::string> names;
    for (int32 id : ids) names.push_back(parameterName(id));
    return names;
}

std::vector<uint8> productState(Processor* p) {
    MemoryStream stream;
    EXPECT_EQ(p->getState(&stream), kResultOk);
    return stream.getData();
}

// --- The engine the product builds --------------------------------------------------------------

TEST_F(ProductTest, BuildsTheDescribedSystemWithTheListedParameterIds) {
    const auto& driver = *processor->getDriver();
    ASSERT_EQ(driver.getGraphs()->size(), 18u);
    EXPECT_EQ(driver.getOutputs()->size(), 4u);
    EXPECT_EQ(processor->getBypassId(), Bypass);
    // Each engine control (its Name), the parameter whose id it has, and its number of targets.
    using Built = std::tuple<std::string, std::string, size_t>;
    const std::vector<Built> expected = {
        {"InputGainL", "InputGainL", 1}, {"InputGainR", "InputGainR", 1}, {"BassLiftL", "BassLiftL", 1},
        {"BassLiftR", "BassLiftR", 1},   {"BassL", "BassL", 1},           {"PeakL", "PeakL", 1},
        {"HighL", "HighL", 1},           {"BassR", "BassR", 1},           {"PeakR", "PeakR", 1},
        {"HighR", "HighR", 1},           {"Mix", "Mix", 4},               {"VolumeL", "OutL", 1},
        {"VolumeR", "OutR", 1},          {"Mode", "Mode", 9},             {"ClassicPopL", "ClassicPopL", 1},
        {"ClassicPopR", "ClassicPopR", 1}};
    std::vector<Built> built;
    for (const auto& control : processor->controlList())
        built.emplace_back(control->getName(), parameterName(control->getId()), control->getProperties()->size());
    EXPECT_EQ(built, expected) << "the engine controls: Name, the parameter whose id it has, its number of targets";
    EXPECT_EQ(processor->getVuLeftId(), VUL);
    EXPECT_EQ(processor->getVuRightId(), VUR);
    EXPECT_EQ(processor->getLatencySamples(), 11u);

    // The interpolators deliver four times the host rate: the equaliser and
    // the tube stage run there, and the decimators take it back down.
    const auto& graphs = *driver.getGraphs();
    for (size_t g = 0; g < graphs.size(); ++g) {
        const std::string& name = graphs[g]->getName();
        const bool fast = name == "EQL" || name == "EQR" || name == "TubeStageL" || name == "TubeStageR" ||
                          name == "DecimatorL" || name == "DecimatorR";
        EXPECT_EQ(driver.getInputFactors()[g], fast ? 4.0 : 1.0) << name;
    }
}

TEST_F(ProductTest, CoefficientHandlersDesignAtTheirGraphsRatesAndClassicPopWaitsForTheFirstBlock) {
    for (const char* graph : {"BassLiftL", "BassLiftR"}) EXPECT_EQ(handler(graph, "BassLift")->getSampleRate(), 48000.0);
    for (const char* graph : {"EQL", "EQR"})
        for (const char* band : {"Bass", "Peak", "High"}) EXPECT_EQ(handler(graph, band)->getSampleRate(), 192000.0);
    // Activation settled the engine and so handed the classic-pop controls,
    // back at 1 after the warm-up, to the shelves.
    EXPECT_EQ(handler("EQL", "High")->getFrequency(), 3000.0);
    EXPECT_EQ(handler("EQR", "High")->getFrequency(), 3000.0);
}

TEST(ProductWarmUp, RunsWithClassicPopOffAndLeavesItToTheNextBlock) {
    ProductHost host;
    auto* p = new TestableProcessor;
    ASSERT_EQ(p->initialize(&host), kResultOk) << p->getEngineError();
    auto high = [&](const char* graph) {
        auto* filter = dynamic_cast<qel::Filter*>(p->getDriver()->getGraph(graph)->getContext()->getElement("High"));
        return dynamic_cast<BiquadRBJPropertiesHandler*>(filter->getPropertiesHandler().get())->getFrequency();
    };
    // The warm-up ran with classic pop off (7000 Hz) on both sides; the
    // controls stand at 1 again, to be handed over by the next block.
    EXPECT_EQ(high("EQL"), 7000.0);
    EXPECT_EQ(high("EQR"), 7000.0);
    EXPECT_EQ(p->value("ClassicPopL"), 1.0f);
    EXPECT_TRUE(p->control("ClassicPopR")->isChanged());
    p->terminate();
    p->release();
}

TEST_F(ProductTest, BothTubeStagesReadOneSharedTableOverMinusOneToOne) {
    auto* left = dynamic_cast<qel::LookupTableFilter*>(element("TubeStageL", "TubeStage"));
    auto* right = dynamic_cast<qel::LookupTableFilter*>(element("TubeStageR", "TubeStage"));
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->getTable(), right->getTable());
    ASSERT_EQ(left->getTable()->size(), TubeStageVoutTable::size);
    EXPECT_EQ(left->getVinMin(), -1.0f);
    EXPECT_EQ(left->getVinMax(), 1.0f);
    EXPECT_EQ(left->getDeltaV(), 0.005f);
    const auto& table = TubeStageVoutTable::values();
    EXPECT_EQ(left->process(0.0f), table[200]);
    EXPECT_EQ(right->process(-5.0f), table[0]);
    EXPECT_EQ(right->process(7.0f), table[400]);
}

TEST(ProductWarmUp, RunsThreeTenthsOfASecondPlusOneBlock) {
    struct Case {
        float rate;
        int64_t blockSize;
        long long blocks;
    };
    const Case cases[] = {{48000.0f, 480, 31}, {44100.0f, 512, 26}, {96000.0f, 1024, 29}, {48000.0f, 20000, 1}};
    for (const Case& c : cases) EXPECT_EQ(Processor::warmUpBlockCount(c.rate, c.blockSize), c.blocks) << c.rate;
}

TEST(ProductStartUp, MissingMeterInTheUIDescriptionFailsInitializeAndReportsNoMeters) {
    ProductHost host;
    auto* p = new TestableProcessor;
    std::string ui = ProductDescriptions::uiDescription();
    const size_t at = ui.find("Name=\"VUR\"");
    ASSERT_NE(at, std::string::npos);
    ui.replace(at, 10, "Name=\"VUX\"");
    p->ui = ui;
    EXPECT_EQ(p->initialize(&host), kResultFalse);
    EXPECT_EQ(p->getEngineError(),
              "Didn't find left and right VU metere in system-ui.xml. VULId=" + std::to_string(VUL) + " VURId=-1");
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    p->setupProcessing(setup);
    ProductBlock b(64);
    EXPECT_EQ(p->process(b.data()), kResultOk);
    EXPECT_TRUE(b.reports().empty());
    p->terminate();
    p->release();
}

// --- Transforms ---------------------------------------------------------------------------------

TEST_F(ProductTest, ParameterValuesReachTheirTargetsThroughTheProductTransforms) {
    struct Case {
        int32 id;
        double value;
        const char* control;
        size_t target;
        float expected;
    };
    const Case cases[] = {
        {InputGainL, 0.25, "InputGainL", 0, 0.5f},
        {InputGainR, 1.0, "InputGainR", 0, ::powf(10.0f, 1.2f)},
        {BassLiftL, 0.0, "BassLiftL", 0, 1.0f},
        {BassLiftR, 1.0, "BassLiftR", 0, 0.0f},
        {BassL, 0.0, "BassL", 0, -10.0f},
        {PeakR, 1.0, "PeakR", 0, 10.0f},
        {HighL, 0.5, "HighL", 0, 0.0f},
        {Mix, 0.25, "Mix", 0, 0.75f},
        {Mix, 0.25, "Mix", 1, 0.25f},
        {Mix, 0.25, "Mix", 2, 0.75f},
        {Mix, 0.25, "Mix", 3, 0.25f},
        {OutL, 0.75, "VolumeL", 0, 1.5f},
        {OutR, 0.1, "VolumeR", 0, 0.2f},
        {ClassicPopL, 0.0, "ClassicPopL", 0, 7000.0f},
        {ClassicPopR, 1.0, "ClassicPopR", 0, 3000.0f},
        // Mono stops the right meter only; the right chain runs on unheard.
        {Mode, 0.0, "Mode", 0, 0.0f},
        {Mode, 0.0, "Mode", 7, 0.0f},
        {Mode, 0.0, "Mode", 8, 1.0f},
        {Mode, 0.5, "Mode", 4, 0.0f},
        {Mode, 0.33333f, "Mode", 3, 0.0f},
    };
    for (const Case& c : cases) {
        run({{c.id, c.value}});
        EXPECT_EQ(processor->target(c.control, c.target), c.expected) << c.control << " " << c.value;
    }
}

// --- Linking, mono and meters ------------------------------------------------------------------

TEST_F(ProductTest, MovingModeToLinkedReportsMetersThenEveryPairedValue) {
    run({{BassL, 0.2}, {BassR, 0.9}, {OutR, 0.3}, {InputGainL, 0.6}});
    auto b = run({{Mode, 1.0}});
    EXPECT_TRUE(processor->isLinked());
    EXPECT_FALSE(processor->isMono());
    const auto reports = b->reports();
    std::vector<std::string> order = {"VUL", "VUR"};
    for (const auto& [left, right] : LinkedControlPairs::list()) order.push_back(left);
    std::vector<std::string> reported;
    for (const auto& [id, value] : reports) reported.push_back(parameterName(id));
    ASSERT_EQ(reported, order) << "the meters, then the paired values in LinkedControlPairs' order";
    // Right values now equal the left ones.
    EXPECT_FLOAT_EQ(processor->value("BassR"), 0.2f);
    EXPECT_FLOAT_EQ(processor->value("InputGainR"), 0.6f);
    EXPECT_FLOAT_EQ(processor->value("VolumeR"), 0.5f);
    for (size_t k = 2; k + 1 < reports.size(); k += 2) EXPECT_EQ(reports[k].second, reports[k + 1].second) << k;
    EXPECT_NEAR(reports[6].second, 0.2, 1e-7);

    // The next block reports only the meters.
    EXPECT_EQ(run()->reports().size(), 2u);
}

// A bypassed block sends its reports itself: the meters as they stand (the
// controller's moments end with them, a block at a time), then the values
// the linking made of its own.
TEST_F(ProductTest, ABypassedBlockReportsTheMetersAsTheyStandThenTheLinkedValues) {
    run({{Mode, 1.0}});
    const auto playing = run()->reports();
    ASSERT_EQ(playing.size(), 2u);
    const auto bypassed = run({{Bypass, 1.0}, {OutR, 0.8}})->reports();
    ASSERT_EQ(bypassed.size(), 3u) << "the meters, then OutR's partner";
    EXPECT_EQ(bypassed[0], playing[0]);
    EXPECT_EQ(bypassed[1], playing[1]);
    EXPECT_EQ(bypassed[2].first, OutL);
    EXPECT_FLOAT_EQ(static_cast<float>(bypassed[2].second), 0.8f);
    const auto quiet = run()->reports();
    ASSERT_EQ(quiet.size(), 2u) << "a bypassed block without changes: the meters alone";
    EXPECT_EQ(quiet[0].first, VUL);
    EXPECT_EQ(quiet[1].first, VUR);
}

TEST_F(ProductTest, WhileLinkedChangesAreMirroredAndReportedForThePartner) {
    run({{Mode, 1.0}});
    auto b = run({{BassL, 0.7}, {OutR, 0.8}, {Mix, 0.4}, {VUL, 0.9}, {Donate, 0.9}});
    EXPECT_FLOAT_EQ(processor->value("BassR"), 0.7f);
    EXPECT_FLOAT_EQ(processor->value("VolumeL"), 0.8f);
    EXPECT_FLOAT_EQ(processor->value("Mix"), 0.4f);
    const auto reports = b->reports();
    ASSERT_EQ(reports.size(), 4u) << "meters, then the partners of BassL and OutR; Mix mirrors nothing";
    EXPECT_EQ(reports[2].first, BassR);
    EXPECT_NEAR(reports[2].second, 0.7, 1e-12);
    EXPECT_EQ(reports[3].first, OutL);
    EXPECT_NEAR(reports[3].second, 0.8, 1e-12);

    // Dual again: the pairs keep their values but move apart.
    run({{Mode, 0.5}});
    EXPECT_FALSE(processor->isLinked());
    auto dual = run({{BassL, 0.1}});
    EXPECT_FLOAT_EQ(processor->value("BassR"), 0.7f);
    EXPECT_EQ(dual->reports().size(), 2u);

    // The partner is reported as the control took the value: clamped, and
    // nothing at all for a value that is not a number.
    run({{Mode, 1.0}});
    auto wild = run({{BassL, 5.0}, {OutR, std::nan("")}});
    EXPECT_FLOAT_EQ(processor->value("BassL"), 1.0f);
    EXPECT_FLOAT_EQ(processor->value("BassR"), 1.0f);
    EXPECT_FLOAT_EQ(processor->value("VolumeL"), 0.8f);
    const auto wildReports = wild->reports();
    ASSERT_EQ(wildReports.size(), 3u) << "meters, then the partner of BassL only";
    EXPECT_EQ(wildReports[2].first, BassR);
    EXPECT_EQ(wildReports[2].second, 1.0);
}

TEST_F(ProductTest, MonoSendsTheLeftOutputAndMeterToBothSides) {
    run({{Mode, 0.0}, {InputGainL, 0.75}});
    EXPECT_TRUE(processor->isMono());
    EXPECT_FLOAT_EQ(processor->value("InputGainR"), 0.75f);
    for (int b = 0; b < 12; ++b) run();
    auto b = run();
    EXPECT_TRUE(std::ranges::equal(b->outLeft, b->outRight));
    float energy = 0.0f;
    for (float v : b->outLeft) energy += v * v;
    EXPECT_GT(energy, 0.0f);
    const auto reports = b->reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_GT(reports[0].second, 0.0);
    EXPECT_EQ(reports[0].second, reports[1].second);
}

// Between 0.33333 and the single-precision third the right output comes
// from the right chain, so that chain must not be switched off there.
TEST_F(ProductTest, ModeJustAboveTheMonoThresholdKeepsTheRightChainRunning) {
    const float nearThird = 0.33333f;
    ASSERT_GT(static_cast<double>(nearThird), 0.33333);
    ASSERT_LT(nearThird, 0.33333334f);
    run({{Mode, nearThird}});
    EXPECT_FALSE(processor->isMono());
    EXPECT_FALSE(processor->isLinked());
    for (size_t t = 0; t < 9; ++t) EXPECT_EQ(processor->target("Mode", t), 0.0f);
    for (int b = 0; b < 12; ++b) run();
    auto b = run();
    float energy = 0.0f;
    for (float v : b->outRight) energy += v * v;
    EXPECT_GT(energy, 1e-4f);
}

TEST_F(ProductTest, MetersReportSilenceAsZeroAndKeepTheLastGoodValuesWhenABlockFails) {
    std::unique_ptr<ProductBlock> b;
    for (int k = 0; k < 20; ++k) b = run({}, 0.0f);
    auto silent = b->reports();
    ASSERT_EQ(silent.size(), 2u);
    EXPECT_EQ(silent[0].second, 0.0);
    EXPECT_EQ(silent[1].second, 0.0);

    for (int k = 0; k < 60; ++k) b = run({}, 0.5f);
    const auto loud = b->reports();
    ASSERT_EQ(loud.size(), 2u);
    EXPECT_GT(loud[0].second, 0.3);
    EXPECT_GT(loud[1].second, 0.3);

    processor->setActive(false);
    auto failed = run({}, 0.5f);
    EXPECT_EQ(failed->reports(), loud);
    for (float v : failed->outLeft) ASSERT_EQ(v, 0.0f);
    processor->setActive(true);
}

// --- End to end ----------------------------------------------------------------------------------

TEST_F(ProductTest, DryPathIsTheInputDelayedByTheReportedLatency) {
    std::vector<float> history;
    std::vector<float> outLeft, outRight;
    for (int block = 0; block < 14; ++block) {
        auto b = run(block == 0 ? std::initializer_list<std::pair<int32, double>>{{Mix, 0.0}, {OutL, 0.5}, {OutR, 0.5}}
                                : std::initializer_list<std::pair<int32, double>>{});
        history.insert(history.end(), b->left.begin(), b->left.end());
        if (block * N < 5120) continue; // the start-up fade
        for (int32 k = 0; k < N; ++k) {
            const size_t at = static_cast<size_t>(block * N + k);
            ASSERT_EQ(b->outLeft[k], history[at - processor->getLatencySamples()]) << block << " " << k;
        }
        const double t = static_cast<double>(block * N - 11) / 48000.0;
        EXPECT_EQ(b->outRight[0], 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 300.0 * t)));
    }
}

TEST_F(ProductTest, SmallSineGainsWhatTheTubeTablesCentreSlopeGives) {
    // Small signal: unity input gain, flat equaliser, wet only, volume 1.
    const auto& table = TubeStageVoutTable::values();
    const double slope = (static_cast<double>(table[201]) - table[199]) / 0.01;
    const double expectedGain = slope * 0.0034;
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int block = 0; block < 40; ++block) {
        auto b = run({}, 0.01f);
        if (block < 20) continue;
        for (int32 k = 0; k < N; ++k) {
            inEnergy += static_cast<double>(b->left[k]) * b->left[k];
            outEnergy += static_cast<double>(b->outLeft[k]) * b->outLeft[k];
        }
    }
    EXPECT_NEAR(std::sqrt(outEnergy / inEnergy), expectedGain, 0.02 * expectedGain);
}

// The product's share of a block (parameter hook with linking and mode
// moves, output reports) allocates nothing. Bypassed blocks keep the engine
// out of the count; the report hook is then called as process would.
TEST_F(ProductTest, ParameterAndReportHooksAllocateNothing) {
    const std::initializer_list<std::pair<int32, double>> changes[] = {
        {{Mode, 1.0}, {BassL, 0.7}}, {{OutR, 0.2}, {HighL, 0.9}, {PeakR, 0.1}}, {{Mode, 0.0}, {InputGainL, 0.8}},
        {{Mode, 0.5}, {ClassicPopL, 0.0}, {Mix, 0.3}}, {{VUL, 0.3}, {Donate, 1.0}, {Mode, 1.0}}, {}};
    std::vector<std::unique_ptr<ProductBlock>> blocks;
    for (const auto& list : changes) {
        auto b = std::make_unique<ProductBlock>(N);
        b->inputChanges().addChange(Bypass, 0, 1.0);
        b->addChanges(list);
        blocks.push_back(std::move(b));
    }
    for (auto& b : blocks) {
        RealTimeGuard guard;
        EXPECT_EQ(processor->process(b->data()), kResultOk);
        EXPECT_TRUE(processor->processOutputParameterChanges(b->data()));
        guard.stop();
        EXPECT_TRUE(realTimeVerdict(guard));
    }
    EXPECT_EQ(blocks[4]->reports().size(), 2u + LinkedControlPairs::list().size()) << "the meters and every paired value";
}

// A whole product block on the audio thread (parameter changes that throw
// graph switches and redesign biquads, the engine run, the reports) allocates
// nothing once the processor is set up.
TEST_F(ProductTest, EngineBlocksWithParameterChangesAllocateNothing) {
    const std::initializer_list<std::pair<int32, double>> changes[] = {
        {{Mode, 1.0}, {BassL, 0.7}}, {{OutR, 0.2}, {HighL, 0.9}, {PeakR, 0.1}}, {{Mode, 0.0}, {InputGainL, 0.8}},
        {{Mode, 0.5}, {ClassicPopL, 0.0}, {Mix, 0.3}}, {{BassLiftL, 1.0}, {BassLiftR, 1.0}}, {}};
    std::vector<std::unique_ptr<ProductBlock>> blocks;
    for (const auto& list : changes) {
        auto b = std::make_unique<ProductBlock>(N);
        b->addChanges(list);
        blocks.push_back(std::move(b));
    }
    for (auto& b : blocks) {
        RealTimeGuard guard;
        EXPECT_EQ(processor->process(b->data()), kResultOk);
        guard.stop();
        EXPECT_TRUE(realTimeVerdict(guard));
    }
}

// Steady state on the audio thread while the main thread restores states
// over and over: every parameter moves in every block, and no block
// allocates, frees, throws or waits for the main thread.
TEST_F(ProductTest, EveryParameterMovingWhileAnotherThreadSetsTheStateStaysRealTime) {
    const std::vector<uint8> defaults = productState(processor);
    run({{Mode, 1.0}, {BassL, 0.9}, {Mix, 0.2}, {OutL, 0.4}});
    const std::vector<uint8> moved = productState(processor);

    std::vector<std::unique_ptr<ProductBlock>> blocks;
    for (int k = 0; k < 40; ++k) {
        auto b = std::make_unique<ProductBlock>(N);
        for (int32 id = InputGainL; id < Bypass; ++id)
            b->inputChanges().addChange(static_cast<ParamID>(id), 0, std::fmod(0.37 * (k + 1) + 0.11 * id, 1.0));
        blocks.push_back(std::move(b));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> restored{0};
    std::thread mainThread([&] {
        while (!stop.load()) {
            MemoryStream stream(restored.load() % 2 == 0 ? moved : defaults);
            processor->setState(&stream);
            restored.fetch_add(1);
        }
    });
    while (restored.load() == 0) {
    }
    for (size_t k = 0; k < blocks.size(); ++k) {
        RealTimeGuard guard;
        const tresult result = processor->process(blocks[k]->data());
        guard.stop();
        EXPECT_EQ(result, kResultOk);
        EXPECT_TRUE(realTimeVerdict(guard)) << "block " << k;
    }
    stop.store(true);
    mainThread.join();
    EXPECT_GT(restored.load(), 0);
}

// The warm-up runs 480-sample blocks; a host whose blocks are larger once
// made the decimators restart from silence, and the tube stage's steady level
// left a thump at the first block. Silence in must stay near silence out.
TEST(ProductStartUp, NoThumpWhateverTheHostBlockSize) {
    for (int32 blockSize : {480, 2048, 8192}) {
        SCOPED_TRACE(blockSize);
        ProductHost host;
        auto* p = new TestableProcessor;
        ASSERT_EQ(p->initialize(&host), kResultOk) << p->getEngineError();
        ProcessSetup setup{kRealtime, kSample32, blockSize, 48000.0};
        ASSERT_EQ(p->setupProcessing(setup), kResultOk);
        ASSERT_EQ(p->setActive(true), kResultOk);
        ProductBlock b(blockSize);
        ASSERT_EQ(p->process(b.data()), kResultOk);
        float peak = 0.0f;
        for (const auto& channel : {b.outLeft, b.outRight})
            for (float v : channel) peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 5e-4f);
        p->setActive(false);
        p->terminate();
        p->release();
    }
}

// Values far outside 0..1 (a careless host, a damaged project) must not
// reach the output stage as they are: 1e30 on the mix and output faders
// would make the output enormous or not finite. They act as the end of the
// range.
TEST_F(ProductTest, OutOfRangeFaderValuesActAsTheEndOfTheirRange) {
    run({{OutL, 1.0}, {OutR, 1.0}, {Mix, 1.0}});
    const float topGain = processor->target("VolumeL", 0);
    const float topMix = processor->target("Mix", 0);
    for (double extreme : {1e30, static_cast<double>(INFINITY), -1e30}) {
        SCOPED_TRACE(extreme);
        const auto b = run({{OutL, extreme}, {OutR, extreme}, {Mix, extreme}});
        const float end = extreme > 0 ? 1.0f : 0.0f;
        for (const char* name : {"VolumeL", "VolumeR", "Mix"}) EXPECT_EQ(processor->value(name), end) << name;
        if (extreme > 0) {
            EXPECT_EQ(processor->target("VolumeL", 0), topGain);
            EXPECT_EQ(processor->target("Mix", 0), topMix);
        }
        for (int32 k = 0; k < N; ++k) {
            ASSERT_LT(std::fabs(b->outLeft[k]), 10.0f) << k;
            ASSERT_LT(std::fabs(b->outRight[k]), 10.0f) << k;
        }
    }
}

// Four samples that are not numbers, run through the chain, would make the
// output non-finite for about 5,000 frames: the chain sees them as silence
// and stays finite.
TEST_F(ProductTest, NonFiniteInputSamplesLeaveTheOutputFinite) {
    for (int k = 0; k < 12; ++k) {
        auto b = std::make_unique<ProductBlock>(N);
        for (int32 s = 0; s < N; ++s) b->left[s] = b->right[s] = 0.1f * std::sin(0.05f * static_cast<float>(s));
        if (k == 1) {
            b->left[10] = std::nanf("");
            b->right[11] = INFINITY;
            b->left[300] = -INFINITY;
            b->right[479] = std::nanf("");
        }
        ASSERT_EQ(processor->process(b->data()), kResultOk);
        for (int32 s = 0; s < N; ++s) {
            ASSERT_TRUE(std::isfinite(b->outLeft[s])) << "block " << k << " sample " << s;
            ASSERT_TRUE(std::isfinite(b->outRight[s])) << "block " << k << " sample " << s;
        }
    }
}

// --- State -------------------------------------------------------------------------------------------

TEST_F(ProductTest, StateAfterInitializeHoldsTheDescriptionDefaults) {
    const std::vector<uint8> bytes = productState(processor);
    // A count, then an id and a value per entry.
    ASSERT_EQ(bytes.size() % 8, 4u) << bytes.size() << " bytes";
    auto word = [&](size_t at) {
        int32 v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto real = [&](size_t at) {
        float v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(static_cast<size_t>(word(0)), bytes.size() / 8) << "the count of the entries that follow";
    std::vector<std::pair<std::string, float>> entries;
    for (size_t at = 4; at < bytes.size(); at += 8) entries.emplace_back(parameterName(word(at)), real(at + 4));
    const std::vector<std::pair<std::string, float>> expected = {
        {"InputGainL", 0.5f}, {"InputGainR", 0.5f}, {"BassLiftL", 0.0f}, {"BassLiftR", 0.0f}, {"BassL", 0.5f},
        {"PeakL", 0.5f},      {"HighL", 0.5f},      {"BassR", 0.5f},     {"PeakR", 0.5f},     {"HighR", 0.5f},
        {"Mix", 1.0f},        {"OutL", 0.5f},       {"OutR", 0.5f},      {"Mode", 0.5f},      {"ClassicPopL", 1.0f},
        {"ClassicPopR", 1.0f}, {"Bypass", 0.0f}};
    EXPECT_EQ(entries, expected) << "every engine control in the description's order, then the bypass";
}

// A mode value that is not a number would read as linked and mono (and a
// NaN gain would silence the chain): such entries are passed over.
TEST_F(ProductTest, StateEntriesThatAreNotFiniteChangeNothing) {
    run({{BassL, 0.2}, {BassR, 0.9}});
    const std::vector<uint8> before = productState(processor);
    std::vector<uint8> bytes;
    auto put = [&](const void* word) {
        const auto* first = static_cast<const uint8*>(word);
        bytes.insert(bytes.end(), first, first + 4);
    };
    const int32 count = 3;
    put(&count);
    const std::pair<int32, float> entries[] = {{Mode, std::nanf("")}, {BassL, INFINITY}, {OutL, -INFINITY}};
    for (const auto& [id, value] : entries) {
        put(&id);
        put(&value);
    }
    MemoryStream stream(bytes);
    EXPECT_EQ(processor->setState(&stream), kResultOk);
    EXPECT_FALSE(processor->isLinked());
    EXPECT_FALSE(processor->isMono());
    EXPECT_EQ(productState(processor), before);
}

// A stream lists each right control after its left partner and "Mode" after
// them. Restoring it into a linked processor must not copy any right value
// over the left one read just before: the state comes back exactly.
TEST_F(ProductTest, StateRestoresExactlyWhateverTheModeOfEitherSide) {
    struct Case {
        const char* what;
        double savedMode, restoringMode;
    };
    const Case cases[] = {{"dual into linked", 0.5, 1.0},
                          {"dual into mono", 0.5, 0.0},
                          {"linked into dual", 1.0, 0.5},
                          {"mono into linked", 0.0, 1.0}};
    for (const Case& c : cases) {
        auto* source = new TestableProcessor;
        ProductHost sourceHost;
        ASSERT_EQ(source->initialize(&sourceHost), kResultOk);
        ProductBlock setUp(16);
        setUp.addChanges({{BassL, 0.1}, {BassR, 0.9}, {PeakL, 0.2}, {PeakR, 0.8}, {OutL, 0.3}, {OutR, 0.7},
                          {InputGainL, 0.4}, {InputGainR, 0.6}, {Mode, c.savedMode}});
        setUp.inputChanges().addChange(Bypass, 0, 1.0);
        ASSERT_EQ(source->process(setUp.data()), kResultOk);
        const std::vector<uint8> saved = productState(source);

        run({{Mode, c.restoringMode}, {BassL, 0.55}, {PeakR, 0.45}});
        MemoryStream stream(saved);
        EXPECT_EQ(processor->setState(&stream), kResultOk) << c.what;
        EXPECT_EQ(productState(processor), saved) << c.what;
        EXPECT_EQ(processor->isLinked(), ControlValueTransforms::isLinked(static_cast<float>(c.savedMode)))
            << c.what;
        EXPECT_EQ(processor->isMono(), ControlValueTransforms::isMono(static_cast<float>(c.savedMode))) << c.what;
        EXPECT_TRUE(processor->isBypassed());
        // The request that a restored link raises is dropped at the next block.
        run({{Bypass, 0.0}});
        EXPECT_EQ(run()->reports().size(), 2u) << c.what;
        source->terminate();
        source->release();
    }
}

// --- One block's changes as one whole -------------------------------------------------------------

// The engine control behind each host parameter that carries a setting.
const std::pair<int32, const char*> SettingControls[] = {
    {InputGainL, "InputGainL"}, {InputGainR, "InputGainR"}, {BassLiftL, "BassLiftL"}, {BassLiftR, "BassLiftR"},
    {ClassicPopL, "ClassicPopL"}, {ClassicPopR, "ClassicPopR"}, {BassL, "BassL"}, {BassR, "BassR"},
    {PeakL, "PeakL"}, {PeakR, "PeakR"}, {HighL, "HighL"}, {HighR, "HighR"}, {Mix, "Mix"}, {Mode, "Mode"},
    {OutR, "VolumeR"}, {OutL, "VolumeL"},
};

using Changes = std::vector<std::pair<int32, double>>;

// A host keeps its own value of every parameter: what it sent, then what the
// processor reported back. After each block those values, the processor's
// controls and its saved state must all agree, and the settings must be the
// ones worked out by hand for each case.
TEST_F(ProductTest, ABlocksChangesApplyAsOneWholeAndTheHostLearnsEveryValueThatDiffers) {
    struct Case {
        const char* what;
        Changes before;                   // blocks' worth of earlier changes, one block
        Changes block;                    // the block under test
        Changes expected;                 // settings after it (others unchanged)
        std::vector<int32> reportedPairs; // paired ids reported besides the meters
    };
    const Case cases[] = {
        {"a dual preset into linked: every value as given",
         {{Mode, 1.0}},
         {{HighL, 0.8}, {HighR, 0.5}, {BassL, 0.3}, {BassR, 0.7}, {Mode, 0.5}},
         {{HighL, 0.8}, {HighR, 0.5}, {BassL, 0.3}, {BassR, 0.7}, {Mode, 0.5}},
         {}},
        {"a dual preset into mono",
         {{Mode, 0.0}},
         {{InputGainL, 0.2}, {InputGainR, 0.9}, {Mode, 0.5}},
         {{InputGainL, 0.2}, {InputGainR, 0.9}},
         {}},
        {"a linked preset into dual: pairs it gives as given, the others copied left to right",
         {{HighL, 0.2}, {HighR, 0.6}, {BassL, 0.3}, {BassR, 0.9}},
         {{Mode, 1.0}, {HighL, 0.4}, {HighR, 0.4}},
         {{HighL, 0.4}, {HighR, 0.4}, {BassL, 0.3}, {BassR, 0.3}},
         {InputGainL, InputGainR, BassLiftL, BassLiftR, BassL, BassR, PeakL, PeakR, HighL, HighR, ClassicPopL,
          ClassicPopR, OutL, OutR}},
        {"a mono preset into linked",
         {{Mode, 1.0}, {OutL, 0.3}},
         {{Mode, 0.0}, {OutL, 0.6}, {OutR, 0.6}},
         {{OutL, 0.6}, {OutR, 0.6}, {Mode, 0.0}},
         {InputGainL, InputGainR, BassLiftL, BassLiftR, BassL, BassR, PeakL, PeakR, HighL, HighR, ClassicPopL,
          ClassicPopR, OutL, OutR}},
        // The mirror's report lands on the re-sent PeakR's point (same offset).
        {"into linked with a left value alone: the right follows the new left",
         {{PeakL, 0.1}, {PeakR, 0.7}},
         {{Mode, 1.0}, {PeakL, 0.9}},
         {{PeakL, 0.9}, {PeakR, 0.9}},
         {InputGainL, InputGainR, BassLiftL, BassLiftR, BassL, BassR, PeakL, PeakR, HighL, HighR, ClassicPopL,
          ClassicPopR, OutL, OutR}},
        {"linked, a full set that disagrees with itself, the mode as it stands: the half that changed",
         {{Mode, 1.0}},
         {{Mode, 1.0}, {HighL, 0.8}, {HighR, 0.5}},
         {{HighL, 0.8}, {HighR, 0.8}},
         {HighR}},
        {"linked, the mode as it stands with a right value alone: mirrored, nothing copied",
         {{Mode, 1.0}, {BassL, 0.3}},
         {{Mode, 0.9}, {BassR, 0.7}},
         {{BassL, 0.7}, {BassR, 0.7}, {Mode, 0.9}},
         {BassL}},
        {"linked, a new left with the right echoing its copy: the new value wins",
         {{Mode, 1.0}, {HighL, 0.3}},
         {{HighL, 0.6}, {HighR, 0.3}},
         {{HighL, 0.6}, {HighR, 0.6}},
         {HighR}},
        {"linked, the echo listed first",
         {{Mode, 1.0}, {OutR, 0.3}},
         {{OutR, 0.3}, {OutL, 0.7}},
         {{OutR, 0.7}, {OutL, 0.7}},
         {OutR}},
        {"linked, both halves new: the left one",
         {{Mode, 1.0}, {BassL, 0.3}},
         {{BassL, 0.6}, {BassR, 0.1}},
         {{BassL, 0.6}, {BassR, 0.6}},
         {BassR}},
        {"linked, both halves new, the right one listed first: the left one",
         {{Mode, 1.0}},
         {{OutR, 0.2}, {OutL, 0.9}},
         {{OutR, 0.9}, {OutL, 0.9}},
         {OutR}},
        {"linked, a right lane that moved and a left one the host sent before: the right one",
         {{Mode, 1.0}, {PeakL, 0.4}, {PeakR, 0.4}},
         {{PeakL, 0.4}, {PeakR, 0.45}},
         {{PeakL, 0.45}, {PeakR, 0.45}},
         {PeakL}},
        {"linked, one half alone: mirrored",
         {{Mode, 1.0}},
         {{BassR, 0.25}},
         {{BassL, 0.25}, {BassR, 0.25}},
         {BassL}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ProductBlock earlier(N);
        for (const auto& [id, value] : c.before) earlier.inputChanges().addChange(static_cast<ParamID>(id), 0, value);
        ASSERT_EQ(processor->process(earlier.data()), kResultOk) << c.what;
        // What the host holds: the processor's values, as a host reads them
        // from its state, before the block.
        std::map<int32, double> host;
        for (const auto& [id, name] : SettingControls) host[id] = processor->value(name);

        auto b = std::make_unique<ProductBlock>(N);
        for (const auto& [id, value] : c.block) {
            b->inputChanges().addChange(static_cast<ParamID>(id), 0, value);
            host[id] = value;
        }
        ASSERT_EQ(processor->process(b->data()), kResultOk) << c.what;
        std::vector<int32> reported;
        for (const auto& [id, value] : b->reports()) {
            if (id == VUL || id == VUR) continue;
            reported.push_back(id);
            host[id] = value;
        }

        EXPECT_EQ(parameterNames(reported), parameterNames(c.reportedPairs)) << c.what;
        // Entering mono, the right chain takes its values once the fade has
        // hidden it: at the next block's start, here.
        ProductBlock next(N);
        ASSERT_EQ(processor->process(next.data()), kResultOk) << c.what;
        for (const auto& [id, value] : c.expected) {
            const char* name = nullptr;
            for (const auto& [settingId, settingName] : SettingControls)
                if (settingId == id) name = settingName;
            EXPECT_EQ(processor->value(name), static_cast<float>(value)) << c.what << ": " << name;
        }
        for (const auto& [id, name] : SettingControls)
            EXPECT_EQ(static_cast<float>(host[id]), processor->value(name)) << c.what << ": the host's " << name;
    }
}

} // namespace
