/*
 * Runs an IirInterpolator and an IirDecimator inside a Driver built from a text description: graph
 * Up raises the rate by four and graph Down brings it back down. Each test builds the system
 * through the fixture and processes blocks through the driver. It then compares the output with a
 * reference chain that the iirtest helpers compute from the same design parameters. Factor
 * controls and sampling-rate changes are applied between blocks. The tests then check the
 * elements, the graph multipliers and the driver's input factors under the new settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Control.h"
#include "engine/core/DSPContext.h"
#include "engine/core/DSPGraph.h"
#include "engine/core/Driver.h"
#include "engine/elements/IirDecimator.h"
#include "engine/elements/IirDesign.h"
#include "engine/elements/IirInterpolator.h"
#include "tests/engine/elements/IirTestSupport.h"

namespace {

using qel::DSPGraph;
using qel::Driver;
using qel::IirDecimator;
using qel::IirInterpolator;
using qel::scalar;
namespace filterdesign = qel::filterdesign;
using namespace iirtest;

// The system input is raised four times by "Up" and brought back by "Down";
// two controls drive the Factor of each element.
std::string converterDescription(const std::string& upCorner, const std::string& downCorner) {
    // The corner text is spliced in raw, so each caller supplies a whole attribute such as
    // RelativeCornerFrequency="0.4". Both controls start at Value 4, matching the elements'
    // Factor.
    return R"(<System>
  <Graphs>
    <Graph Name="Up" Type="DSP" Multiplier="4">
      <Inputs><Input Graph="System" Node="0"/></Inputs>
      <Element Type="IirInterpolator" Name="up">
        <Properties )" + upCorner + R"( Factor="4" Order="2" Type="Butterworth" Cascade="2"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Output><Node Name="out" Element="up" Port="out"/></Output>
    </Graph>
    <Graph Name="Down" Type="DSP" Multiplier="0.25">
      <Inputs><Input Graph="Up" Node="out"/></Inputs>
      <Element Type="IirDecimator" Name="down">
        <Properties )" + downCorner + R"( Factor="4" Order="3" Type="Bessel" Cascade="2"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Output><Node Name="out" Element="down" Port="out"/></Output>
    </Graph>
  </Graphs>
  <Outputs><Output Graph="Down" Node="out"/></Outputs>
  <Controls>
    <Control Name="UpFactor" DisplayName="UpFactor" Value="4">
      <Properties><Property Name="Factor" Graph="Up" Element="up"/></Properties>
    </Control>
    <Control Name="DownFactor" DisplayName="DownFactor" Value="4">
      <Properties><Property Name="Factor" Graph="Down" Element="down"/></Properties>
    </Control>
  </Controls>
</System>)";
}

template <typename Element>
Element& convertersElement(const Driver& driver, const std::string& graph, const std::string& name) {
    // dynamic_cast to a reference throws std::bad_cast if the named element has another type.
    auto dsp = std::dynamic_pointer_cast<DSPGraph>(driver.getGraph(graph));
    return dynamic_cast<Element&>(*dsp->getDSPContext()->getElement(name));
}

class IirRateConvertersInADriver : public ::testing::Test {
protected:
    // Initialises the driver from the description first, then sets the 64-sample block size and 48
    // kHz rate.
    void build(const std::string& upCorner, const std::string& downCorner) {
        std::istringstream stream(converterDescription(upCorner, downCorner));
        driver->init(stream);
        driver->setMaxBlockSize(64);
        driver->setSamplingRate(48000.0f);
    }
    const scalar* run(const std::vector<scalar>& block) {
        // Feeds one mono block of block.size() frames and returns the first system output. The
        // tests read 64 samples from it, because Down restores the block length.
        driver->process(std::vector<const scalar*>{block.data()}, block.size());
        return (*driver->getOutputs())[0];
    }
    void setFactors(float factor) {
        // Both controls get the same value, so Up and Down change factor together and the chain's
        // overall rate stays one.
        for (const auto& control : *driver->getControls()) control->setValue(factor);
    }

    std::shared_ptr<Driver> driver = Driver::create();
};

TEST_F(IirRateConvertersInADriver, ChainRestoresTheRateAndMatchesAReferenceChain) {
    build(R"(RelativeCornerFrequency="0.4")", R"(RelativeCornerFrequency="0.4")");
    std::vector<scalar> x(64);
    // A sine at 0.2 radians per sample on a DC offset of 0.5.
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<scalar>(std::sin(0.2 * static_cast<double>(i)) + 0.5);
    const scalar* y = run(x);
    EXPECT_EQ(driver->getInputFactors()[1], 4.0);

    // Reference: zero-stuff by 4, two Butterworth sections (the first scaled by
    // 4), two matched-z Bessel sections, keep every fourth sample.
    std::vector<double> stuffed(256, 0.0);
    // Zero-stuffing by 4 puts each input at every fourth slot, so x[1] lands at index 4.
    for (size_t k = 0; k < 64; ++k) stuffed[4 * k] = x[k];
    // A relative corner of 0.4 at the low rate becomes 0.4 / 4 = 0.1 cycles per sample at the high
    // rate, where both cascades run.
    Coefficients upFirst = lowPass(filterdesign::BUTTERWORTH, 2, 0.1), up = upFirst;
    // Zero-stuffing keeps only one sample in four, and scaling the first section's numerator by 4
    // restores the level.
    for (scalar& b : upFirst.b) b *= 4.0f;
    const Coefficients down = lowPass(filterdesign::BESSEL, 3, 0.1);
    const std::vector<double> filtered = cascade({upFirst, up, down, down}, stuffed);
    // The decimator keeps filtered[0], filtered[4] and so on. The 1e-4 tolerance allows for
    // single-precision sections against a double reference.
    for (size_t k = 0; k < 64; ++k) EXPECT_NEAR(y[k], filtered[4 * k], 1e-4) << k;
}

TEST_F(IirRateConvertersInADriver, FactorControlsChangeTheRatesInTheSameBlock) {
    build(R"(RelativeCornerFrequency="0.4")", R"(RelativeCornerFrequency="0.4")");
    const std::vector<scalar> ones(64, 1.0f);
    run(ones);
    auto& up = convertersElement<IirInterpolator>(*driver, "Up", "up");
    auto& down = convertersElement<IirDecimator>(*driver, "Down", "down");

    // Control values that are not whole numbers round to the factor the
    // elements run with, and the graphs are told that same factor.
    const std::pair<float, int32_t> cases[] = {{2.0f, 2}, {8.0f, 8}, {2.6f, 3}, {2.4f, 2}};
    for (const auto& [value, whole] : cases) {
        // Rounding is to the nearest whole number: 2.6 gives 3 and 2.4 gives 2.
        setFactors(value);
        const scalar* y = nullptr;
        // Twelve blocks let the filters settle at the new factor before the last output is read.
        for (int block = 0; block < 12; ++block) y = run(ones);
        SCOPED_TRACE("control value " + std::to_string(value));
        const float factor = static_cast<float>(whole);
        EXPECT_EQ(up.getFactor(), whole);
        EXPECT_EQ(down.getFactor(), whole);
        EXPECT_DOUBLE_EQ(driver->getGraph("Up")->getMultiplier(), factor);
        EXPECT_DOUBLE_EQ(driver->getGraph("Down")->getMultiplier(), 1.0 / factor);
        EXPECT_DOUBLE_EQ(driver->getInputFactors()[1], factor);
        // At factor 8 the interpolator must hold at least 512 outputs for a 64-frame input block.
        EXPECT_GE(up.getMaxBlockSize(), 64 * static_cast<int64_t>(factor)) << "grown for its output count";
        // The relative corner is divided by the factor, so at factor 8 it is 0.4 / 8 = 0.05 cycles
        // per sample.
        EXPECT_FLOAT_EQ(up.getDesignFrequency(), 0.4f / factor);
        EXPECT_FLOAT_EQ(down.getDesignFrequency(), 0.4f / factor);
        // A constant settles where the chain puts it: unity, plus what the
        // images of DC at multiples of the low rate leave after the
        // decimator's filter, folded back to DC by the decimation:
        // (1 / F) sum over k of Hup(2 pi k / F) Hdown(2 pi k / F).
        Coefficients upFirst = lowPass(filterdesign::BUTTERWORTH, 2, 0.4f / factor), upRest = upFirst;
        for (scalar& b : upFirst.b) b *= factor;
        const Coefficients downStage = lowPass(filterdesign::BESSEL, 3, 0.4f / factor);
        double settled = 0.0;
        // For F = 2 the sum takes k = 0, where the scaled chain gives about 2 and so 1 after
        // dividing by 2. It also takes k = 1, Nyquist, where the low passes leave almost nothing.
        for (int k = 0; k < static_cast<int>(factor); ++k)
            settled += response({upFirst, upRest, downStage, downStage}, 2.0 * std::numbers::pi * k / factor).real() / factor;
        EXPECT_NEAR(settled, 1.0, 2e-3) << "the anti-aliasing filters do their work";
        // Every output sample must equal the settled value within 1e-5, so the chain has fully
        // settled after twelve blocks.
        for (size_t k = 0; k < 64; ++k) EXPECT_NEAR(y[k], settled, 1e-5) << k;
    }
}

TEST_F(IirRateConvertersInADriver, AbsoluteCornersAreRedesignedOnASampleRateChange) {
    build(R"(CornerFrequency="4000")", R"(CornerFrequency="9000")");
    const std::vector<scalar> ones(64, 1.0f);
    run(ones);
    auto& up = convertersElement<IirInterpolator>(*driver, "Up", "up");
    auto& down = convertersElement<IirDecimator>(*driver, "Down", "down");
    for (float rate : {48000.0f, 44100.0f, 96000.0f}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        // A new rate must redesign both absolute corners without another init.
        driver->setSamplingRate(rate);
        // Both sets of sections run at four times the system rate.
        EXPECT_FLOAT_EQ(up.getDesignFrequency(), 4000.0f / (4.0f * rate));
        EXPECT_FLOAT_EQ(down.getDesignFrequency(), 9000.0f / (4.0f * rate));
        const std::vector<double> impulse = [] {
            std::vector<double> v(16, 0.0);
            v[0] = 1.0;
            return v;
        }();
        // A fresh Bessel order-3 design at the new corner; at 44100 Hz that corner is 9000 /
        // 176400, about 0.051 cycles per sample.
        const std::vector<double> want = cascade({lowPass(filterdesign::BESSEL, 3, down.getDesignFrequency())}, impulse);
        // Section 1 is the decimator's second section; it must match that fresh design.
        const std::vector<double> got = impulseResponse(*down.getSections()[1], 16);
        for (size_t k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << k;
        const scalar* y = nullptr;
        for (int block = 0; block < 12; ++block) y = run(ones);
        // Once settled, DC passes the whole chain at unity.
        EXPECT_NEAR(y[63], 1.0f, 1e-3f);
    }
}

} // namespace
