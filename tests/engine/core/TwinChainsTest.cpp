// The pairing of two channels' graphs: the leader's kernel is handed both
// chains, the partner then skips what it was given, a graph reading only one
// side's last output is run piece by piece behind them, and a partner that
// is off this block runs nothing of the kind. The probe element's results
// are worked here: each output is its factor times its input.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/ChainPairing.h"
#include "engine/core/Driver.h"
#include "tests/engine/core/DSPGraphTestSupport.h"

namespace {

using qel::scalar;

std::string lanesGraph(const std::string& name, const std::string& input, const std::string& factor) {
    return "<Graph Name=\"" + name + "\" Type=\"DSP\"><Inputs><Input " + input +
           "/></Inputs><Element Type=\"Lanes\" Name=\"x\"><Properties Factor=\"" + factor +
           "\"/><Inputs><Input Port=\"in\" Element=\"Graph\" Output=\"0\"/></Inputs></Element>"
           "<Output><Node Name=\"out\" Element=\"x\" Port=\"out\"/></Output></Graph>";
}

// Left and right channels (factors 2 and 3) and a stage behind the left one (factor 5).
std::shared_ptr<qel::Driver> twinChainsDriver() {
    const std::string xml = "<System><Graphs>" + lanesGraph("L", "Graph=\"System\" Node=\"0\"", "2") +
                            lanesGraph("R", "Graph=\"System\" Node=\"1\"", "3") +
                            lanesGraph("T", "Graph=\"L\" Node=\"out\"", "5") +
                            "</Graphs><Outputs><Output Graph=\"T\" Node=\"out\"/><Output Graph=\"R\" "
                            "Node=\"out\"/></Outputs></System>";
    auto driver = qel::Driver::create();
    driver->setDSPElementFactory(fake::registry());
    std::istringstream stream(xml);
    driver->init(stream);
    driver->setMaxBlockSize(16);
    driver->setSamplingRate(48000.0f);
    return driver;
}

fake::Lanes& lanes(const std::shared_ptr<qel::Driver>& driver, const std::string& graph) {
    auto dsp = std::dynamic_pointer_cast<qel::DSPGraph>(driver->getGraph(graph));
    return *dynamic_cast<fake::Lanes*>(dsp->getDSPContext()->getElement("x"));
}

struct Block {
    std::vector<scalar> left, right;
    Block() : left(16), right(16) {
        for (size_t n = 0; n < left.size(); ++n) {
            left[n] = static_cast<scalar>(n) - 4.0f;
            right[n] = 1.0f - 0.5f * static_cast<scalar>(n);
        }
    }
};

// The two outputs (T, R) against the factors worked here.
void expectOutputs(const std::shared_ptr<qel::Driver>& driver, const Block& x, bool rightOff) {
    const auto& outputs = *driver->getOutputs();
    for (size_t n = 0; n < x.left.size(); ++n) {
        EXPECT_EQ(outputs[0][n], 5.0f * (2.0f * x.left[n])) << n;
        EXPECT_EQ(outputs[1][n], rightOff ? 0.0f : 3.0f * x.right[n]) << n;
    }
}

TEST(TwinChains, TheLeaderRunsBothChainsAndThePartnerAndTheFollowerSkipTheirs) {
    auto driver = twinChainsDriver();
    const Block x;
    for (int block = 1; block <= 2; ++block) {
        driver->process({x.left.data(), x.right.data()}, x.left.size());
        expectOutputs(driver, x, false);
        fake::Lanes& left = lanes(driver, "L");
        fake::Lanes& right = lanes(driver, "R");
        fake::Lanes& leader = left.twinRuns > 0 ? left : right;
        fake::Lanes& partner = left.twinRuns > 0 ? right : left;
        EXPECT_EQ(leader.twinRuns, block);
        EXPECT_EQ(partner.runByTwin, block);
        EXPECT_EQ(leader.processCalls + partner.processCalls, 0);
        // The stage behind the left channel went piece by piece, never as a block of its own.
        EXPECT_GT(lanes(driver, "T").pieces, 0);
        EXPECT_EQ(lanes(driver, "T").processCalls, 0);
    }
}

TEST(TwinChains, APartnerOffForABlockLeavesEachChannelToItself) {
    auto driver = twinChainsDriver();
    const Block x;
    driver->getGraph("R")->propertyChanged("Off", 1.0f);
    driver->process({x.left.data(), x.right.data()}, x.left.size());
    expectOutputs(driver, x, true);
    EXPECT_EQ(lanes(driver, "L").twinRuns + lanes(driver, "R").twinRuns, 0);
    EXPECT_EQ(lanes(driver, "L").processCalls, 1);
    EXPECT_EQ(lanes(driver, "R").processCalls, 0);
    EXPECT_EQ(lanes(driver, "T").processCalls, 1);

    // On again: the pair runs together from the next block.
    driver->getGraph("R")->propertyChanged("Off", 0.0f);
    driver->process({x.left.data(), x.right.data()}, x.left.size());
    expectOutputs(driver, x, false);
    EXPECT_EQ(lanes(driver, "L").twinRuns + lanes(driver, "R").twinRuns, 1);
}

// The driver's pairing is an optional hook: cleared, every graph runs its
// own chain and the outputs stay the same.
TEST(TwinChains, AClearedPairingLeavesEveryGraphToItself) {
    auto driver = twinChainsDriver();
    ASSERT_NE(driver->getChainPairing(), nullptr);
    driver->getChainPairing()->clear();
    const Block x;
    driver->process({x.left.data(), x.right.data()}, x.left.size());
    expectOutputs(driver, x, false);
    for (const char* graph : {"L", "R", "T"}) {
        EXPECT_EQ(lanes(driver, graph).twinRuns + lanes(driver, graph).runByTwin + lanes(driver, graph).pieces, 0)
            << graph;
        EXPECT_EQ(lanes(driver, graph).processCalls, 1) << graph;
    }
}

} // namespace
