// Every built-in element behind a switch that a control moves off it and back
// at run time, through the real driver: a path that comes back is heard from
// the very block the switch moved, starting clean, exactly as the same
// system built afresh with the switch already on it; the blocks that move
// the switch allocate, throw and wait for nothing. Every type of the shared
// table of examples (ElementExamples.cpp) runs.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/core/Filter.h"
#include "engine/core/Graph.h"
#include "engine/core/QELException.h"
#include "tests/engine/elements/ElementExamples.h"
#include "tests/support/RealTimeGuard.h"

namespace {

constexpr uint64_t kBlock = 64;

// How the element X of an example sits in its system.
struct PathCase {
    const elemtest::ElementExample& example;
    // The element's properties as XML attributes.
    std::string properties = example.attributes();
    // A rate changer runs in a graph of its own with this multiplier, paired
    // with a converter back (or, for a decimator, from) the system rate.
    double multiplier = example.rateFactor;
    // The graph's properties.
    const char* graph = example.iterated ? R"(ProcessingMethod="Iterative" RelativeTollerance="1e-6")"
                                           R"( AbsoluteTollerance="1e-9" MaxIterations="20")"
                                         : R"(ProcessingMethod="Block")";
    // 0: the outputs match sample for sample. The Iterative method starts
    // each sample's iteration from the graph's last outputs, not from the
    // element's state, so there they match within its tolerances.
    float tolerance = example.iterated ? 1e-5f : 0.0f;
};

const char* const halfBand = R"(Order="7" Factor="2" B="0.1|0.2|0.3|0.4|0.4|0.3|0.2|0.1")";

std::string graphInputs(const PathCase& c) {
    std::string wiring;
    for (const char* port : c.example.inputs)
        wiring += std::string(R"(<Input Port=")") + port + R"(" Element="Graph" Output="0"/>)";
    return wiring;
}

// One graph, the element X on the graph input and a switch S between the
// graph input (in_0) and X (in_1); a control "Pick" moves S.
std::string sameGraph(const PathCase& c) {
    return std::string(R"(<System><Graphs><Graph Name="G" Type="DSP"><Properties )") + c.graph +
           R"(/><Inputs><Input Graph="System" Node="0"/></Inputs><Element Type=")" + c.example.type +
           R"(" Name="X"><Properties )" + c.properties + "/><Inputs>" + graphInputs(c) +
           R"(</Inputs></Element><Element Type="Switch" Name="S"><Properties NumberOfInputs="2" Position="0"/>)"
           R"(<Inputs><Input Port="in_0" Element="Graph" Output="0"/><Input Port="in_1" Element="X" Output=")" +
           c.example.output +
           R"("/></Inputs></Element><Output><Node Name="out" Element="S" Port="out"/></Output></Graph></Graphs>)"
           R"(<Outputs><Output Graph="G" Node="out"/></Outputs><Controls><Control Name="Pick" DisplayName="Pick")"
           R"( Value="0"><Properties><Property Name="Position" Graph="G" Element="S"/></Properties></Control>)"
           R"(</Controls></System>)";
}

// A rate changer: graph "Up" at twice the system rate and "Down" back at it,
// the element X in the one its factor belongs to and a plain converter in
// the other; the switch in graph "G" chooses between the system input and "Down".
std::string twoGraphs(const PathCase& c) {
    const bool interpolates = c.multiplier > 1.0;
    auto graph = [](const char* name, const char* multiplier, const std::string& source, const std::string& element) {
        return std::string(R"(<Graph Name=")") + name + R"(" Type="DSP" Multiplier=")" + multiplier +
               R"("><Inputs><Input Graph=")" + source + R"(" Node=")" + (source == "System" ? "0" : "out") +
               R"("/></Inputs>)" + element + R"(<Output><Node Name="out" Element="X" Port="out"/></Output></Graph>)";
    };
    const std::string x = std::string(R"(<Element Type=")") + c.example.type + R"(" Name="X"><Properties )" + c.properties +
                          R"(/><Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs></Element>)";
    auto plain = [](const char* type) {
        return std::string(R"(<Element Type=")") + type + R"(" Name="X"><Properties )" + halfBand +
               R"(/><Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs></Element>)";
    };
    const std::string up = graph("Up", "2", "System", interpolates ? x : plain("PolyphaseFirInterpolator"));
    const std::string down = graph("Down", "0.5", "Up", interpolates ? plain("PolyphaseFirDecimator") : x);
    return R"(<System><Graphs>)" + up + down +
           R"(<Graph Name="G" Type="DSP"><Inputs><Input Graph="System" Node="0"/><Input Graph="Down" Node="out"/>)"
           R"(</Inputs><Element Type="Switch" Name="S"><Properties NumberOfInputs="2" Position="0"/><Inputs>)"
           R"(<Input Port="in_0" Element="Graph" Output="0"/><Input Port="in_1" Element="Graph" Output="1"/>)"
           R"(</Inputs></Element><Output><Node Name="out" Element="S" Port="out"/></Output></Graph></Graphs>)"
           R"(<Outputs><Output Graph="G" Node="out"/></Outputs><Controls><Control Name="Pick" DisplayName="Pick")"
           R"( Value="0"><Properties><Property Name="Position" Graph="G" Element="S"/></Properties></Control>)"
           R"(</Controls></System>)";
}

class System {
public:
    explicit System(const PathCase& c) : driver(qel::Driver::create()) {
        std::istringstream stream(c.multiplier == 1.0 ? sameGraph(c) : twoGraphs(c));
        driver->init(stream);
        driver->setMaxBlockSize(static_cast<int64_t>(kBlock));
        if (c.example.prepare != nullptr) c.example.prepare(*elementX());
        driver->setSamplingRate(48000.0f);
    }

    void pick(float position) { (*driver->getControls())[0]->setValue(position); }

    // One block of x; the system output.
    std::vector<float> block(const std::vector<float>& x) {
        run(x);
        return output();
    }
    // The block alone, allocating nothing of its own.
    void run(const std::vector<float>& x) {
        inputs[0] = x.data();
        driver->process(inputs, kBlock);
    }
    std::vector<float> output() const {
        const float* out = (*driver->getOutputs())[0];
        return {out, out + kBlock};
    }

private:
    qel::Filter* elementX() {
        for (const char* graph : {"G", "Up", "Down"}) {
            try {
                auto* element = driver->getGraph(graph)->getContext()->getElement("X");
                if (element != nullptr) return dynamic_cast<qel::Filter*>(element);
            } catch (const std::exception&) {
            }
        }
        return nullptr;
    }

    std::shared_ptr<qel::Driver> driver;
    std::vector<const float*> inputs{nullptr};
};

// A signal that goes on from block to block.
std::vector<float> blockOfSignal(uint64_t index) {
    std::vector<float> x(kBlock);
    for (uint64_t i = 0; i < kBlock; ++i)
        x[i] = static_cast<float>(std::sin(0.07 * static_cast<double>(index * kBlock + i)) +
                                  0.25 * std::cos(0.31 * static_cast<double>(index * kBlock + i)));
    return x;
}

// Heard first, so that whatever settles on a first block has settled; then
// twice moved off the element for a block and back onto it for three.
void checkComesBackClean(const PathCase& c) {
    System moved(c);
    moved.pick(1.0f);
    uint64_t clock = 0;
    moved.block(blockOfSignal(clock++));
    moved.block(blockOfSignal(clock++));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        moved.pick(0.0f);
        const std::vector<float> passed = blockOfSignal(clock++);
        EXPECT_TRUE(runsInRealTime([&] { moved.run(passed); }));
        EXPECT_EQ(moved.output(), passed);

        moved.pick(1.0f);
        System fresh(c);
        fresh.pick(1.0f);
        for (int k = 0; k < 3; ++k, ++clock) {
            const std::vector<float> x = blockOfSignal(clock);
            EXPECT_TRUE(runsInRealTime([&] { moved.run(x); })) << "block " << k;
            const std::vector<float> y = moved.output();
            const std::vector<float> expected = fresh.block(x);
            if (c.tolerance == 0.0f) {
                EXPECT_EQ(y, expected) << "block " << k;
                continue;
            }
            for (uint64_t i = 0; i < kBlock; ++i) EXPECT_NEAR(y[i], expected[i], c.tolerance) << "block " << k;
        }
    }
}

TEST(SwitchedPath, EveryBuiltInElementComesBackCleanWhenTheSwitchMovesOntoIt) {
    for (const elemtest::ElementExample& example : elemtest::elementExamples()) {
        SCOPED_TRACE(example.type);
        try {
            checkComesBackClean(PathCase{example});
        } catch (const qel::QELException& e) {
            ADD_FAILURE() << e.getMessage();
        }
    }
}

// A delay line whose history cannot be reset the ordinary way: when the
// switch moves onto it, it starts from silence and delays from there on.
TEST(SwitchedPath, ADelayLineBehindASwitchIsHeardWhenTheSwitchMovesOntoIt) {
    const elemtest::ElementExample threeSamples{.type = "DelayLine", .properties = {{"Taps", "3"}}, .output = "out_0"};
    System system(PathCase{threeSamples});
    std::vector<float> x(kBlock);
    for (uint64_t i = 0; i < kBlock; ++i) x[i] = static_cast<float>(i + 1);
    EXPECT_EQ(system.block(x), x);
    system.pick(1.0f);
    std::vector<float> delayed(kBlock, 0.0f);
    for (uint64_t i = 3; i < kBlock; ++i) delayed[i] = x[i - 3];
    EXPECT_EQ(system.block(x), delayed);
    // And it goes on delaying across blocks.
    std::vector<float> next(kBlock, 0.0f);
    for (uint64_t i = 0; i < kBlock; ++i) next[i] = i < 3 ? x[kBlock - 3 + i] : x[i - 3];
    EXPECT_EQ(system.block(x), next);
}

// A graph with one port, held off and bypassed through switch indices
// beyond its ports: the banks were sized when the controls were bound, so
// the blocks that throw the switches allocate nothing and never fail.
TEST(SwitchedPath, GraphSwitchesBeyondThePortsSwitchInRealTime) {
    const char* const system = R"(<System><Graphs><Graph Name="G" Type="DSP">
        <Inputs><Input Graph="System" Node="0"/></Inputs>
        <Element Type="Gain" Name="X"><Properties Gain="0.5"/>
          <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs></Element>
        <Output><Node Name="out" Element="X" Port="out"/></Output></Graph></Graphs>
      <Outputs><Output Graph="G" Node="out"/></Outputs>
      <Controls>
        <Control Name="Mute" DisplayName="Mute" Value="0"><Properties><Property Name="Off_3" Graph="G"/></Properties></Control>
        <Control Name="Skip" DisplayName="Skip" Value="0"><Properties><Property Name="Bypass_1023" Graph="G"/></Properties></Control>
      </Controls></System>)";
    auto driver = qel::Driver::create();
    std::istringstream stream(system);
    driver->init(stream);
    driver->setMaxBlockSize(static_cast<int64_t>(kBlock));
    driver->setSamplingRate(48000.0f);
    const std::vector<float> x = blockOfSignal(0);
    std::vector<float> halved(kBlock);
    for (uint64_t i = 0; i < kBlock; ++i) halved[i] = x[i] * 0.5f;
    const std::vector<const float*> inputs{x.data()};
    auto block = [&] {
        EXPECT_TRUE(runsInRealTime([&] { driver->process(inputs, kBlock); }));
        const float* out = (*driver->getOutputs())[0];
        return std::vector<float>(out, out + kBlock);
    };
    EXPECT_EQ(block(), halved);
    const auto& controls = *driver->getControls();
    const struct {
        size_t control;
        float value;
        std::vector<float> expected;
    } steps[] = {{0, 1.0f, std::vector<float>(kBlock, 0.0f)}, {0, 0.0f, halved}, {1, 1.0f, x}, {1, 0.0f, halved}};
    for (const auto& step : steps) {
        controls[step.control]->setValue(step.value);
        EXPECT_EQ(block(), step.expected) << controls[step.control]->getName() << " " << step.value;
    }
}

} // namespace
