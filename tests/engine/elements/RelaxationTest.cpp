// The relaxation element on its own: damped trial steps, extrapolation
// between samples and its refusal of block processing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/DSPContext.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/Relaxation.h"
#include "tests/engine/ExceptionTestSupport.h"

namespace {

using enginetest::messageOf;
using enginetest::throwsExactly;
using qel::Relaxation;
using qel::scalar;

class RelaxationTest : public ::testing::Test {
protected:
    // make replaces the element with a new one initialised under the name r and the shared
    // context.
    Relaxation& make(const qel::PropertyMap& properties) {
        element = std::make_unique<Relaxation>();
        element->init("r", properties, context);
        return *element;
    }
    // One trial at sample 0, iteration 0, returning its single output. The trial value carries
    // over between calls, so repeated steps keep moving towards the input.
    scalar step(scalar input) { return *element->iterate(std::make_shared<std::vector<scalar>>(1, input), 0, 0); }

    std::shared_ptr<qel::DSPContext> context = std::make_shared<qel::DSPContext>();
    std::unique_ptr<Relaxation> element;
};

TEST_F(RelaxationTest, EachTrialMovesTheFractionRTowardsTheInput) {
    make({{"Relaxation", "1"}});
    EXPECT_EQ(step(0.3f), 0.3f);
    EXPECT_EQ(step(-2.0f), -2.0f);

    make({{"Relaxation", "0.5"}, {"Extrapolate", "false"}});
    EXPECT_EQ(step(1.0f), 0.5f);
    // Each step takes half the remaining distance to 1: 0.5, then 0.5 + 0.25 = 0.75, then 0.875.
    EXPECT_EQ(step(1.0f), 0.75f);
    EXPECT_EQ(step(1.0f), 0.875f);
    EXPECT_EQ(element->getLastIterationResults(), std::vector<scalar>{0.875f});
    // Without extrapolation the settled value is the next start.
    element->endIteration(0);
    EXPECT_EQ(element->getLastIterationResults(), std::vector<scalar>{0.875f});
    // 0.5 · 0.875 + 0.5 · 0.875 is exactly 0.875, so the step stays put.
    EXPECT_EQ(step(0.875f), 0.875f);

    // The two products r·x and (1 − r)·y are rounded, then added.
    make({{"Relaxation", "0.3"}});
    const scalar r = 0.3f;
    const scalar first = r * 1.7f;
    EXPECT_EQ(step(1.7f), first);
    const scalar towards = r * -0.9f, staying = (1.0f - r) * first;
    EXPECT_EQ(step(-0.9f), towards + staying);
}

TEST_F(RelaxationTest, ExtrapolatesFromTheLastTwoSettledValues) {
    make({{"Relaxation", "1"}, {"Extrapolate", "true"}});
    EXPECT_TRUE(element->extrapolates());
    step(1.0f);
    element->endIteration(0);
    step(1.5f);
    element->endIteration(1);
    // A linear prediction from the settled 1.0 and 1.5: 1.5 + (1.5 − 1.0) = 2.0.
    EXPECT_EQ(element->getLastIterationResults()[0], 2.0f);
    // The next sample starts from the prediction: half-way from 2 to 3 is 2.5.
    element->setRelaxation(0.5f);
    EXPECT_EQ(step(3.0f), 2.5f);
    // reset clears the value only; the settled value before stays.
    element->reset();
    element->setRelaxation(1.0f);
    step(1.5f);
    element->endIteration(2);
    // The prediction is 1.5 + (1.5 − 1.5) = 1.5, using the 1.5 settled at sample 1.
    EXPECT_EQ(element->getLastIterationResults()[0], 1.5f);

    // Of the texts tried, only the lowercase true turns extrapolation on.
    for (const char* off : {"false", "True", "yes"}) {
        make({{"Relaxation", "1"}, {"Extrapolate", off}});
        EXPECT_FALSE(element->extrapolates()) << off;
        step(1.0f);
        element->endIteration(0);
        EXPECT_EQ(element->getLastIterationResults()[0], 1.0f) << off;
    }
}

TEST_F(RelaxationTest, Messages) {
    // A missing Relaxation fails with QELException, and the message starts with the class name.
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { make({}); },
                                                 "Relaxation: Relaxation is not defined. Relaxation name=r"));
    // Zero, negative and unreadable values are refused. The message shows the parsed number, so
    // none appears as 0 and -0.000001 as -1e-06.
    for (const auto& [text, written] : std::vector<std::pair<const char*, const char*>>{
             {"0", "0"}, {"-0.25", "-0.25"}, {"-0.000001", "-1e-06"}, {"none", "0"}})
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
            [&] {
                make({{"Relaxation", text}});
            },
            std::string("Relaxation: Relaxation must be greater than 0. Relaxation=") + written +
                " Relaxation name=r"));

    make({{"Relaxation", "0.5"}});
    const std::string refused = "Relaxation: Block processing mode is not supported. Name: r";
    scalar sample = 1.0f;
    // Every block form, the output getters included, throws the same refusal.
    const std::function<void()> blockForms[] = {
        [&] { element->process(&sample, &sample, 1); },
        [&] { element->process(&sample, 1); },
        [&] { element->process(std::vector<const scalar*>{&sample}, std::vector<scalar*>{&sample}, 1); },
        [&] { element->process(std::vector<const scalar*>{&sample}, 1); },
        [&] { element->getOutput(0); },
        [&] { element->getOutputs(); },
    };
    for (const auto& action : blockForms)
        EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(action, refused));
    // Setting a block size, even 0, does not throw.
    EXPECT_NO_THROW(element->setMaxBlockSize(0));
    // The scalar process call returns 0 here instead of running a trial.
    EXPECT_EQ(element->process(4.0f), 0.0f);
    EXPECT_EQ(step(1.0f), 0.5f); // the per-sample call changed nothing
    EXPECT_THROW(element->iterate(std::make_shared<std::vector<scalar>>(), 0, 0), std::out_of_range);
    // A scalar change is refused even for the Relaxation property, which setRelaxation changes
    // directly.
    EXPECT_EQ(messageOf([&] { element->propertyChanged("Relaxation", 0.1f); }),
              "propertyChanged(scalar) is not supported. Filter: r");
    EXPECT_EQ(element->getMeta()->getInputIndex("in"), 0);
    // All instances share one meta object, so a fresh element returns the same pointer.
    EXPECT_EQ(element->getMeta(), Relaxation().getMeta());
}

} // namespace
