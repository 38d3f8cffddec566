/*
 * Tests the state kept by the Graph base class through StubGraph, a graph whose processing hooks
 * do nothing. The GraphSwitches fixture gives each test a graph with four inputs and a Driver
 * attached to its context. Switches are set by name through propertyChanged and propertiesChanged,
 * or directly with setOff and setBypass, and takeRateRequest tells whether a switch change asked
 * the driver for new rates. Further tests cover the rate multipliers, suspend, result lookup by
 * index and a new Driver's defaults.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/DSPContext.h"
#include "engine/core/Driver.h"
#include "engine/core/Graph.h"
#include "engine/core/InvalidArgumentException.h"

namespace {

// The smallest concrete graph: the base's switches and rate factors under test.
class StubGraph : public qel::Graph {
public:
    // numberOfOutputs and results are base fields that the stub fills itself, with one null result
    // per output. The graph then registers itself with its own context.
    explicit StubGraph(int32_t outputCount = 0) {
        numberOfOutputs = outputCount;
        results.assign(static_cast<size_t>(outputCount), nullptr);
        // The context member is initialised before this body runs, so it is ready for setGraph
        // here.
        context->setGraph(this);
    }
    std::shared_ptr<qel::Context> getContext() override { return context; }
    void setMaxBlockSize(int64_t) override {}
    void setSamplingRate(float) override {}
    void process(const std::vector<const qel::scalar*>&, std::vector<qel::scalar*>&, uint64_t) override {}
    void process(const std::vector<const qel::scalar*>&, uint64_t) override {}
    void init() override {}

    std::shared_ptr<qel::DSPContext> context = std::make_shared<qel::DSPContext>();
};

class GraphSwitches : public ::testing::Test {
protected:
    void SetUp() override {
        graph.setNumberOfInputs(4);
        // setDriver receives a raw pointer, so takeRateRequest re-points the context whenever it
        // replaces driver; otherwise the context would keep the freed one.
        graph.context->setDriver(driver.get());
    }
    // True when the graph asked the driver for new rates since the last call.
    bool takeRateRequest() {
        // The DriverInterface test shows a new driver answering false and then true, so a single
        // read leaves a request behind; swapping in a fresh driver makes the next read start
        // clean.
        const bool requested = driver->requestRateUpdate();
        driver = std::make_unique<qel::Driver>(); // a fresh driver has no pending request
        graph.context->setDriver(driver.get());
        return requested;
    }

    std::unique_ptr<qel::Driver> driver = std::make_unique<qel::Driver>();
    StubGraph graph;
};

TEST_F(GraphSwitches, NewGraphPassesEverythingThrough) {
    StubGraph fresh;
    EXPECT_EQ(fresh.getMultiplier(), 1.0);
    EXPECT_EQ(fresh.getInputMultiplier(), 1.0);
    EXPECT_EQ(fresh.getOutputMultiplier(), 1.0);
    // The default block size limit is the largest uint64_t.
    EXPECT_EQ(fresh.getMaxBlockSize(), std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(fresh.isOff());
    EXPECT_FALSE(fresh.isBypassed());
}

TEST_F(GraphSwitches, SwitchNamesFromControls) {
    struct Case {
        const char* name;
        float value;
        bool off2, off0;
    };
    // A switch turns on only for a value above 0.5. The index comes only from a name with exactly
    // two pieces; plain Off and the three-piece Off_1_2 both use index 0.
    const Case cases[] = {
        {"Off_2", 0.7f, true, false},
        {"Off_2", 0.5f, false, false},  // 0.5 is not above 0.5
        {"Off_1_2", 0.9f, false, true}, // three pieces: index stays 0
        {"Off_1_2", 0.1f, false, false},
        {"Off", 1.0f, false, true},
    };
    for (const Case& c : cases) {
        graph.propertyChanged(c.name, c.value);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graph.isOff(), c.off2 || c.off0);
        // Clearing both bits the cases touch gives each case a graph that is on again.
        graph.setOff(false, 0);
        graph.setOff(false, 2);
    }
}

TEST_F(GraphSwitches, UnknownNamesAndIndicesRejected) {
    struct Case {
        const char* name;
        const char* message;
    };
    // A lower-case switch word, a bare separator and any other word are unknown properties.
    // Indices -1, 1024 and 1000000000 are rejected, and the message ends with the stub's empty
    // name.
    const Case cases[] = {
        {"Gain", "Graph: Unknown property Gain"},
        {"_", "Graph: Unknown property _"},
        {"off_1", "Graph: Unknown property off_1"},
        {"Off_1000000000", "Graph: Invalid switch index: 1000000000 Graph name="},
        {"Bypass_-1", "Graph: Invalid switch index: -1 Graph name="},
        {"Off_1024", "Graph: Invalid switch index: 1024 Graph name="},
    };
    for (const Case& c : cases) {
        try {
            graph.propertyChanged(c.name, 1.0f);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const qel::InvalidArgumentException& e) {
            EXPECT_EQ(e.getMessage(), c.message);
        }
    }
    // A rejected name changes no switch.
    EXPECT_FALSE(graph.isOff());
    EXPECT_FALSE(graph.isBypassed());
}

TEST_F(GraphSwitches, BankGrowsAndAnyFollowsAllBits) {
    // Setting index 3 grows the bank. isOff stays true while any bit is set, so clearing bit 3
    // while bit 1 is still set keeps the graph off.
    graph.setOff(true, 3);
    EXPECT_TRUE(graph.isOff());
    graph.setOff(true, 1);
    graph.setOff(false, 3);
    EXPECT_TRUE(graph.isOff());
    graph.setOff(false, 1);
    EXPECT_FALSE(graph.isOff());
    // Bypass_2 sets the bypass switch at index 2.
    graph.propertyChanged("Bypass_2", 1.0f);
    EXPECT_TRUE(graph.isBypassed());
}

TEST_F(GraphSwitches, RateFactorsFollowOffAndBypass) {
    // With input multiplier 4 and multiplier 0.25, the output multiplier is 4 × 0.25 = 1 while the
    // graph runs. When the graph is off or bypassed, the output multiplier falls back to the input
    // multiplier, 4.
    graph.setInputMultiplier(4.0);
    graph.setMultiplier(0.25);
    EXPECT_EQ(graph.getOutputMultiplier(), 1.0);
    graph.setOff(true, 0);
    EXPECT_EQ(graph.getOutputMultiplier(), 4.0);
    graph.setOff(false, 0);
    EXPECT_EQ(graph.getOutputMultiplier(), 1.0);
    graph.setBypass(true, 0);
    EXPECT_EQ(graph.getOutputMultiplier(), 4.0);
    // An output multiplier set during bypass stays after bypass is cleared: 2, not the product 1.
    graph.setOutputMultiplier(2.0);
    graph.setBypass(false, 0);
    EXPECT_EQ(graph.getOutputMultiplier(), 2.0);
}

TEST_F(GraphSwitches, SwitchOnMultirateGraphRequestsRateUpdate) {
    // With multiplier 1, the output rate is the same whether the graph is off or not, so no
    // request is made.
    graph.setOff(true, 0);
    EXPECT_FALSE(takeRateRequest()) << "multiplier 1: output rate cannot change";
    graph.setMultiplier(4.0);
    graph.setOff(true, 0); // asked again even though the bit did not change
    EXPECT_TRUE(takeRateRequest());
    // A switch set through propertiesChanged requests an update too.
    graph.propertiesChanged({{"Bypass", "true"}});
    EXPECT_TRUE(graph.isBypassed());
    EXPECT_TRUE(takeRateRequest());
}

TEST_F(GraphSwitches, GraphPropertiesReadExactTrue) {
    // Only the exact text true switches on: True leaves Off clear, and the unknown key Other is
    // ignored, not rejected.
    graph.propertiesChanged({{"Off", "True"}, {"Bypass", "true"}, {"Other", "x"}});
    EXPECT_FALSE(graph.isOff());
    EXPECT_TRUE(graph.isBypassed());
}

TEST_F(GraphSwitches, SuspendOnlyOnSingleRateGraphs) {
    // Suspend is accepted at multiplier 1; at 4 it throws, and the message prints the multiplier.
    graph.propertyChanged("Suspend", 1.0f);
    graph.setMultiplier(4.0);
    try {
        graph.propertyChanged("Suspend", 1.0f);
        FAIL();
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "Graph: Cannot suspend a graph with the multiplier not equal to 1. multiplier=4");
    }
}

TEST(GraphBase, ResultsAndInputCount) {
    // Two outputs give valid indices 0 and 1, and both results start null.
    StubGraph graph(2);
    EXPECT_EQ(graph.getResult(1), nullptr);
    for (int32_t index : {-1, 2}) {
        try {
            graph.getResult(index);
            FAIL();
        } catch (const qel::InvalidArgumentException& e) {
            EXPECT_EQ(e.getMessage(), "Graph: invalid output index: " + std::to_string(index) + " Number of outputs: 2");
        }
    }
    try {
        // Lookup by output name throws its not-implemented error.
        graph.getResult("out");
        FAIL();
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "Graph::getResult(std::string outputName) is not yet implemented.");
    }
    // Zero inputs are accepted and -1 is rejected; the failed call leaves the count at 0.
    graph.setNumberOfInputs(0);
    try {
        graph.setNumberOfInputs(-1);
        FAIL();
    } catch (const qel::InvalidArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "Number of inputs must be greater than zero. Number of inputs =-1");
    }
    EXPECT_EQ(graph.getNumberOfInputs(), 0);
}

TEST(DriverInterface, NewDriver) {
    qel::Driver driver;
    EXPECT_FALSE(driver.isSuspended());
    EXPECT_FALSE(driver.isProcessing());
    EXPECT_TRUE(driver.getControls()->empty());
    EXPECT_TRUE(driver.getOutputs()->empty());
    EXPECT_FALSE(driver.requestRateUpdate());
    EXPECT_TRUE(driver.requestRateUpdate());
    try {
        // A new driver does not find the graph name eq.
        driver.getGraph("eq");
        FAIL();
    } catch (const qel::InvalidArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "eq is not a valid graph name.");
    }
}

} // namespace
