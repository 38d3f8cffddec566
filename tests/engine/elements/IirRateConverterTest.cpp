/*
 * Tests IirInterpolator and IirDecimator as standalone elements. Each element is built by the Rig
 * template, which calls init, setMaxBlockSize and samplingRateChanged in that order. The tests
 * compare its sections and outputs with reference cascades from the iirtest helpers, covering how
 * properties choose BiQuad or Iir sections, how blocks are zero-stuffed or thinned by the factor,
 * how absolute and relative corners become design frequencies, and the run-time Off switch. They
 * also pin the exact refusal messages of init, property changes and unsupported operations.
 * Finally they check that a Factor change reaches a graph and driver wired into the DSPContext.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/DSPContext.h"
#include "engine/core/DSPGraph.h"
#include "engine/core/Driver.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/Util.h"
#include "engine/elements/BiQuad.h"
#include "engine/elements/Iir.h"
#include "engine/elements/IirDecimator.h"
#include "engine/elements/IirDesign.h"
#include "engine/elements/IirInterpolator.h"
#include "tests/engine/elements/IirTestSupport.h"

namespace {

using qel::BiQuad;
using qel::DSPContext;
using qel::DSPGraph;
using qel::Driver;
using qel::Filter;
using qel::Iir;
using qel::IirDecimator;
using qel::IirInterpolator;
using qel::InvalidArgumentException;
using qel::OperationNotSupportedException;
using qel::PropertyMap;
using qel::QELException;
using qel::scalar;
using qel::toString;
namespace filterdesign = qel::filterdesign;
using namespace iirtest;

// The product's oversampling pair.
PropertyMap productProperties() {
    // A relative corner of 0.485 with factor 4 gives a design frequency of 0.485 / 4, about 0.121
    // cycles per sample at the high rate, with four second-order sections.
    return {{"RelativeCornerFrequency", "0.485"}, {"Factor", "4"}, {"Order", "2"}, {"Type", "Butterworth"},
            {"Cascade", "4"}};
}

std::vector<double> testInput(size_t n) {
    std::vector<double> x(n);
    // A slow sine at 0.05 radians per sample plus 0.25, so the output has both a constant part and
    // a swing.
    for (size_t i = 0; i < n; ++i) x[i] = std::sin(0.05 * static_cast<double>(i)) + 0.25;
    return x;
}

// Holds a fresh DSPContext and one element. The constructor sets the element up in the order it
// needs: init, then block size, then rate, the step at which the sections are designed.
template <typename Converter>
struct Rig {
    std::shared_ptr<DSPContext> context = std::make_shared<DSPContext>();
    Converter element;

    explicit Rig(const PropertyMap& properties, int64_t maxBlock = 64, float rate = 48000.0f) {
        element.init("rate", properties, context);
        element.setMaxBlockSize(maxBlock);
        element.samplingRateChanged(rate);
    }
};

TEST(IirRateConverter, ProductPropertiesGiveFourButterworthBiquadsAndScaleOnlyTheInterpolatorsFirst) {
    const Coefficients expected = lowPass(filterdesign::BUTTERWORTH, 2, 0.485 / 4);
    Rig<IirInterpolator> up(productProperties(), 64, 48000.0f);
    // The decimator is given the high rate, 4 × 48000, and the interpolator the low rate. Both
    // must arrive at the same design frequency, 0.485 / 4.
    Rig<IirDecimator> down(productProperties(), 64, 4 * 48000.0f);
    EXPECT_FLOAT_EQ(up.element.getDesignFrequency(), 0.485f / 4.0f);
    EXPECT_FLOAT_EQ(down.element.getDesignFrequency(), 0.485f / 4.0f);
    for (int which = 0; which < 2; ++which) {
        const bool interpolator = which == 0;
        const auto& sections = interpolator ? up.element.getSections() : down.element.getSections();
        ASSERT_EQ(sections.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE((interpolator ? "interpolator section " : "decimator section ") + std::to_string(i));
            // Sections are named by role and numbered from 0.
            EXPECT_EQ(sections[i]->getName(), (interpolator ? "interpolation filter " : "decimation filter ") + std::to_string(i));
            EXPECT_NE(dynamic_cast<BiQuad*>(sections[i].get()), nullptr);
            Coefficients stage = expected;
            // Only the interpolator's first section carries the gain of 4 that makes up for
            // zero-stuffing; the decimator's four sections are plain.
            if (interpolator && i == 0)
                for (scalar& b : stage.b) b *= 4.0f;
            std::vector<double> impulse(16, 0.0);
            impulse[0] = 1.0;
            const std::vector<double> want = cascade({stage}, impulse);
            // Sixteen samples of impulse response compared at 1e-6 confirm each section's
            // coefficients.
            const std::vector<double> got = impulseResponse(*sections[i], 16);
            for (size_t k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << k;
        }
    }
}

TEST(IirRateConverter, DecimatorKeepsEveryFactorthFilteredSampleFromEachBlockStart) {
    Rig<IirDecimator> rig({{"RelativeCornerFrequency", "0.4"}, {"Factor", "4"}, {"Order", "2"}, {"Type", "Butterworth"}});
    const std::vector<double> x = testInput(10);
    // Relative corner 0.4 over factor 4 gives the 0.1 cycles-per-sample reference design.
    const std::vector<double> filtered = cascade({lowPass(filterdesign::BUTTERWORTH, 2, 0.1)}, x);
    const std::vector<scalar> in(x.begin(), x.end());
    std::vector<scalar> out(4, -7.0f);
    // Ten input frames at factor 4 keep the filtered samples at inputs 0, 4 and 8, three outputs
    // in the element's buffer.
    rig.element.process(std::vector<const scalar*>{in.data()}, std::vector<scalar*>{out.data()}, 10);
    const scalar* buffer = rig.element.getOutputs()[0];
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(buffer[k], filtered[4 * k], 1e-5) << k;
    // process(inputs, outputs, 10) copies floor(10 / 4) of them.
    EXPECT_EQ(out[0], buffer[0]);
    EXPECT_EQ(out[1], buffer[1]);
    // The third slot keeps its -7 sentinel, so only two samples were copied out.
    EXPECT_EQ(out[2], -7.0f);
}

TEST(IirRateConverter, DecimatorWithOneSampleBlocksKeepsEverySample) {
    Rig<IirDecimator> rig({{"RelativeCornerFrequency", "0.4"}, {"Factor", "4"}, {"Order", "3"}, {"Type", "Bessel"}}, 1);
    const std::vector<double> x = testInput(12);
    const std::vector<double> filtered = cascade({lowPass(filterdesign::BESSEL, 3, 0.1)}, x);
    // Each call's block starts its own count at sample 0. With one frame per call, every filtered
    // sample is therefore kept and nothing is dropped.
    for (size_t i = 0; i < x.size(); ++i) {
        const scalar sample = static_cast<scalar>(x[i]);
        rig.element.process(std::vector<const scalar*>{&sample}, 1);
        EXPECT_NEAR(rig.element.getOutputs()[0][0], filtered[i], 1e-5) << i;
    }
}

TEST(IirRateConverter, InterpolatorStuffsZerosFiltersAndKeepsTheLevel) {
    Rig<IirInterpolator> rig({{"RelativeCornerFrequency", "0.4"}, {"Factor", "4"}, {"Order", "2"}, {"Type", "Butterworth"},
                              {"Cascade", "2"}});
    const std::vector<double> x{0.5, -0.25, 1.0};
    std::vector<double> stuffed(12, 0.0);
    // Three inputs are stuffed to twelve samples: 0.5, 0, 0, 0, -0.25, 0, and so on.
    for (size_t k = 0; k < 3; ++k) stuffed[4 * k] = x[k];
    Coefficients first = lowPass(filterdesign::BUTTERWORTH, 2, 0.1), second = first;
    for (scalar& b : first.b) b *= 4.0f;
    const std::vector<double> expected = cascade({first, second}, stuffed);
    const std::vector<scalar> in(x.begin(), x.end());
    // Thirteen slots with a sentinel at the end show that exactly 3 × 4 = 12 samples are written.
    std::vector<scalar> out(13, -7.0f);
    rig.element.process(std::vector<const scalar*>{in.data()}, std::vector<scalar*>{out.data()}, 3);
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(out[i], expected[i], 1e-5) << i;
    EXPECT_EQ(out[12], -7.0f) << "n * factor samples, no more";
    // The element's output pointer is the last section's own buffer, so the two must match.
    EXPECT_EQ(rig.element.getOutputs()[0], rig.element.getSections().back()->getOutputs()[0]);
    EXPECT_EQ(rig.element.getOutput(0), rig.element.getSections().back()->getOutputs()[0]);

    // A constant input comes out at its own level once the filter has settled.
    const std::vector<scalar> ones(16, 1.0f);
    // Eight blocks of 16 frames, 64 outputs each, give 512 high-rate samples of settling.
    for (int block = 0; block < 8; ++block) rig.element.process(std::vector<const scalar*>{ones.data()}, 16);
    const scalar* settled = rig.element.getOutputs()[0];
    double mean = 0.0;
    // The average over the last block's 64 outputs smooths any ripple left by the stuffed zeros.
    for (size_t i = 0; i < 64; ++i) mean += settled[i] / 64.0;
    EXPECT_NEAR(mean, 1.0, 1e-3);
}

TEST(IirRateConverter, OtherOrdersUseIirSectionsAndHighOrdersFailAtTheFirstDesign) {
    Rig<IirDecimator> third({{"RelativeCornerFrequency", "0.4"}, {"Factor", "2"}, {"Order", "3"}, {"Type", "Butterworth"}});
    // Order 3 yields a single Iir section of that order rather than BiQuads.
    ASSERT_EQ(third.element.getSections().size(), 1u) << "no Cascade: one section";
    auto* section = dynamic_cast<Iir*>(third.element.getSections()[0].get());
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->getOrder(), 3);
    const std::vector<double> x = testInput(16);
    // A factor of 2 with a relative corner of 0.4 gives a 0.2 cycles-per-sample design.
    const std::vector<double> filtered = cascade({lowPass(filterdesign::BUTTERWORTH, 3, 0.2)}, x);
    const std::vector<scalar> in(x.begin(), x.end());
    third.element.process(std::vector<const scalar*>{in.data()}, 16);
    // Sixteen inputs at factor 2 keep filtered[0], filtered[2] and so on, eight outputs.
    for (size_t k = 0; k < 8; ++k) EXPECT_NEAR(third.element.getOutputs()[0][k], filtered[2 * k], 1e-5) << k;

    auto context = std::make_shared<DSPContext>();
    IirDecimator eleventh;
    eleventh.init("d", {{"RelativeCornerFrequency", "0.4"}, {"Factor", "2"}, {"Order", "11"}, {"Type", "Bessel"}}, context);
    // init accepts order 11; the refusal comes only when samplingRateChanged first designs the
    // sections.
    EXPECT_TRUE(throwsExactly<std::out_of_range>([&] { eleventh.samplingRateChanged(48000.0f); }, "filter order out of range"));

    IirInterpolator biquads;
    biquads.init("i", {{"RelativeCornerFrequency", "0.4"}, {"Factor", "2"}, {"Type", "BiQuad"}}, context);
    EXPECT_NE(dynamic_cast<BiQuad*>(biquads.getSections()[0].get()), nullptr);
    // Type BiQuad builds BiQuad sections at init, but the interpolator refuses to design them at
    // the first rate change.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { biquads.samplingRateChanged(48000.0f); },
                                                        "IirInterpolator: BiQuads are not yet supported!"));
}

TEST(IirRateConverter, AbsoluteCornerWinsAndANyquistCornerLeavesTheSectionsAlone) {
    // With both corners the relative one is neither used nor checked.
    Rig<IirDecimator> rig({{"CornerFrequency", "30000"}, {"RelativeCornerFrequency", "7"}, {"Factor", "2"}, {"Order", "2"},
                           {"Type", "Butterworth"}},
                          16, 96000.0f);
    // 30000 / 96000 is 0.3125 cycles per sample.
    EXPECT_FLOAT_EQ(rig.element.getDesignFrequency(), 30000.0f / 96000.0f);
    const std::vector<double> before = impulseResponse(*rig.element.getSections()[0], 8);
    rig.element.samplingRateChanged(48000.0f);
    EXPECT_FLOAT_EQ(rig.element.getDesignFrequency(), 30000.0f / 48000.0f);
    // At 48000 the same corner gives 0.625, past Nyquist. The design frequency still updates, but
    // the sections keep their old response, as the identical impulse response shows.
    EXPECT_EQ(impulseResponse(*rig.element.getSections()[0], 8), before);

    Rig<IirInterpolator> up({{"CornerFrequency", "1000"}, {"Factor", "4"}, {"Order", "2"}, {"Type", "Bessel"}}, 16, 8000.0f);
    // The interpolator's sections run at the high rate, so 1000 Hz is divided by 4 × 8000, giving
    // 0.03125.
    EXPECT_FLOAT_EQ(up.element.getDesignFrequency(), 1000.0f / (4.0f * 8000.0f));
}

TEST(IirRateConverter, OffIsARunTimeSwitchOnly) {
    Rig<IirDecimator> rig({{"RelativeCornerFrequency", "0.4"}, {"Factor", "2"}, {"Order", "2"}, {"Type", "Butterworth"},
                           {"Off", "true"}});
    // Off given at init does not switch the element off.
    EXPECT_FALSE(rig.element.isOff());
    const std::vector<scalar> ones(8, 1.0f), zeros(8, 0.0f);
    rig.element.process(std::vector<const scalar*>{ones.data()}, 8);
    // Holds the 4 outputs of an 8-frame block at factor 2.
    const std::vector<scalar> kept(rig.element.getOutputs()[0], rig.element.getOutputs()[0] + 4);
    // A value of 1.0 turns the element off; 0.5 later turns it back on.
    rig.element.propertyChanged("Off", 1.0f);
    EXPECT_TRUE(rig.element.isOff());
    rig.element.process(std::vector<const scalar*>{zeros.data()}, 8);
    // While the element is off, a block of zeros leaves the previous outputs in the buffer
    // unchanged.
    EXPECT_EQ(std::vector<scalar>(rig.element.getOutputs()[0], rig.element.getOutputs()[0] + 4), kept);
    rig.element.propertyChanged("Off", 0.5f);
    EXPECT_FALSE(rig.element.isOff());
}

struct InitRefusal {
    PropertyMap properties;
    // Selects the expected exception type, so a refusal of the wrong type fails the row.
    bool invalidArgument; // otherwise the QELException root class
    std::string decimatorMessage;
};

TEST(IirRateConverter, InitRefusalsInTheirOrderForBothClasses) {
    // Rows follow the check order: corner, then Type, Order, Factor and Cascade. Several rows
    // leave later properties absent to show the earlier check wins. Type names are case sensitive,
    // and the BiQuad row is refused on its Factor without giving any Order.
    const InitRefusal cases[] = {
        {{{"CornerFrequency", "0"}, {"Factor", "2"}, {"Order", "2"}, {"Type", "Butterworth"}}, true,
         "IirDecimator: cornerFrequency must be greater than 0. CornerFrequency=0"},
        {{{"CornerFrequency", "nan"}, {"Factor", "2"}, {"Order", "2"}, {"Type", "Butterworth"}}, true,
         "IirDecimator: cornerFrequency must be greater than 0. CornerFrequency=nan"},
        {{{"Factor", "2"}, {"Order", "2"}, {"Type", "Butterworth"}}, false,
         "IirDecimator: Either RelativeCornerFrequency or CornerFrequency must be defined"},
        {{{"RelativeCornerFrequency", "0.5"}, {"Type", "Nothing"}}, true,
         "IirDecimator: Invalid relative corner frequency. RelativeCornerFrequency must be iin (0.0, 0.5). "
         "RelativeCornerFrequency=0.5"},
        {{{"RelativeCornerFrequency", "0.4"}, {"Factor", "2"}, {"Order", "2"}}, false, "IirDecimator: Type must be specified"},
        {{{"RelativeCornerFrequency", "0.4"}, {"Type", "butterworth"}}, true, "IirDecimator: Unknown Type: butterworth"},
        {{{"RelativeCornerFrequency", "0.4"}, {"Type", "Bessel"}, {"Factor", "2"}}, false, "IirDecimator: Order must be specified"},
        {{{"RelativeCornerFrequency", "0.4"}, {"Type", "Bessel"}, {"Order", "-1"}}, true,
         "IirDecimator: Order must be greater than zero. Order=-1"},
        {{{"RelativeCornerFrequency", "0.4"}, {"Type", "Bessel"}, {"Order", "2"}}, false, "IirDecimator: Factor must be specified"},
        {{{"RelativeCornerFrequency", "0.4"}, {"Type", "BiQuad"}, {"Factor", "0"}}, true,
         "IirDecimator: Factor must be greater than 0. Factor=0"},
        {{{"RelativeCornerFrequency", "0.4"}, {"Type", "Bessel"}, {"Order", "2"}, {"Factor", "2"}, {"Cascade", "1"}}, true,
         "IirDecimator: Cascade must be greater than 1. Cascade=1"},
    };
    for (const InitRefusal& c : cases) {
        for (int which = 0; which < 2; ++which) {
            auto context = std::make_shared<DSPContext>();
            IirDecimator decimator;
            IirInterpolator interpolator;
            // Both converters are driven through the shared Filter interface, so one loop checks
            // both classes.
            Filter& element = which == 0 ? static_cast<Filter&>(decimator) : interpolator;
            std::string message = c.decimatorMessage;
            if (which == 1) {
                // The interpolator's text differs from the decimator's in its class prefix and in
                // the wording of the relative-corner message, so both parts are rewritten.
                message.replace(0, std::string("IirDecimator").size(), "IirInterpolator");
                const auto typo = message.find("must be iin");
                if (typo != std::string::npos) message.replace(typo, 11, "must be in");
            }
            auto body = [&] { element.init("e", c.properties, context); };
            if (c.invalidArgument) EXPECT_TRUE(throwsExactly<InvalidArgumentException>(body, message));
            else EXPECT_TRUE(throwsExactly<QELException>(body, message));
            // The name must stay empty, so a refused init stores nothing before its checks pass.
            EXPECT_TRUE(element.getName().empty()) << "a refused init keeps nothing";
        }
    }
}

TEST(IirRateConverter, FactorChangeRoundsAndTellsGraphAndDriverTheRoundedValue) {
    auto context = std::make_shared<DSPContext>();
    DSPGraph graph;
    Driver driver;
    context->setGraph(&graph);
    // With the graph and driver in the context, a Factor change can update the multiplier and
    // request a rate update.
    context->setDriver(&driver);
    IirDecimator down;
    IirInterpolator up;
    down.init("d", productProperties(), context);
    up.init("u", productProperties(), context);

    // 2.4 rounds to 2, and the decimator sets the graph multiplier to 1/2.
    down.propertyChanged("Factor", 2.4f);
    EXPECT_EQ(down.getFactor(), 2);
    EXPECT_DOUBLE_EQ(graph.getMultiplier(), 0.5) << "the multiplier follows the factor actually used";
    EXPECT_TRUE(driver.requestRateUpdate()) << "a rate update was requested";

    // 2.6 rounds to 3, and the interpolator writes the multiplier 3 to the same graph.
    up.propertyChanged("Factor", 2.6f);
    EXPECT_EQ(up.getFactor(), 3);
    EXPECT_DOUBLE_EQ(graph.getMultiplier(), 3.0);

    // 0.4 would round to 0. Zero, negative and NaN values are refused too, and the message prints
    // the raw value.
    const float refused[] = {0.4f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
    for (float value : refused) {
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { down.propertyChanged("Factor", value); },
                                                            "IirDecimator: Factor must be greater than 0. Factor=" +
                                                                toString(value)));
        EXPECT_EQ(down.getFactor(), 2);
        // The factor and the graph multiplier keep their previous values after each refusal.
        EXPECT_DOUBLE_EQ(graph.getMultiplier(), 3.0) << "nothing changes on a refused factor";
    }
    // The interpolator refuses 1e10 with its own message rather than the positive-factor one.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { up.propertyChanged("Factor", 1e10f); },
                                                        "IirInterpolator: Invalid factor " + toString(1e10f)));
    EXPECT_EQ(up.getFactor(), 3);

    // Without graph or driver (an element used on its own) the factor still changes.
    IirDecimator alone;
    auto bare = std::make_shared<DSPContext>();
    alone.init("a", productProperties(), bare);
    alone.propertyChanged("Factor", 3.0f);
    EXPECT_EQ(alone.getFactor(), 3);
}

TEST(IirRateConverter, UnsupportedOperationsAndInterfaceErrors) {
    auto context = std::make_shared<DSPContext>();
    IirDecimator down;
    down.init("d", productProperties(), context);
    IirInterpolator up;
    EXPECT_THROW(up.getOutputs(), std::out_of_range) << "no sections before init";
    up.init("u", productProperties(), context);
    const std::string in = "IirInterpolator: ";
    scalar sample = 0.0f;
    // Each single-buffer and iteration entry point throws OperationNotSupportedException with the
    // class-prefixed text.
    const std::pair<std::function<void()>, std::string> unsupported[] = {
        {[&] { up.init("x", context); }, "init(const std::string &name, std::shared_ptr<DSPContext> &context) is not supported."},
        {[&] { up.process(&sample, &sample, 1); }, "process(const scalar* in, scalar* out, size_t framesPerBuffer) is not supported."},
        {[&] { up.process(&sample, 1); }, "process(scalar* in, size_t framesPerBuffer) is not supported."},
        {[&] { up.process(sample); }, "process(scalar in) is not supported."},
        {[&] { up.iterate(std::make_shared<std::vector<scalar>>(1), 0, 0); }, "Iteration is not supported."},
        {[&] { up.getLastIterationResults(); }, "getLastIterationResults is not supported."},
        {[&] { up.endIteration(0); }, "endIteration is not supported."},
    };
    for (const auto& [body, message] : unsupported)
        EXPECT_TRUE(throwsExactly<OperationNotSupportedException>(body, in + message));

    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { down.propertyChanged("Gain", 1.0f); },
                                                        "IirDecimator: Unknown property Gain"));
    EXPECT_TRUE(throwsExactly<QELException>([&] { down.setMaxBlockSize(0); }, "IirDecimator: Invalid maxBlockSize0"));
    EXPECT_TRUE(throwsExactly<QELException>([&] { up.setMaxBlockSize(-1); }, "IirInterpolator: Invalid maxBlockSize-1"));
    // The converters have a single output, so index 1 is refused.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { down.getOutput(1); }, "IirDecimator: Invalid output index: 1"));

    const std::vector<scalar> block(8, 0.0f);
    down.setMaxBlockSize(4);
    // With a block size of 4, the decimator refuses a block of 8 input frames.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { down.process(std::vector<const scalar*>{block.data()}, 8); },
        "IirDecimator: framesPerBuffer (8) is greater than maxBlockSize (4)."));
    up.setMaxBlockSize(2); // 8 output samples
    // The interpolator multiplies the given block size by its factor: 2 × 4 = 8.
    EXPECT_EQ(up.getMaxBlockSize(), 8);
    // Three input frames would make 12 outputs, more than 8, so the call is refused. The message
    // quotes the frame count against the scaled size.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { up.process(std::vector<const scalar*>{block.data()}, 3); },
        "IirInterpolator: framesPerBuffer (3) is greater than maxBlockSize (8)."));
    // Metadata belongs to the class: two decimators share it, and it differs from the
    // interpolator's.
    EXPECT_EQ(down.getMeta(), IirDecimator().getMeta());
    EXPECT_NE(down.getMeta(), up.getMeta());
}

TEST(IirRateConverter, SecondInitRebuildsSectionsThatCanProcessAtOnce) {
    Rig<IirInterpolator> rig(productProperties(), 16);
    // A second init on an element that already has a block size and rate swaps in two Bessel
    // sections.
    rig.element.init("again", {{"RelativeCornerFrequency", "0.3"}, {"Factor", "4"}, {"Order", "2"}, {"Type", "Bessel"},
                               {"Cascade", "2"}},
                     rig.context);
    ASSERT_EQ(rig.element.getSections().size(), 2u);
    rig.element.setMaxBlockSize(16); // the same size: nothing to grow
    // The rate change designs the new sections, so a 16-frame block can run straight away.
    rig.element.samplingRateChanged(48000.0f);
    const std::vector<scalar> ones(16, 1.0f);
    rig.element.process(std::vector<const scalar*>{ones.data()}, 16);
    ASSERT_NE(rig.element.getOutputs()[0], nullptr);
    // The last of the 16 × 4 = 64 outputs must be a finite number.
    EXPECT_TRUE(std::isfinite(rig.element.getOutputs()[0][63]));
}

TEST(IirRateConverter, ResetClearsTheSections) {
    Rig<IirDecimator> rig({{"RelativeCornerFrequency", "0.4"}, {"Factor", "2"}, {"Order", "2"}, {"Type", "Butterworth"}});
    const std::vector<scalar> ones(8, 1.0f);
    rig.element.process(std::vector<const scalar*>{ones.data()}, 8);
    // The first block's outputs from a clean state. After a second block changes the filter state,
    // reset must clear the sections so the third block repeats the first exactly.
    const std::vector<scalar> first(rig.element.getOutputs()[0], rig.element.getOutputs()[0] + 4);
    rig.element.process(std::vector<const scalar*>{ones.data()}, 8);
    rig.element.reset();
    rig.element.process(std::vector<const scalar*>{ones.data()}, 8);
    EXPECT_EQ(std::vector<scalar>(rig.element.getOutputs()[0], rig.element.getOutputs()[0] + 4), first);
}

} // namespace
