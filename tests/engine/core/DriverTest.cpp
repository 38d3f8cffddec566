// The driver: graph order, rate factors and samples per graph, control
// hand-over, refusals and the suspend/processing flags across threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/core/Graph.h"
#include "engine/core/Types.h"
#include "tests/engine/core/DSPGraphTestSupport.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/support/HeapInUse.h"

namespace {

using namespace fake;
using qel::scalar;

std::shared_ptr<qel::Driver> fakeDriver(const std::string& xml) {
    auto driver = qel::Driver::create();
    driver->setDSPElementFactory(fake::registry());
    std::istringstream stream(xml);
    driver->init(stream);
    return driver;
}

using enginetest::messageOf;

template <typename T = Base>
T* element(const std::shared_ptr<qel::Driver>& driver, const std::string& graph, const std::string& name = "x") {
    auto dsp = std::dynamic_pointer_cast<qel::DSPGraph>(driver->getGraph(graph));
    return dynamic_cast<T*>(dsp->getDSPContext()->getElement(name));
}

std::string control(const std::string& name, const std::string& value, const std::string& targets) {
    return "<Control Name=\"" + name + "\" DisplayName=\"" + name + "\" Value=\"" + value + "\"><Properties>" +
           targets + "</Properties></Control>";
}

std::string target(const std::string& name, const std::string& graph, const std::string& elementName = "") {
    return "<Property Name=\"" + name + "\" Graph=\"" + graph + "\"" +
           (elementName.empty() ? "" : " Element=\"" + elementName + "\"") + "/>";
}

TEST(Driver, GraphOrder) {
    struct Case {
        const char* label;
        std::string graphs;
        std::vector<std::string> order;
    } cases[] = {
        {"chain", graphXml("A", fromSystem()) + graphXml("B", from("A")), {"A", "B"}},
        {"independent graphs run in reverse document order",
         graphXml("A", fromSystem()) + graphXml("B", fromSystem(1)) + graphXml("C", fromSystem()), {"C", "B", "A"}},
        {"source later in the document", graphXml("A", from("B")) + graphXml("B", fromSystem()), {"B", "A"}},
        {"join", graphXml("A", fromSystem()) + graphXml("B", fromSystem()) + graphXml("C", from("A") + from("B")),
         {"B", "A", "C"}},
        {"one source on two inputs", graphXml("A", fromSystem()) + graphXml("B", from("A") + from("A")), {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto driver = fakeDriver(systemXml(c.graphs));
        std::vector<std::string> order;
        for (int32_t g : driver->getOrder()) order.push_back((*driver->getGraphs())[static_cast<size_t>(g)]->getName());
        EXPECT_EQ(order, c.order);
    }
}

TEST(Driver, NearlyEqualInputRatesAgree) {
    auto driver = fakeDriver(systemXml(graphXml("A", fromSystem()) +
                                       graphXml("B", fromSystem(), " Multiplier=\"1.00000000001\"") +
                                       graphXml("C", from("A") + from("B"))));
    EXPECT_EQ(driver->getInputFactors()[2], 1.0);
}

// Up runs at four times the host rate into Down, which brings it back.
TEST(Driver, SamplesPerGraphFollowTheRateFactors) {
    auto driver = fakeDriver(systemXml(graphXml("Up", fromSystem(), " Multiplier=\"4\"", "Up4") +
                                           graphXml("Down", from("Up"), " Multiplier=\"0.25\"", "Down4"),
                                       output("Down")));
    driver->setMaxBlockSize(480);
    driver->setSamplingRate(48000.0f);
    EXPECT_EQ(driver->getInputFactors(), (std::vector<double>{1.0, 4.0}));
    EXPECT_EQ(driver->getGraph("Down")->getMaxBlockSize(), 1920u);
    EXPECT_EQ(driver->getGraph("Down")->getContext()->getSamplingRate(), 192000.0f);

    std::vector<scalar> x(480);
    for (size_t s = 0; s < x.size(); ++s) x[s] = static_cast<scalar>(s);
    driver->process({x.data()}, 480);
    EXPECT_EQ(element(driver, "Up")->lastFrames, 480u);
    EXPECT_EQ(element(driver, "Down")->lastFrames, 1920u);
    const scalar* out = (*driver->getOutputs())[0];
    for (size_t s = 0; s < 480; ++s) EXPECT_EQ(out[s], x[s]); // hold by 4, keep every 4th
}

TEST(Driver, AbsurdRateFactorsAreRefusedNotConverted) {
    try {
        auto driver = fakeDriver(systemXml(graphXml("Up", fromSystem(), " Multiplier=\"1e30\"") +
                                               graphXml("Down", from("Up"), " Multiplier=\"1e-30\""),
                                           output("Down")));
        driver->setMaxBlockSize(480);
        FAIL() << "a sample count of 4.8e32 was accepted";
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "Driver: Sample count out of range for graph Down count=4.8e+32");
    }
}

TEST(Driver, SystemFedQuarterRateGraphRounds) {
    auto driver = fakeDriver(systemXml(graphXml("Down", fromSystem(), " Multiplier=\"0.25\"", "Down4") +
                                           graphXml("Up", from("Down"), " Multiplier=\"4\"", "Up4"),
                                       output("Up")));
    driver->setMaxBlockSize(482);
    std::vector<scalar> x(482, 1.0f);
    struct Case {
        uint64_t block;
        uint64_t quarter;
    } cases[] = {{480, 120}, {481, 120}, {482, 121}};
    for (const Case& c : cases) {
        driver->process({x.data()}, c.block);
        EXPECT_EQ(element(driver, "Down")->lastFrames, c.block);
        EXPECT_EQ(element(driver, "Up")->lastFrames, c.quarter) << c.block;
    }
}

TEST(Driver, BypassOfAFastGraphChangesRatesInTheSameBlock) {
    auto driver = fakeDriver(systemXml(
        graphXml("Up", fromSystem(), " Multiplier=\"4\"", "Up4") + graphXml("Mid", from("Up")), output("System", "0"),
        "<Controls>" + control("Skip", "0", target("Bypass", "Up")) + "</Controls>"));
    driver->setMaxBlockSize(480);
    std::vector<scalar> x(480, 1.0f);
    driver->process({x.data()}, 480);
    EXPECT_EQ(driver->getInputFactors()[1], 4.0);
    EXPECT_EQ(driver->getGraph("Mid")->getMaxBlockSize(), 1920u);
    (*driver->getControls())[0]->setValue(1.0f);
    driver->process({x.data()}, 480);
    EXPECT_TRUE(driver->getGraph("Up")->isBypassed());
    EXPECT_EQ(driver->getInputFactors()[1], 1.0);
    EXPECT_EQ(driver->getGraph("Mid")->getMaxBlockSize(), 480u);
    // Neither graph reaches a system output, so neither does any work.
    EXPECT_EQ(element(driver, "Mid")->lastFrames, 0u);
    EXPECT_EQ((*driver->getOutputs())[0], x.data());
}

// Switch indices beyond a graph's ports: the banks are sized when the
// controls are bound (that switching them then allocates nothing is checked
// with real elements, SwitchedPathTest); an index beyond the bound is
// refused then, not in every block.
TEST(Driver, SwitchBanksAreSizedWhenControlsAreBound) {
    auto driver = fakeDriver(systemXml(graphXml("A", fromSystem()), output("A"),
                                       "<Controls>" + control("Mute", "0", target("Off_3", "A")) +
                                           control("Skip", "0", target("Bypass_7", "A")) + "</Controls>"));
    driver->setMaxBlockSize(8);
    std::vector<scalar> x{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<const scalar*> inputs{x.data()};
    auto block = [&] {
        std::vector<scalar> y(8);
        driver->process(inputs, 8);
        const scalar* out = (*driver->getOutputs())[0];
        std::copy(out, out + 8, y.begin());
        return y;
    };
    const std::vector<scalar> running = block();
    (*driver->getControls())[0]->setValue(1.0f);
    EXPECT_EQ(block(), std::vector<scalar>(8, 0.0f));
    EXPECT_TRUE(driver->getGraph("A")->isOff());
    (*driver->getControls())[0]->setValue(0.0f);
    EXPECT_EQ(block(), running);
    (*driver->getControls())[1]->setValue(1.0f);
    EXPECT_EQ(block(), x);
    (*driver->getControls())[1]->setValue(0.0f);
    EXPECT_EQ(block(), running);

    for (const std::string& name : {std::string("Off_1024"), std::string("Bypass_-1")}) {
        SCOPED_TRACE(name);
        const std::string xml =
            systemXml(graphXml("A", fromSystem()), output("A"), "<Controls>" + control("C", "0", target(name, "A")) + "</Controls>");
        const std::string index = name.substr(name.find('_') + 1);
        EXPECT_EQ(messageOf([&] { fakeDriver(xml); }),
                  "Graph: Switch index " + index + " of " + name + " is out of range 0 to 1023. Graph name=A");
    }
}

TEST(Driver, ProcessRefusesInOrder) {
    auto driver = qel::Driver::create();
    std::vector<scalar> x(4, 0.0f);
    auto block = [&] { driver->process({x.data()}, 4); };
    driver->setSuspend(true);
    EXPECT_EQ(messageOf(block), "Cannot process. Driver is not initialized.");
    driver->setDSPElementFactory(fake::registry());
    std::istringstream stream(systemXml(graphXml("A", fromSystem()), output("A")));
    driver->init(stream);
    EXPECT_EQ(messageOf(block), "Driver: Cannot process. Driver is in the suspend state.");
    driver->setSuspend(false);
    EXPECT_EQ(messageOf(block), "Driver: Cannot process. maxBlockSize is not set.");
    EXPECT_EQ(messageOf([&] { driver->setMaxBlockSize(0); }),
              "Driver: maxBlockSize must be greater than zero. maxBlockSize=0");
    driver->setMaxBlockSize(4);
    EXPECT_EQ(messageOf(block), "<no exception>");
    EXPECT_FALSE(driver->isProcessing());
}

// Built-in elements with history: a delay line and a first-order section.
std::shared_ptr<qel::Driver> makeDriverWithHistory() {
    auto driver = qel::Driver::create();
    std::istringstream stream(systemXml(
        "<Graph Name=\"A\" Type=\"DSP\"><Inputs>" + fromSystem() +
            "</Inputs><Element Type=\"DelayLine\" Name=\"d\"><Properties Taps=\"3\"/><Inputs><Input Port=\"in\" "
            "Element=\"Graph\" Output=\"0\"/></Inputs></Element><Element Type=\"FirstOrderIIR\" Name=\"f\">"
            "<Properties A=\"-0.5\" B=\"1.0|0.25\"/><Inputs><Input Port=\"in\" Element=\"d\" Output=\"out_0\"/>"
            "</Inputs></Element><Output><Node Name=\"out\" Element=\"f\" Port=\"out\"/></Output></Graph>",
        output("A")));
    driver->init(stream);
    driver->setSamplingRate(48000.0f);
    driver->setMaxBlockSize(4);
    return driver;
}

TEST(Driver, RestartClearsHistoryThenRunsTheGivenSamples) {
    const std::vector<scalar> x{1.0f, -2.0f, 3.0f, 0.5f};
    auto outputOf = [&](qel::Driver& driver) {
        driver.process({x.data()}, 4);
        const scalar* y = (*driver.getOutputs())[0];
        return std::vector<scalar>(y, y + 4);
    };
    // y[n] = v[n] + 0.25 v[n-1] + 0.5 y[n-1], v the input three samples late.
    auto driver = makeDriverWithHistory();
    const std::vector<scalar> fresh = outputOf(*driver);
    EXPECT_EQ(fresh, (std::vector<scalar>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_NE(outputOf(*driver), fresh);

    // Suspended, as a host leaves it: the restart runs all the same.
    driver->setSuspend(true);
    driver->restart({x.data()}, 0);
    driver->setSuspend(false);
    EXPECT_EQ(outputOf(*driver), fresh);

    // Six samples of ones (blocks of four and two) leave the state a new
    // driver has after the same six samples.
    const std::vector<scalar> ones(4, 1.0f);
    auto reference = makeDriverWithHistory();
    reference->process({ones.data()}, 4);
    reference->process({ones.data()}, 2);
    outputOf(*driver);
    driver->restart({ones.data()}, 6);
    EXPECT_FALSE(driver->isProcessing());
    EXPECT_EQ(outputOf(*driver), outputOf(*reference));
}

TEST(Driver, RatesAndSizesSetBeforeInit) {
    auto driver = qel::Driver::create();
    driver->setDSPElementFactory(fake::registry());
    driver->setMaxBlockSize(256);
    driver->setSamplingRate(44100.0f);
    std::istringstream stream(
        systemXml(graphXml("A", fromSystem(), " Multiplier=\"4\"", "Up4") + graphXml("B", from("A"))));
    driver->init(stream);
    EXPECT_EQ(driver->getGraph("B")->getMaxBlockSize(), 1024u);
    EXPECT_EQ(driver->getGraph("B")->getContext()->getSamplingRate(), 0.0f); // rates come with the next setSamplingRate
    driver->setSamplingRate(44100.0f);
    EXPECT_EQ(driver->getGraph("B")->getContext()->getSamplingRate(), 176400.0f);
    EXPECT_EQ(messageOf([&] { driver->getGraph("Nope"); }), "Nope is not a valid graph name.");
}

// One graph with a Scale element "x" whose "Factor" control "C" starts at 0.5.
struct OneControl {
    OneControl()
        : driver(fakeDriver(systemXml(graphXml("A", fromSystem()), output("A"),
                                      "<Controls>" + control("C", "0.5", target("Factor", "A", "x")) + "</Controls>"))) {
        driver->setMaxBlockSize(4);
    }
    void block() { driver->process({x.data()}, 4); }

    std::shared_ptr<qel::Driver> driver;
    std::vector<scalar> x = std::vector<scalar>(4, 1.0f);
    Scale* scale = element<Scale>(driver, "A");
    qel::Control& c = *(*driver->getControls())[0];
};

TEST(Driver, LockedControlIsAppliedOneBlockLater) {
    OneControl f;
    auto& c = f.c;

    f.block();
    EXPECT_EQ(f.scale->factor, 0.5f);
    EXPECT_FALSE(c.isChanged());

    c.setValue(3.0f);
    ASSERT_FALSE(c.tryLock()); // somebody is setting it right now
    f.block();
    EXPECT_EQ(f.scale->factor, 0.5f);
    EXPECT_TRUE(c.isChanged());
    c.unlock();
    f.block();
    EXPECT_EQ(f.scale->factor, 3.0f);
    EXPECT_FALSE(c.isChanged());
    EXPECT_EQ((*f.driver->getOutputs())[0][0], 3.0f);
}

// A value posted from the audio thread reaches its element at the next
// block, also when it was posted while a main-thread writer held the control;
// one posted during a hand-over is not lost with the flag.
TEST(Driver, PostedValuesAreConvertedAndHandedOnByTheNextBlock) {
    OneControl f;
    auto& c = f.c;
    f.block();

    c.postValue(2.0f);
    f.block();
    EXPECT_EQ(f.scale->factor, 2.0f);
    EXPECT_FALSE(c.isChanged());

    ASSERT_FALSE(c.tryLock()); // the main thread is setting it
    c.postValue(4.0f);
    f.block();
    EXPECT_EQ(f.scale->factor, 2.0f);
    c.unlock();
    f.block();
    EXPECT_EQ(f.scale->factor, 4.0f);
    EXPECT_EQ((*f.driver->getOutputs())[0][0], 4.0f);

    f.scale->onChange = [&] { c.postValue(8.0f); };
    c.postValue(6.0f);
    f.block();
    EXPECT_EQ(f.scale->factor, 6.0f);
    f.scale->onChange = nullptr;
    EXPECT_TRUE(c.isChanged());
    f.block();
    EXPECT_EQ(f.scale->factor, 8.0f);
}

TEST(Driver, FailuresInsideABlockReleaseFlagAndLock) {
    auto driver = fakeDriver(systemXml(graphXml("A", fromSystem()), output("A"),
                                       "<Controls>" + control("Bad", "1", target("Bogus", "A", "x")) + "</Controls>"));
    driver->setMaxBlockSize(4);
    std::vector<scalar> x(8, 1.0f);
    auto& bad = *(*driver->getControls())[0];
    EXPECT_EQ(messageOf([&] { driver->process({x.data()}, 4); }), "Scale: Invalid property name Bogus");
    EXPECT_FALSE(driver->isProcessing());
    EXPECT_FALSE(bad.tryLock());
    bad.unlock();
    // The value that could not be handed on is not retried in every later block.
    EXPECT_FALSE(bad.isChanged());
    EXPECT_EQ(messageOf([&] { driver->process({x.data()}, 4); }), "<no exception>");

    EXPECT_EQ(messageOf([&] { driver->process({x.data()}, 8); }),
              "maxBlockSize is less than input size. DSPGraph name: A maxBlockSize: 4 input size:8");
    EXPECT_FALSE(driver->isProcessing());
    // A system input the caller did not supply.
    EXPECT_THROW(driver->process({}, 4), std::out_of_range);
    EXPECT_FALSE(driver->isProcessing());
}

TEST(Driver, RateUpdateRequests) {
    auto driver = fakeDriver(systemXml(graphXml("A", fromSystem()), output("A")));
    driver->setMaxBlockSize(4);
    EXPECT_FALSE(driver->requestRateUpdate());
    EXPECT_TRUE(driver->requestRateUpdate());
    std::vector<scalar> x(4, 1.0f);
    driver->process({x.data()}, 4);
    EXPECT_FALSE(driver->requestRateUpdate());
}

class DriverThreads : public ::testing::Test {
protected:
    void SetUp() override {
        gateEntered = false;
        gateClosed = true;
        driver = fakeDriver(systemXml(graphXml("A", fromSystem(), "", "Gate"), output("A")));
        driver->setMaxBlockSize(4);
    }
    void TearDown() override { gateClosed = false; }

    // Starts a block that parks inside the gate element.
    std::future<void> startParkedBlock() {
        auto running = std::async(std::launch::async, [this] { driver->process({x.data()}, 4); });
        while (!gateEntered) std::this_thread::yield();
        return running;
    }

    std::shared_ptr<qel::Driver> driver;
    std::vector<scalar> x = std::vector<scalar>(4, 1.0f);
};

TEST_F(DriverThreads, SecondBlockOnlyCollectsOutputs) {
    auto running = startParkedBlock();
    EXPECT_TRUE(driver->isProcessing());
    std::vector<scalar> other(4, 2.0f);
    EXPECT_EQ(messageOf([&] { driver->process({other.data()}, 4); }), "<no exception>");
    EXPECT_TRUE(driver->isProcessing()); // still the first block's
    gateClosed = false;
    running.get();
    EXPECT_FALSE(driver->isProcessing());
}

TEST_F(DriverThreads, SuspendWaitsForTheRunningBlock) {
    auto running = startParkedBlock();
    auto suspending = std::async(std::launch::async, [this] { driver->setSuspend(true); });
    EXPECT_EQ(suspending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(driver->isSuspended());
    gateClosed = false;
    running.get();
    ASSERT_EQ(suspending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(driver->isSuspended());
    EXPECT_FALSE(driver->isProcessing());
    EXPECT_EQ(messageOf([&] { driver->process({x.data()}, 4); }),
              "Driver: Cannot process. Driver is in the suspend state.");
    driver->setSuspend(false);
    EXPECT_EQ(messageOf([&] { driver->process({x.data()}, 4); }), "<no exception>");
}

} // namespace

// A graph's multiplier promises more samples than its elements write: its
// consumer would read past the producer's buffer. The block size that would
// let it is refused, no size is in force, and no block runs until an
// acceptable one is set.
TEST(Driver, ReadsPastAProducersBufferAreRefused) {
    // Its own output buffer holds one graph block: a multiplier cannot stretch it.
    const std::string sequentialUp4 = "<Graph Name=\"Up\" Type=\"DSP\" Multiplier=\"4\"><Properties "
                                      "ProcessingMethod=\"Sequential\"/><Inputs>" +
                                      fromSystem() +
                                      "</Inputs><Element Type=\"Scale\" Name=\"x\"><Inputs><Input Port=\"in\" "
                                      "Element=\"Graph\" Output=\"0\"/></Inputs></Element><Output><Node "
                                      "Name=\"out\" Element=\"x\" Port=\"out\"/></Output></Graph>";
    struct Case {
        const char* label;
        std::string graphs;
        const char* message;
    } cases[] = {
        {"x4 element in a x5 graph", graphXml("Up", fromSystem(), " Multiplier=\"5\"", "Up4") + graphXml("Down", from("Up"), " Multiplier=\"0.2\"", "Down4"),
         "Driver: graph Down reads 80 samples per block from output 0 of graph Up, which holds only 64. "
         "Check the graphs' multipliers against their elements' factors."},
        {"sample by sample at x4", sequentialUp4 + graphXml("Down", from("Up"), " Multiplier=\"0.25\"", "Down4"),
         "Driver: graph Down reads 64 samples per block from output 0 of graph Up, which holds only 16. "
         "Check the graphs' multipliers against their elements' factors."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto driver = fakeDriver(systemXml(c.graphs, output("Down")));
        EXPECT_EQ(messageOf([&] { driver->setMaxBlockSize(16); }), c.message);
        EXPECT_EQ(driver->getMaxBlockSize(), -1);
        std::vector<scalar> x(16, 1.0f);
        EXPECT_EQ(messageOf([&] { driver->process({x.data()}, 16); }),
                  "Driver: Cannot process. maxBlockSize is not set.");
        EXPECT_FALSE(driver->isProcessing());
    }
}

// A block size that one graph refuses is refused before any graph is sized:
// the graphs before it in the document keep their buffers (growing, they
// would take two buffers of the block each for a graph of one element) and
// the heap grows by less than a megabyte. Up to the bound, every size is taken.
TEST(Driver, ASizeOneGraphRefusesGrowsNoGraph) {
    auto driver = fakeDriver(systemXml(graphXml("Plain", fromSystem()) +
                                           graphXml("Up", fromSystem(), " Multiplier=\"4\"", "Up4") +
                                           graphXml("Fast", from("Up")),
                                       output("Plain")));
    const auto capacities = [&] {
        std::vector<uint64_t> held;
        for (const char* graph : {"Plain", "Up", "Fast"}) held.push_back(driver->getGraph(graph)->getOutputCapacity(0));
        return held;
    };
    driver->setMaxBlockSize(16);
    const std::vector<uint64_t> small{16, 64, 64};
    ASSERT_EQ(capacities(), small);
    const size_t heap = HeapInUse::bytes();
    const struct {
        int64_t samples;
        std::string message;
    } refused[] = {
        {4194305, "Up4: Invalid maxBlockSize16777220"},
        {int64_t{1} << 23, "Up4: Invalid maxBlockSize33554432"},
        {int64_t{1} << 24, "Up4: Invalid maxBlockSize67108864"},
        {qel::MaxBufferSamples + 1, "DSPGraph: Invalid maxBlockSize16777217"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(messageOf([&] { driver->setMaxBlockSize(c.samples); }), c.message);
        EXPECT_EQ(messageOf([&] { driver->fitMaxBlockSize(c.samples); }), c.message);
        EXPECT_EQ(driver->getMaxBlockSize(), 16);
        EXPECT_EQ(capacities(), small);
    }
    EXPECT_LT(HeapInUse::bytes(), heap + (size_t{1} << 20));

    // The largest size is asked of each graph as the driver asks it (taking
    // it would hold 240 MB), and a large one is taken.
    constexpr int64_t largest = 4194304;
    EXPECT_NO_THROW(driver->getGraph("Plain")->checkMaxBlockSize(largest));
    EXPECT_NO_THROW(driver->getGraph("Up")->checkMaxBlockSize(largest));
    EXPECT_NO_THROW(driver->getGraph("Fast")->checkMaxBlockSize(4 * largest));
    constexpr int64_t large = 65536;
    driver->setMaxBlockSize(large);
    EXPECT_EQ(capacities(), (std::vector<uint64_t>{large, 4 * large, 4 * large}));
    std::vector<scalar> x(static_cast<size_t>(large), 0.5f);
    driver->process({x.data()}, large);
    EXPECT_EQ((*driver->getOutputs())[0][large - 1], 1.0f);
}

// A block size a graph refuses, set after one that passed, keeps that one in
// force: the blocks run on as before, where the refused size, kept half set,
// would refuse every block. Fitting to a shorter size leaves every graph's
// buffers that size and the blocks as they were.
TEST(Driver, ARefusedBlockSizeKeepsTheOneInForceAndAFittedOneGivesTheSameBlocks) {
    auto driver = fakeDriver(systemXml(graphXml("A", fromSystem()) + graphXml("B", from("A")), output("B")));
    std::vector<scalar> x(16);
    for (size_t k = 0; k < x.size(); ++k) x[k] = static_cast<scalar>(k);
    auto block = [&] {
        driver->process({x.data()}, 16);
        const scalar* out = (*driver->getOutputs())[0];
        return std::vector<scalar>(out, out + 16);
    };
    driver->setMaxBlockSize(16);
    const std::vector<scalar> expected = block();
    EXPECT_EQ(expected[3], 12.0f);

    EXPECT_EQ(messageOf([&] { driver->setMaxBlockSize(qel::MaxBufferSamples + 1); }),
              "DSPGraph: Invalid maxBlockSize" + std::to_string(qel::MaxBufferSamples + 1));
    EXPECT_EQ(driver->getMaxBlockSize(), 16);
    EXPECT_EQ(block(), expected);

    driver->setMaxBlockSize(4096);
    EXPECT_EQ(driver->getGraph("A")->getOutputCapacity(0), 4096u);
    driver->fitMaxBlockSize(16);
    EXPECT_EQ(driver->getMaxBlockSize(), 16);
    for (const char* graph : {"A", "B"}) EXPECT_EQ(driver->getGraph(graph)->getOutputCapacity(0), 16u) << graph;
    EXPECT_EQ(block(), expected);
}
