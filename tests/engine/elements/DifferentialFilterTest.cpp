// The differential filter: its two block forms and where their rounding
// parts, the constant nodes, iteration and the messages.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/DSPContext.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/DifferentialFilter.h"
#include "tests/engine/ExceptionTestSupport.h"

namespace {

using enginetest::messageOf;
using enginetest::throwsExactly;
using qel::DifferentialFilter;
using qel::scalar;
using Signal = std::vector<scalar>;

// Every test builds its filter through make, which replaces any earlier one, so a single test can
// try several property sets against the one shared context.
class DifferentialFilterTest : public ::testing::Test {
protected:
    // Names the element "diff", which every message checked below carries. The block limit of 64
    // is what lets a 65-sample block be refused.
    DifferentialFilter& make(const qel::PropertyMap& properties) {
        filter = std::make_unique<DifferentialFilter>();
        filter->init("diff", properties, context);
        filter->setMaxBlockSize(64);
        return *filter;
    }

    // Runs one block of n samples with the given plus and minus buffers (null
    // for an unconnected port) into the element's own buffer.
    Signal run(const scalar* plus, const scalar* minus, size_t n) {
        // Input pointers go in port order, plus first and minus second, matching the meta indices
        // 0 and 1.
        filter->process(std::vector<const scalar*>{plus, minus}, n);
        const scalar* out = filter->getOutputs()[0];
        // Copies the n samples, so a later block that overwrites the buffer leaves the returned
        // signal unchanged.
        return Signal(out, out + n);
    }

    std::shared_ptr<qel::DSPContext> context = std::make_shared<qel::DSPContext>();
    std::unique_ptr<DifferentialFilter> filter;
};

TEST_F(DifferentialFilterTest, ExactValuesAreTheSameThroughBothForms) {
    make({{"Gain", "2"}});
    const Signal plus(64, 3.0f), minus(64, 1.0f);
    // Lengths 1 and 3 take the short form and 4 and 64 the long form. (3 - 1) * 2 and 3 * 2 - 1 *
    // 2 are both exactly 4, so both forms must agree.
    for (size_t n : {1u, 3u, 4u, 64u}) EXPECT_EQ(run(plus.data(), minus.data(), n), Signal(n, 4.0f)) << n;

    // "minus" a constant: the minus port may stay unconnected.
    make({{"Gain", "0.5"}, {"ConstantValueNode", "minus"}, {"ConstantValue", "1"}});
    // (3 - 1) * 0.5 = 1 with nothing connected to minus.
    for (size_t n : {1u, 8u}) EXPECT_EQ(run(plus.data(), nullptr, n), Signal(n, 1.0f)) << n;

    // "plus" a constant: its port is never read, even when connected.
    make({{"Gain", "1"}, {"ConstantValueNode", "plus"}, {"ConstantValue", "1"}});
    const Signal quarter(64, 0.25f);
    // Plus reads as the constant 1, not the 3 in its buffer: (1 - 0.25) * 1 = 0.75.
    for (size_t n : {2u, 16u}) EXPECT_EQ(run(plus.data(), quarter.data(), n), Signal(n, 0.75f)) << n;

    // The gain may change between blocks.
    filter->propertyChanged("Gain", -2.0f);
    // The plus constant stays in force: (1 - 0.25) * -2 = -1.5.
    EXPECT_EQ(run(nullptr, quarter.data(), 5), Signal(5, -1.5f));
}

// An input that no connection feeds reads as silence.
TEST_F(DifferentialFilterTest, UnconnectedInputsAreSilence) {
    make({{"Gain", "2"}});
    const Signal one(8, 1.0f);
    // With gain 2: (0 - 1) * 2 = -2, then (1 - 0) * 2 = 2, then 0. With a plus constant of 3 and
    // nothing connected: (3 - 0) * 2 = 6.
    EXPECT_EQ(run(nullptr, one.data(), 8), Signal(8, -2.0f));
    EXPECT_EQ(run(one.data(), nullptr, 2), Signal(2, 2.0f));
    EXPECT_EQ(run(nullptr, nullptr, 8), Signal(8, 0.0f));
    make({{"Gain", "2"}, {"ConstantValueNode", "plus"}, {"ConstantValue", "3"}});
    EXPECT_EQ(run(nullptr, nullptr, 4), Signal(4, 6.0f));
}

// Which of the two forms rounds how, worked in the test. A found case must
// not depend on whether the library fuses the multiply-add of saxpy.
struct Split {
    // The inputs and gain of a found case, with the result each form must give for them.
    scalar plus, minus, gain, shortForm, longForm;
};

// Which port, if any, is replaced by the constant.
enum class Constant { none, plus, minus };

// The fixed seed 17 gives the same draws on every run. The short form rounds the difference once
// before scaling, while the long form rounds each product and then the sum, copying what the
// constant variant does step by step.
Split findSplit(Constant constant) {
    std::mt19937 generator(17);
    std::uniform_real_distribution<float> uniform(-4.0f, 4.0f);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const scalar p = uniform(generator), m = uniform(generator), g = uniform(generator);
        scalar shortForm = (p - m) * g;
        scalar longForm = 0.0f, fused = 0.0f;
        if (constant == Constant::none) {
            const scalar scaled = p * g, product = -g * m;
            longForm = scaled + product;
            fused = std::fma(-g, m, scaled);
        } else if (constant == Constant::plus) {
            const scalar start = p * g, product = -g * m;
            longForm = start + product;
            fused = std::fma(-g, m, start);
        } else {
            // With a minus constant, the long form starts from the negated scaled constant and
            // adds the scaled plus input.
            const scalar start = -(g * m), product = g * p;
            longForm = start + product;
            fused = std::fma(g, p, start);
            shortForm = (p - m) * g;
        }
        // A case counts only when the fused and unfused sums agree and still differ from the short
        // form, so the two forms can be told apart on any library.
        if (longForm == fused && longForm != shortForm) return {p, m, g, shortForm, longForm};
    }
    // ADD_FAILURE records the failure but lets the caller go on with an all-zero split.
    ADD_FAILURE() << "no case found";
    return {};
}

TEST_F(DifferentialFilterTest, ShortBlocksRoundTheDifferenceLongBlocksEachProduct) {
    struct Case {
        const char* label;
        Constant constant;
    } cases[] = {
        {"no constant", Constant::none}, {"plus constant", Constant::plus}, {"minus constant", Constant::minus}};
    for (const Case& c : cases) {
        const Split s = findSplit(c.constant);
        // Nine significant digits give back the very floats the case was found with.
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(s.gain));
        qel::PropertyMap properties{{"Gain", text}};
        if (c.constant != Constant::none) {
            // The constant takes the same value the stream would have had, so the found arithmetic
            // applies unchanged.
            const scalar value = c.constant == Constant::plus ? s.plus : s.minus;
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
            properties["ConstantValueNode"] = c.constant == Constant::plus ? "plus" : "minus";
            properties["ConstantValue"] = text;
        }
        make(properties);
        // Stops this case if the gain text did not parse back to the found float, since every
        // expectation below relies on that exact value.
        ASSERT_EQ(filter->getGain(), s.gain);
        const Signal plus(4, s.plus), minus(4, s.minus);
        EXPECT_EQ(run(plus.data(), minus.data(), 3), Signal(3, s.shortForm)) << c.label;
        // Three samples take the short form and four the long form, both read from the same
        // four-sample buffers.
        EXPECT_EQ(run(plus.data(), minus.data(), 4), Signal(4, s.longForm)) << c.label;
        // Iteration takes the short form.
        EXPECT_EQ(*filter->iterate(std::make_shared<Signal>(Signal{s.plus, s.minus}), 0, 0), s.shortForm) << c.label;
    }
}

TEST_F(DifferentialFilterTest, IterationWithAConstantGivesTheBlockValues) {
    make({{"Gain", "0.5"}, {"ConstantValueNode", "minus"}, {"ConstantValue", "1"}});
    const Signal plus = {3.0f, -1.0f, 0.5f};
    // Gain 0.5 with a minus constant of 1: (3 - 1) * 0.5 = 1, (-1 - 1) * 0.5 = -1 and (0.5 - 1) *
    // 0.5 = -0.25.
    const Signal block = run(plus.data(), nullptr, 3);
    for (int32_t k = 0; k < 3; ++k) {
        // The constant port's trial value is never read.
        filter->iterate(std::make_shared<Signal>(Signal{plus[static_cast<size_t>(k)], 1000.0f}), 0, 0);
        // endIteration(k) commits the last trial into output sample k, which builds the buffer
        // compared below.
        filter->endIteration(k);
    }
    EXPECT_EQ(Signal(filter->getOutput(0), filter->getOutput(0) + 3), block);
    EXPECT_EQ(block, (Signal{1.0f, -1.0f, -0.25f}));
    // The trial vector is read by index, so an empty one throws std::out_of_range.
    EXPECT_THROW(filter->iterate(std::make_shared<Signal>(), 0, 0), std::out_of_range);
}

TEST_F(DifferentialFilterTest, Messages) {
    EXPECT_TRUE(
        throwsExactly<qel::QELException>([&] { make({}); }, "Gain is not defined. DifferentialFilter name=diff"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] {
            make({{"Gain", "1"}, {"ConstantValueNode", "in"}, {"ConstantValue", "1"}});
        },
        "Invalid input port name: in. Expected \"plus\" or \"minus\"."));
    EXPECT_TRUE(throwsExactly<qel::QELException>(
        [&] {
            make({{"Gain", "1"}, {"ConstantValueNode", "plus"}});
        },
        "Missing value for constant value node plus"));
    make({{"Gain", "1"}});
    const Signal zeros(64, 0.0f);
    // The output buffer already reads as silence right after make, before any block has run.
    EXPECT_EQ(Signal(filter->getOutput(0), filter->getOutput(0) + 64), zeros);
    // One sample more than the block limit set in make.
    Signal longBlock(65, 1.0f);
    scalar sample = 1.0f;
    struct Case {
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {[&] { filter->propertyChanged("Offset", 1.0f); }, "DifferentialFilter: Invalid property name Offset"},
        {[&] { filter->propertyChanged("Gain", std::make_shared<Signal>()); },
         "propertyChanged(vector) is not supported. Element: diff"},
        {[&] { filter->setMaxBlockSize(0); }, "DifferentialFilter: Invalid maxBlockSize0"},
        {[&] { filter->getOutput(1); }, "DifferentialFilter: Invalid output index: 1"},
        {[&] { run(longBlock.data(), longBlock.data(), 65); },
         "DifferentialFilter: Block of 65 samples exceeds maxBlockSize 64"},
        {[&] { filter->process(&sample, &sample, 1); }, ""},
        {[&] { filter->process(&sample, 1); }, ""},
        {[&] { filter->process(sample); }, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.action), c.message);
    // An empty message alone cannot tell a throw from a plain return, so this checks that the
    // per-sample overload does throw, and of the not-supported kind.
    EXPECT_THROW(filter->process(sample), qel::OperationNotSupportedException);

    const auto meta = filter->getMeta();
    // Comparing the pointers shows that every DifferentialFilter hands out the same meta object.
    EXPECT_EQ(meta, DifferentialFilter().getMeta());
    EXPECT_EQ(meta->getInputIndex("plus"), 0);
    EXPECT_EQ(meta->getInputIndex("minus"), 1);
    EXPECT_EQ(meta->getNumberOfInputs(), 2);
    EXPECT_EQ(meta->getOutputIndex("out"), 0);
    EXPECT_EQ(meta->getNumberOfOutputs(), 1);
    // Output names other than "out" are refused, and the message names the only valid one.
    EXPECT_EQ(messageOf([&] { meta->getOutputIndex("result"); }),
              "Invalid output port name: result. Expected \"out\".");
}

} // namespace
