// The general-purpose elements read from system descriptions and run by the
// driver: the FIR, the polyphase and resampling pairs between graphs of their
// own rates, the differential filter, and the relaxation inside an Iterative
// feedback loop. Bad properties stop the description with the element's text.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MultirateTestSupport.h"
#include "engine/core/Driver.h"

namespace {

using namespace multiratetest;
using enginetest::messageOf;

constexpr int64_t generalMaxBlock = 32;

std::shared_ptr<qel::Driver> load(const std::string& description) {
    auto driver = qel::Driver::create();
    std::istringstream stream(description);
    driver->init(stream);
    driver->setMaxBlockSize(generalMaxBlock);
    driver->setSamplingRate(48000.0f);
    return driver;
}

// One DSP graph "G" fed by the system input, its body given, its output "out" the system output.
std::string oneGraph(const std::string& body, const std::string& graphProperties = "") {
    return R"(<System><Graphs><Graph Name="G" Type="DSP"><Inputs><Input Graph="System" Node="0"/></Inputs>)" +
           graphProperties + body + R"(</Graph></Graphs><Outputs><Output Graph="G" Node="out"/></Outputs></System>)";
}

std::string element(const std::string& type, const std::string& name, const std::string& properties,
                    const std::string& inputs = R"(<Input Port="in" Element="Graph" Output="0"/>)") {
    return R"(<Element Type=")" + type + R"(" Name=")" + name + R"("><Properties )" + properties + "/><Inputs>" +
           inputs + "</Inputs></Element>";
}

std::string output(const std::string& elementName) {
    return R"(<Output><Node Name="out" Element=")" + elementName + R"(" Port="out"/></Output>)";
}

// An upsampling graph "Up" and a downsampling graph "Down" behind it.
std::string pair(const std::string& upElement, const std::string& downElement) {
    return R"(<System><Graphs>
  <Graph Name="Up" Type="DSP" Multiplier="2"><Inputs><Input Graph="System" Node="0"/></Inputs>)" +
           upElement + output("up") + R"(</Graph>
  <Graph Name="Down" Type="DSP" Multiplier="0.5"><Inputs><Input Graph="Up" Node="out"/></Inputs>)" +
           downElement + output("down") + R"(</Graph>
</Graphs><Outputs><Output Graph="Down" Node="out"/></Outputs></System>)";
}

std::vector<float> run(qel::Driver& driver, const std::vector<float>& x, const std::vector<size_t>& blocks) {
    std::vector<float> y;
    size_t at = 0;
    for (size_t i = 0; at < x.size(); ++i) {
        const size_t n = std::min(blocks[i % blocks.size()], x.size() - at);
        driver.process({x.data() + at}, n);
        const float* out = (*driver.getOutputs())[0];
        y.insert(y.end(), out, out + n);
        at += n;
    }
    return y;
}

TEST(GeneralElementsInADriver, Fir) {
    auto driver = load(oneGraph(element("Fir", "f", R"(Coefficients="0.5|0.25|-1")") + output("f")));
    const std::vector<float> x = noise(100, 1);
    const std::vector<double> reference = directFir({0.5f, 0.25f, -1.0f}, x);
    const std::vector<float> y = run(*driver, x, {32, 5});
    for (size_t t = 0; t < x.size(); ++t) ASSERT_NEAR(y[t], reference[t], 1e-6) << t;
}

// Sample-and-hold up, two-tap average down: y[n] = (x[n] + x[n − 1]) / 2.
TEST(GeneralElementsInADriver, PolyphasePair) {
    auto driver = load(pair(element("PolyphaseUpsampler", "up", R"(Factor="2" Coefficients="1|1")"),
                            element("PolyphaseDownsampler", "down", R"(Factor="2" Coefficients="0.5|0.5")")));
    std::vector<float> x(60);
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(n % 7) - 3.0f;
    const std::vector<float> y = run(*driver, x, {32, 3, 8});
    for (size_t n = 0; n < x.size(); ++n) ASSERT_EQ(y[n], 0.5f * x[n] + 0.5f * (n > 0 ? x[n - 1] : 0.0f)) << n;
}

// The upsampler designs from a relative corner, the decimator from an absolute
// one. The decimator is told its graph's rate, twice the system rate, and
// divides its corner by Factor times that rate: 43200 Hz gives the same cutoff
// of 0.225 cycles per fast sample as 0.45 of the slow rate.
TEST(GeneralElementsInADriver, ResamplingPair) {
    auto driver = load(pair(element("ResamplingUpsampler", "up",
                                    R"(RelativeCornerFrequency="0.45" Factor="2" Order="31" Attenuation="60")"),
                            element("ResamplingDecimator", "down",
                                    R"(AbsoluteCornerFrequency="43200" Factor="2" Order="31" Attenuation="60")")));
    const std::vector<double> up = referenceTaps(31, 0.225, 60.0, 2.0);
    const std::vector<double> down = referenceTaps(31, 0.225, 60.0, 1.0);
    const std::vector<float> x = noise(200, 2);
    std::vector<double> fast(2 * x.size(), 0.0);
    for (size_t t = 0; t < fast.size(); ++t)
        for (size_t k = 0; k <= t && k < up.size(); ++k)
            if ((t - k) % 2 == 0) fast[t] += up[k] * x[(t - k) / 2];
    const std::vector<float> y = run(*driver, x, {32, 10});
    for (size_t n = 0; n < x.size(); ++n) {
        double expected = 0.0;
        for (size_t k = 0; k <= 2 * n && k < down.size(); ++k) expected += down[k] * fast[2 * n - k];
        ASSERT_NEAR(y[n], expected, 1e-5) << n;
    }
}

TEST(GeneralElementsInADriver, DifferentialFilter) {
    // The input minus its previous sample, the minus port fed by a one-sample delay.
    auto difference = load(oneGraph(
        element("Fir", "delay", R"(Coefficients="0|1")") +
        element(
            "DifferentialFilter", "d", R"(Gain="1")",
            R"(<Input Port="plus" Element="Graph" Output="0"/><Input Port="minus" Element="delay" Output="out"/>)") +
        output("d")));
    const std::vector<float> x = {1, 4, 9, 16, 25, 36, 49};
    EXPECT_EQ(run(*difference, x, {3, 4}), (std::vector<float>{1, 3, 5, 7, 9, 11, 13}));

    // A constant in place of the unconnected minus port.
    auto offset =
        load(oneGraph(element("DifferentialFilter", "d", R"(Gain="2" ConstantValueNode="minus" ConstantValue="0.5")",
                              R"(<Input Port="plus" Element="Graph" Output="0"/>)") +
                      output("d")));
    EXPECT_EQ(run(*offset, x, {2, 5}), (std::vector<float>{1, 7, 17, 31, 49, 71, 97}));
}

// z = Gain · (x − y), y the relaxed z: the fixed point y = z = 2x / 3 with Gain 2.
// Undamped (r = 1) each iteration doubles the error and flips its sign.
std::string relaxedLoop(const std::string& relaxation, const std::string& maxIterations) {
    return oneGraph(
        element("DifferentialFilter", "d", R"(Gain="2")",
                R"(<Input Port="plus" Element="Graph" Output="0"/><Input Port="minus" Element="r" Output="out"/>)") +
            element("Relaxation", "r", relaxation, R"(<Input Port="in" Element="d" Output="out"/>)") + output("d"),
        R"(<Properties ProcessingMethod="Iterative" RelativeTollerance="1e-6" AbsoluteTollerance="1e-6" MaxIterations=")" +
            maxIterations + R"("/>)");
}

TEST(GeneralElementsInADriver, RelaxationConvergesOnTheFixedPoint) {
    std::vector<float> x(40);
    for (size_t n = 0; n < x.size(); ++n) x[n] = 1.0f + 0.5f * std::sin(0.3f * static_cast<float>(n));
    for (const char* relaxation :
         {R"(Relaxation="0.5")", R"(Relaxation="0.5" Extrapolate="false")", R"(Relaxation="0.4" Extrapolate="true")"}) {
        auto driver = load(relaxedLoop(relaxation, "200"));
        const std::vector<float> y = run(*driver, x, {32, 5});
        for (size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(y[n], 2.0 * x[n] / 3.0, 2e-6) << relaxation << " " << n;
    }
    auto undamped = load(relaxedLoop(R"(Relaxation="1" Extrapolate="false")", "20"));
    const std::vector<float> y = run(*undamped, x, {32});
    EXPECT_GT(std::fabs(y[0] - 2.0 * x[0] / 3.0), 1.0);
}

TEST(GeneralElementsInADriver, BadPropertiesStopTheDescription) {
    struct Case {
        std::string body;
        const char* message;
    } cases[] = {
        {element("Fir", "e", R"(Coefficients="")"), "Fir: b cannot be null"},
        {element("PolyphaseDownsampler", "e", R"(Coefficients="1")"),
         "Factor is not defined. PolyphaseDownsampler name=e"},
        {element("PolyphaseUpsampler", "e", R"(Factor="0")"),
         "Factor must be greater than 0. 0 PolyphaseUpsampler name=e"},
        {element("ResamplingDecimator", "e", R"(RelativeCornerFrequency="0" Order="8" Factor="2" Attenuation="40")"),
         "ResamplingDecimator: RelativeCornerFrequency must be between 0 and 1. RelativeCornerFrequency=0"},
        {element("ResamplingUpsampler", "e", R"(AbsoluteCornerFrequency="100" Order="8" Factor="2")"),
         "ResamplingUpsampler: Attenuation must be specified"},
        {element("DifferentialFilter", "e", R"(ConstantValue="1")"), "Gain is not defined. DifferentialFilter name=e"},
        {element("DifferentialFilter", "e", R"(Gain="1" ConstantValueNode="in" ConstantValue="1")"),
         "Invalid input port name: in. Expected \"plus\" or \"minus\"."},
        {element("Relaxation", "e", R"(Relaxation="-1")"),
         "Relaxation: Relaxation must be greater than 0. Relaxation=-1 Relaxation name=e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { load(oneGraph(c.body + output("e"))); }), c.message) << c.body;

    // Outside the Iterative method the relaxation refuses to run.
    auto blockLoop = load(oneGraph(
        element("Relaxation", "r", R"(Relaxation="0.5")") +
        element("Fir", "f", R"(Coefficients="1")", R"(<Input Port="in" Element="r" Output="out"/>)") + output("f")));
    const std::vector<float> x(4, 1.0f);
    EXPECT_EQ(messageOf([&] { blockLoop->process({x.data()}, 4); }),
              "Relaxation: Block processing mode is not supported. Name: r");
}

} // namespace
