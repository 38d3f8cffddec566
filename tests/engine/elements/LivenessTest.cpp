// Only what can reach a system output does work: a switch hears its selected
// input alone, an Off graph none, and a path that comes back to life starts
// from a clean state. The expected samples come from a direct-form loop
// worked here, started from silence at the block where the path came back.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Control.h"
#include "engine/core/DSPContext.h"
#include "engine/core/DSPGraph.h"
#include "engine/core/Driver.h"
#include "engine/core/Filter.h"
#include "engine/core/PluginDSPElementFactory.h"
#include "engine/core/QELException.h"
#include "engine/elements/DSPElementFactory.h"
#include "engine/elements/Gain.h"

namespace {

// Two one-pole low-passes, each behind one input of a switch that a control
// moves, and a graph "Unheard" that reaches no system output.
//   y[n] = b0 x[n] + b1 x[n-1] - a1 y[n-1]
const char* const livenessDescription = R"(<System>
  <Graphs>
    <Graph Name="Sources" Type="DSP">
      <Inputs><Input Graph="System" Node="0"/></Inputs>
      <Element Type="FirstOrderIIR" Name="Slow">
        <Properties A="-0.9" B="0.05|0.05"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Element Type="FirstOrderIIR" Name="Fast">
        <Properties A="-0.5" B="0.25|0.25"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Output>
        <Node Name="slow" Element="Slow" Port="out"/>
        <Node Name="fast" Element="Fast" Port="out"/>
      </Output>
    </Graph>
    <Graph Name="Select" Type="DSP">
      <Inputs>
        <Input Graph="Sources" Node="slow"/>
        <Input Graph="Sources" Node="fast"/>
      </Inputs>
      <Element Type="Switch" Name="S">
        <Properties NumberOfInputs="2" Position="0"/>
        <Inputs>
          <Input Port="in_0" Element="Graph" Output="0"/>
          <Input Port="in_1" Element="Graph" Output="1"/>
        </Inputs>
      </Element>
      <Output><Node Name="out" Element="S" Port="out"/></Output>
    </Graph>
    <Graph Name="Unheard" Type="DSP">
      <Inputs><Input Graph="System" Node="0"/></Inputs>
      <Element Type="FirstOrderIIR" Name="Lost">
        <Properties A="-0.5" B="1.0|0.0"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Output><Node Name="out" Element="Lost" Port="out"/></Output>
    </Graph>
  </Graphs>
  <Outputs><Output Graph="Select" Node="out"/></Outputs>
  <Controls>
    <Control Name="Pick" DisplayName="Pick" Value="0">
      <Properties><Property Name="Position" Graph="Select" Element="S"/></Properties>
    </Control>
    <Control Name="Mute" DisplayName="Mute" Value="0">
      <Properties><Property Name="Off" Graph="Select"/></Properties>
    </Control>
  </Controls>
</System>)";

constexpr uint64_t livenessBlock = 32;

struct OnePole {
    float b0, b1, a1;
};
constexpr OnePole slowPole{0.05f, 0.05f, -0.9f};
constexpr OnePole fastPole{0.25f, 0.25f, -0.5f};

// The filter run from silence over x, in the section's order of operations.
std::vector<float> fromSilence(const OnePole& p, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    float x1 = 0.0f, y1 = 0.0f;
    for (size_t n = 0; n < x.size(); ++n) {
        float t = p.b0 * x[n];
        t = t + p.b1 * x1;
        y[n] = t - p.a1 * y1;
        x1 = x[n];
        y1 = y[n];
    }
    return y;
}

class Liveness : public ::testing::Test {
protected:
    void SetUp() override {
        driver = qel::Driver::create();
        std::istringstream stream(livenessDescription);
        driver->init(stream);
        driver->setMaxBlockSize(static_cast<int64_t>(livenessBlock));
        driver->setSamplingRate(48000.0f);
    }

    // One block of a ramp that goes on from block to block; returns the output.
    std::vector<float> block(std::vector<float>* input = nullptr) {
        std::vector<float> x(livenessBlock);
        for (float& sample : x) sample = 0.01f * static_cast<float>(clock++ % 200) - 1.0f;
        driver->process({x.data()}, livenessBlock);
        if (input != nullptr) *input = x;
        const float* out = (*driver->getOutputs())[0];
        return {out, out + livenessBlock};
    }

    void set(const char* control, float value) {
        for (const auto& c : *driver->getControls())
            if (c->getName() == control) c->setValue(value);
    }

    const qel::DSPGraph& graph(const char* name) const {
        return dynamic_cast<const qel::DSPGraph&>(*driver->getGraph(name));
    }
    // Element index i of the graph (registration order).
    const qel::Filter& element(const char* graphName, size_t i) const {
        return *graph(graphName).getDSPContext()->getElements()[i];
    }

    std::shared_ptr<qel::Driver> driver;
    uint64_t clock = 0;
};

TEST_F(Liveness, OnlyTheSelectedInputOfASwitchAndWhatFeedsItRun) {
    std::vector<float> x;
    const std::vector<float> y = block(&x);
    EXPECT_EQ(y, fromSilence(slowPole, x));
    EXPECT_TRUE(graph("Sources").isElementLive(0));
    EXPECT_FALSE(graph("Sources").isElementLive(1));
    // The unselected filter and the graph nobody hears never touched their buffers.
    EXPECT_EQ(element("Sources", 1).getOutputs()[0][0], 0.0f);
    EXPECT_FALSE(driver->isGraphLive(2));
    EXPECT_FALSE(graph("Unheard").isElementLive(0));
    EXPECT_EQ(element("Unheard", 0).getOutputs()[0][0], 0.0f);
}

TEST_F(Liveness, ASwitchMovedAtRunTimeStartsTheNewPathCleanAndStopsTheOld) {
    std::vector<float> x;
    block();
    block();
    set("Pick", 1.0f);
    // The fast filter has not run before: it starts from silence at this block.
    std::vector<float> y = block(&x);
    std::vector<float> fresh = fromSilence(fastPole, x);
    EXPECT_EQ(y, fresh);
    EXPECT_FALSE(graph("Sources").isElementLive(0));
    EXPECT_TRUE(graph("Sources").isElementLive(1));

    // Back to the slow filter after it stood still for a block: it does not
    // go on from the state it stopped in, it starts from silence again.
    set("Pick", 0.0f);
    std::vector<float> again;
    const std::vector<float> y1 = block(&again);
    std::vector<float> next;
    const std::vector<float> y2 = block(&next);
    std::vector<float> both = again;
    both.insert(both.end(), next.begin(), next.end());
    const std::vector<float> expected = fromSilence(slowPole, both);
    EXPECT_EQ(y1, std::vector<float>(expected.begin(), expected.begin() + livenessBlock));
    EXPECT_EQ(y2, std::vector<float>(expected.begin() + livenessBlock, expected.end()));
}

TEST_F(Liveness, AnOffGraphHearsNothingUpstreamWhileItsOwnElementsKeepTheirState) {
    block();
    set("Mute", 1.0f);
    const std::vector<float> silent = block();
    EXPECT_EQ(silent, std::vector<float>(livenessBlock, 0.0f));
    EXPECT_TRUE(driver->isGraphLive(1));
    EXPECT_FALSE(driver->isGraphLive(0));
    // The switch itself is still live: an Off graph's elements keep their state.
    EXPECT_TRUE(graph("Select").isElementLive(0));

    set("Mute", 0.0f);
    std::vector<float> x;
    const std::vector<float> y = block(&x);
    EXPECT_TRUE(driver->isGraphLive(0));
    EXPECT_EQ(y, fromSilence(slowPole, x));
}

// A feedback loop under the Sequential method: the mixer hears the gain that
// it feeds, so both stay live, and an element outside the loop feeding
// nothing heard does not.
TEST(LivenessInAGraph, ElementsInAFeedbackLoopStayLiveTogether) {
    const char* const loop = R"(<System>
      <Graphs>
        <Graph Name="Loop" Type="DSP">
          <Properties ProcessingMethod="Sequential"/>
          <Inputs><Input Graph="System" Node="0"/></Inputs>
          <Element Type="Mixer" Name="Sum">
            <Properties Faders="1.0|0.5"/>
            <Inputs>
              <Input Port="in_0" Element="Graph" Output="0"/>
              <Input Port="in_1" Element="Back" Output="out"/>
            </Inputs>
          </Element>
          <Element Type="Gain" Name="Back">
            <Properties Gain="1.0" InputIndex="0"/>
            <Inputs><Input Port="in" Element="Sum" Output="out"/></Inputs>
          </Element>
          <Element Type="Gain" Name="Aside">
            <Properties Gain="2.0" InputIndex="0"/>
            <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
          </Element>
          <Output><Node Name="out" Element="Sum" Port="out"/></Output>
        </Graph>
      </Graphs>
      <Outputs><Output Graph="Loop" Node="out"/></Outputs>
    </System>)";
    auto driver = qel::Driver::create();
    std::istringstream stream(loop);
    driver->init(stream);
    driver->setMaxBlockSize(4);
    driver->setSamplingRate(48000.0f);
    std::vector<float> x{1.0f, 0.0f, 0.0f, 0.0f};
    driver->process({x.data()}, 4);
    const auto& g = dynamic_cast<const qel::DSPGraph&>(*driver->getGraph("Loop"));
    EXPECT_TRUE(g.isElementLive(0));
    EXPECT_TRUE(g.isElementLive(1));
    EXPECT_FALSE(g.isElementLive(2));
    // Each pass round the loop carries one sample of delay and halves.
    const float* y = (*driver->getOutputs())[0];
    EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{1.0f, 0.5f, 0.25f, 0.125f}));
}

// An extension element that cannot start again the first time it is asked
// to: the block that brings it back fails, and the next block tries again.
class Stubborn : public qel::Gain {
public:
    void restart() override {
        if (refusals > 0) {
            --refusals;
            throw qel::QELException("Stubborn: not yet");
        }
        ++restarts;
    }
    int refusals = 1;
    int restarts = 0;
};

class StubbornTypes : public qel::PluginDSPElementFactory {
public:
    qel::Filter* create(const std::string&) override { return new Stubborn; }
    bool canCreate(const std::string& typeName) override { return typeName == "Stubborn"; }
};

TEST(LivenessInAGraph, AnUpdateThatFailedIsTriedAgainOnTheNextBlock) {
    const char* const system = R"(<System>
      <Graphs>
        <Graph Name="G" Type="DSP">
          <Inputs><Input Graph="System" Node="0"/></Inputs>
          <Element Type="Stubborn" Name="X">
            <Properties Gain="2.0"/>
            <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
          </Element>
          <Element Type="Switch" Name="S">
            <Properties NumberOfInputs="2" Position="0"/>
            <Inputs>
              <Input Port="in_0" Element="Graph" Output="0"/>
              <Input Port="in_1" Element="X" Output="out"/>
            </Inputs>
          </Element>
          <Output><Node Name="out" Element="S" Port="out"/></Output>
        </Graph>
      </Graphs>
      <Outputs><Output Graph="G" Node="out"/></Outputs>
      <Controls>
        <Control Name="Pick" DisplayName="Pick" Value="0">
          <Properties><Property Name="Position" Graph="G" Element="S"/></Properties>
        </Control>
      </Controls>
    </System>)";
    auto factory = std::make_shared<qel::DSPElementFactory>();
    factory->addFactory(std::make_shared<StubbornTypes>());
    auto driver = qel::Driver::create();
    driver->setDSPElementFactory(factory);
    std::istringstream stream(system);
    driver->init(stream);
    driver->setMaxBlockSize(4);
    driver->setSamplingRate(48000.0f);
    const std::vector<float> x{1.0f, 2.0f, 3.0f, 4.0f};
    const auto& g = dynamic_cast<const qel::DSPGraph&>(*driver->getGraph("G"));
    auto& stubborn = dynamic_cast<Stubborn&>(*g.getDSPContext()->getElements()[0]);

    (*driver->getControls())[0]->setValue(1.0f);
    EXPECT_THROW(driver->process({x.data()}, 4), qel::QELException);
    EXPECT_FALSE(g.isElementLive(0));
    EXPECT_FALSE(driver->isProcessing());

    driver->process({x.data()}, 4);
    EXPECT_TRUE(g.isElementLive(0));
    EXPECT_EQ(stubborn.restarts, 1);
    const float* y = (*driver->getOutputs())[0];
    EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{2.0f, 4.0f, 6.0f, 8.0f}));
}

// The product's shape in small: an oversampled pole between an interpolator
// and a decimator whose own Off switches a control sets, and an output graph
// that can be switched Off. Elements held still by their own Off or their
// graph's keep their state and go on from it; elements that stood still only
// because nothing heard them start again from silence.
const char* const heldStillDescription = R"(<System>
  <Graphs>
    <Graph Name="Up" Type="DSP" Multiplier="4.0">
      <Element Type="WindowedSincInterpolator" Name="wsi">
        <Properties RelativeCornerFrequency="0.485" Factor="4" Order="44" Attenuation="48" Off="false"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Inputs><Input Graph="System" Node="0"/></Inputs>
      <Output><Node Name="up" Element="wsi" Port="out"/></Output>
      <NumberOfInputs>1</NumberOfInputs>
    </Graph>
    <Graph Name="Pole" Type="DSP">
      <Element Type="FirstOrderIIR" Name="P">
        <Properties A="-0.999" B="1.0|-1.0"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Inputs><Input Graph="Up" Node="up"/></Inputs>
      <Output><Node Name="out" Element="P" Port="out"/></Output>
    </Graph>
    <Graph Name="Down" Type="DSP" Multiplier="0.25">
      <Element Type="WindowedSincDecimator" Name="dec">
        <Properties RelativeCornerFrequency="0.485" Factor="4" Order="44" Attenuation="48" Off="false"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Inputs><Input Graph="Pole" Node="out"/></Inputs>
      <Output><Node Name="down" Element="dec" Port="out"/></Output>
      <NumberOfInputs>1</NumberOfInputs>
    </Graph>
    <Graph Name="Out" Type="DSP">
      <Element Type="Gain" Name="G">
        <Properties Gain="1.0" InputIndex="0"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Inputs><Input Graph="Down" Node="down"/></Inputs>
      <Output><Node Name="out" Element="G" Port="out"/></Output>
    </Graph>
  </Graphs>
  <Outputs><Output Graph="Out" Node="out"/></Outputs>
  <Controls>
    <Control Name="Freeze" DisplayName="Freeze" Value="0">
      <Properties>
        <Property Name="Off" Graph="Up" Element="wsi"/>
        <Property Name="Off" Graph="Down" Element="dec"/>
      </Properties>
    </Control>
    <Control Name="PoleOff" DisplayName="PoleOff" Value="0">
      <Properties><Property Name="Off" Graph="Pole"/></Properties>
    </Control>
    <Control Name="Mute" DisplayName="Mute" Value="0">
      <Properties><Property Name="Off" Graph="Out"/></Properties>
    </Control>
  </Controls>
</System>)";

struct HeldStillCase {
    const char* name;
    std::vector<const char*> switchedOff; // controls set to 1 for one block
    bool continues; // true: as if that block never came; false: from silence
};

class HeldStill : public ::testing::TestWithParam<HeldStillCase> {};

std::shared_ptr<qel::Driver> heldStillDriver() {
    auto driver = qel::Driver::create();
    std::istringstream stream(heldStillDescription);
    driver->init(stream);
    driver->setMaxBlockSize(static_cast<int64_t>(livenessBlock));
    driver->setSamplingRate(48000.0f);
    return driver;
}

std::vector<float> heldStillTone(size_t index) {
    std::vector<float> x(livenessBlock);
    for (size_t k = 0; k < livenessBlock; ++k)
        x[k] = 0.5f + 0.4f * std::sin(0.3f * static_cast<float>(index * livenessBlock + k));
    return x;
}

std::vector<float> heldStillRun(qel::Driver& driver, const std::vector<float>& x) {
    driver.process({x.data()}, livenessBlock);
    const float* out = (*driver.getOutputs())[0];
    return {out, out + livenessBlock};
}

void heldStillSet(qel::Driver& driver, const char* name, float value) {
    for (const auto& c : *driver.getControls())
        if (c->getName() == name) c->setValue(value);
}

TEST_P(HeldStill, ElementsResumeUnlessTheyMissedWork) {
    const HeldStillCase& c = GetParam();
    auto driver = heldStillDriver();
    for (size_t b = 0; b < 4; ++b) heldStillRun(*driver, heldStillTone(b));
    for (const char* name : c.switchedOff) heldStillSet(*driver, name, 1.0f);
    EXPECT_EQ(heldStillRun(*driver, heldStillTone(4)), std::vector<float>(livenessBlock, 0.0f));
    for (const char* name : c.switchedOff) heldStillSet(*driver, name, 0.0f);
    std::vector<std::vector<float>> after;
    for (size_t b = 5; b < 8; ++b) after.push_back(heldStillRun(*driver, heldStillTone(b)));

    // The same blocks through a driver that never saw block 4 (all of it
    // before), or that starts with block 5 (nothing before).
    auto reference = heldStillDriver();
    if (c.continues)
        for (size_t b = 0; b < 4; ++b) heldStillRun(*reference, heldStillTone(b));
    for (size_t b = 5; b < 8; ++b) EXPECT_EQ(after[b - 5], heldStillRun(*reference, heldStillTone(b))) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, HeldStill,
    ::testing::Values(HeldStillCase{"AllHeldByTheirOffSwitches", {"Mute", "PoleOff", "Freeze"}, true},
                      HeldStillCase{"UnheardButNotSwitchedOff", {"Mute"}, false}),
    [](const ::testing::TestParamInfo<HeldStillCase>& info) { return std::string(info.param.name); });

} // namespace
