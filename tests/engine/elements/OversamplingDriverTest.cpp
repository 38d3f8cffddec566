#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "MultirateTestSupport.h"
#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/core/Graph.h"
#include "engine/elements/KaiserWindowedSinc.h"

namespace {

using namespace multiratetest;

// The product's oversampling pair, back to back: the left channel's
// interpolator and decimator graphs with nothing between them, and two
// controls that drive their Factor.
const char* const pairDescription = R"(<System>
  <Graphs>
    <Graph Name="InterpolatorL" Type="DSP" Multiplier="4">
      <Inputs><Input Graph="System" Node="0"/></Inputs>
      <Element Type="WindowedSincInterpolator" Name="wsi">
        <Properties RelativeCornerFrequency="0.485" Factor="4" Order="44" Attenuation="48" Off="false"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Output><Node Name="out" Element="wsi" Port="out"/></Output>
    </Graph>
    <Graph Name="DecimatorL" Type="DSP" Multiplier="0.25">
      <Inputs><Input Graph="InterpolatorL" Node="out"/></Inputs>
      <Element Type="WindowedSincDecimator" Name="12">
        <Properties RelativeCornerFrequency="0.485" Factor="4" Order="44" Attenuation="48" Off="false"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Output><Node Name="out" Element="12" Port="out"/></Output>
    </Graph>
  </Graphs>
  <Outputs><Output Graph="DecimatorL" Node="out"/></Outputs>
  <Controls>
    <Control Name="UpFactor" DisplayName="UpFactor" Value="4">
      <Properties><Property Name="Factor" Graph="InterpolatorL" Element="wsi"/></Properties>
    </Control>
    <Control Name="DownFactor" DisplayName="DownFactor" Value="4">
      <Properties><Property Name="Factor" Graph="DecimatorL" Element="12"/></Properties>
    </Control>
  </Controls>
</System>)";

constexpr float hostRate = 48000.0f;
constexpr int64_t oversamplingMaxBlock = 64;

class OversamplingPairInADriver : public ::testing::Test {
protected:
    void SetUp() override {
        driver = qel::Driver::create();
        std::istringstream stream(pairDescription);
        driver->init(stream);
        driver->setMaxBlockSize(oversamplingMaxBlock);
        driver->setSamplingRate(hostRate);
    }

    // Runs x through the driver in blocks of the given sizes (repeated) and
    // returns the system output.
    std::vector<float> run(const std::vector<float>& x, const std::vector<size_t>& blocks) {
        std::vector<float> y;
        size_t at = 0;
        for (size_t i = 0; at < x.size(); ++i) {
            const size_t n = std::min(blocks[i % blocks.size()], x.size() - at);
            driver->process({x.data() + at}, n);
            const float* out = (*driver->getOutputs())[0];
            y.insert(y.end(), out, out + n);
            at += n;
        }
        return y;
    }

    void setFactors(float factor) {
        for (const auto& control : *driver->getControls()) control->setValue(factor);
    }

    std::shared_ptr<qel::Driver> driver;
};

// Interpolator taps then decimator taps, at the fast rate, every factor-th sample kept.
std::vector<double> referencePair(const std::vector<float>& x, int factor) {
    std::vector<float> up(45), down(45);
    const float cutoff = 0.485f / static_cast<float>(factor);
    qel::filterdesign::KaiserWindowedSinc::design(up, 45, cutoff, 48.0f, static_cast<float>(factor), true);
    qel::filterdesign::KaiserWindowedSinc::design(down, 45, cutoff, 48.0f, static_cast<float>(factor), false);
    const std::vector<double> fast = stuffedFir(up, x, static_cast<size_t>(factor));
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n) {
        const size_t t = n * static_cast<size_t>(factor);
        for (size_t k = 0; k < down.size() && k <= t; ++k) y[n] += down[k] * fast[t - k];
    }
    return y;
}

// Amplitude and phase of the frequency f (cycles per sample) in y[from …],
// by a least-squares fit of a sine and a cosine.
void fitSine(const std::vector<float>& y, size_t from, double f, double& amplitude, double& phase) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t n = from; n < y.size(); ++n) {
        const double s = std::sin(2.0 * std::numbers::pi * f * n), c = std::cos(2.0 * std::numbers::pi * f * n);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[n] * s;
        yc += y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;  // sine part
    const double b = (yc * ss - ys * sc) / det;  // cosine part
    amplitude = std::hypot(a, b);
    phase = std::atan2(b, a);
}

TEST_F(OversamplingPairInADriver, AnImpulseComesOutElevenHostSamplesLater) {
    // Host blocks of any length up to the block size; the impulse sits in the middle of a block.
    std::vector<float> x(400, 0.0f);
    x[100] = 1.0f;
    const std::vector<float> y = run(x, {64, 17, 1, 33});
    const auto louder = [](float a, float b) { return std::fabs(a) < std::fabs(b); };
    const auto peak = std::max_element(y.begin(), y.end(), louder);
    EXPECT_EQ(peak - y.begin(), 111);
    for (size_t m = 1; m <= 11; ++m) EXPECT_NEAR(y[111 - m], y[111 + m], 1e-6) << m;
    for (size_t n = 0; n < 100; ++n) ASSERT_EQ(y[n], 0.0f) << n;

    const std::vector<double> reference = referencePair(x, 4);
    for (size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], reference[n], 1e-6) << n;
}

TEST_F(OversamplingPairInADriver, AOneKilohertzSinePassesWithinATenthOfADecibel) {
    const double f = 1000.0 / hostRate;
    std::vector<float> x(4800);
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * f * n));
    const std::vector<float> y = run(x, {64});
    double amplitude = 0, phase = 0;
    fitSine(y, 100, f, amplitude, phase);
    EXPECT_LT(std::fabs(20.0 * std::log10(amplitude / 0.5)), 0.1);
    // The phase is that of eleven samples of pure delay.
    const double delayPhase = -2.0 * std::numbers::pi * f * 11.0;
    EXPECT_NEAR(std::remainder(phase - delayPhase, 2.0 * std::numbers::pi), 0.0, 1e-3);
}

// Lowering Factor at run time: the graphs' rates follow in the same block,
// the interpolator's longer branches stay inside its buffers, and both
// elements redesign for the new factor at the rate notification that follows.
TEST_F(OversamplingPairInADriver, LoweringTheFactorRedesignsAndDoublesNothingButTheDelay) {
    const std::vector<float> warm = noise(256, 21);
    run(warm, {64});
    setFactors(2.0f);
    std::vector<float> x(400, 0.0f);
    x[200] = 1.0f;
    const std::vector<float> y = run(x, {64, 7});
    EXPECT_DOUBLE_EQ(driver->getGraph("InterpolatorL")->getMultiplier(), 2.0);
    EXPECT_DOUBLE_EQ(driver->getGraph("DecimatorL")->getMultiplier(), 0.5);
    // 22 + 22 samples of the twice-faster rate: 22 host samples.
    const std::vector<double> reference = referencePair(x, 2);
    for (size_t n = 100; n < y.size(); ++n) ASSERT_NEAR(y[n], reference[n], 1e-6) << n;
    const auto peak = std::max_element(y.begin(), y.end());
    EXPECT_EQ(peak - y.begin(), 222);

    setFactors(4.0f);
    const std::vector<float> back = run(x, {64});
    const std::vector<double> reference4 = referencePair(x, 4);
    for (size_t n = 100; n < back.size(); ++n) ASSERT_NEAR(back[n], reference4[n], 1e-6) << n;
}

// A x4 interpolator in a graph that claims x5: its consumer would read 320
// samples per host block of 64 from a buffer of 256. The description is
// refused when the block size is set.
TEST(OversamplingPairMismatch, AGraphMultiplierBeyondItsInterpolatorIsRefused) {
    std::string description = pairDescription;
    description.replace(description.find("Multiplier=\"4\""), 14, "Multiplier=\"5\"");
    description.replace(description.find("Multiplier=\"0.25\""), 17, "Multiplier=\"0.2\"");
    auto driver = qel::Driver::create();
    std::istringstream stream(description);
    driver->init(stream);
    try {
        driver->setMaxBlockSize(oversamplingMaxBlock);
        FAIL() << "the block size was accepted";
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "Driver: graph DecimatorL reads 320 samples per block from output 0 of graph "
                                  "InterpolatorL, which holds only 256. Check the graphs' multipliers against "
                                  "their elements' factors.");
    }
}

} // namespace
