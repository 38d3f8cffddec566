// Elements fed the way a DSP graph feeds them: one shared input list as long
// as the largest input count in the graph, and null for a port that no Input
// connects. Descriptions like these must run, not fail or crash.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Driver.h"

namespace {

using qel::scalar;
using Signal = std::vector<scalar>;

struct FeedingCase {
    const char* label;
    const char* body; // the Properties, Element and Output nodes of graph "G"
    Signal expected;  // two blocks, each of the input 1, 2, 3, 4
};

class GraphFeeding : public ::testing::TestWithParam<FeedingCase> {};

TEST_P(GraphFeeding, DescriptionRuns) {
    const FeedingCase& c = GetParam();
    std::istringstream description(std::string(R"(<System><Graphs>
  <Graph Name="G" Type="DSP">
    <Inputs><Input Graph="System" Node="0"/></Inputs>
    )") + c.body + R"(
  </Graph></Graphs>
  <Outputs><Output Graph="G" Node="out"/></Outputs>
</System>)");
    auto driver = qel::Driver::create();
    driver->init(description);
    driver->setMaxBlockSize(4);
    driver->setSamplingRate(48000.0f);
    const Signal x = {1, 2, 3, 4};
    for (int block = 0; block < 2; ++block) {
        ASSERT_NO_THROW(driver->process(std::vector<const scalar*>{x.data()}, 4)) << c.label;
        const scalar* y = (*driver->getOutputs())[0];
        EXPECT_EQ(Signal(y, y + 4), Signal(c.expected.begin() + 4 * block, c.expected.begin() + 4 * block + 4))
            << c.label << ", block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Elements, GraphFeeding,
    ::testing::Values(
        // The three-input mixer makes the shared list three long for the two-fader one.
        FeedingCase{"MixersOfDifferentSizes", R"(
    <Element Type="Mixer" Name="three"><Properties Faders="1|1|1"/>
      <Inputs><Input Port="in_0" Element="Graph" Output="0"/><Input Port="in_1" Element="Graph" Output="0"/>
              <Input Port="in_2" Element="Graph" Output="0"/></Inputs></Element>
    <Element Type="Mixer" Name="two"><Properties Faders="0.5|0.25"/>
      <Inputs><Input Port="in_0" Element="three" Output="out"/><Input Port="in_1" Element="Graph" Output="0"/></Inputs></Element>
    <Output><Node Name="out" Element="two" Port="out"/></Output>)",
                    {1.75f, 3.5f, 5.25f, 7.0f, 1.75f, 3.5f, 5.25f, 7.0f}},
        FeedingCase{"MixerWithAnUnconnectedPort", R"(
    <Element Type="Mixer" Name="m"><Properties Faders="0.5|0.5"/>
      <Inputs><Input Port="in_1" Element="Graph" Output="0"/></Inputs></Element>
    <Output><Node Name="out" Element="m" Port="out"/></Output>)",
                    {0.5f, 1.0f, 1.5f, 2.0f, 0.5f, 1.0f, 1.5f, 2.0f}},
        FeedingCase{"DelayLineWithoutInput", R"(
    <Element Type="DelayLine" Name="d"><Properties Taps="1"/></Element>
    <Output><Node Name="out" Element="d" Port="out_0"/></Output>)",
                    Signal(8, 0.0f)},
        // The Sequential method binds its inputs once, when the block size is set.
        FeedingCase{"DelayLineUnderTheSequentialMethod", R"(
    <Properties ProcessingMethod="Sequential"/>
    <Element Type="DelayLine" Name="d"><Properties Taps="1|3"/>
      <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs></Element>
    <Element Type="Mixer" Name="m"><Properties Faders="1|0.5"/>
      <Inputs><Input Port="in_0" Element="d" Output="out_0"/><Input Port="in_1" Element="d" Output="out_1"/></Inputs></Element>
    <Output><Node Name="out" Element="m" Port="out"/></Output>)",
                    // x[n-1] + x[n-3] / 2 of the input 1 2 3 4 1 2 3 4
                    {0.0f, 1.0f, 2.0f, 3.5f, 5.0f, 2.5f, 4.0f, 3.5f}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
