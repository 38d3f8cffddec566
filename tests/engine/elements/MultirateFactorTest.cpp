/*
 * Checks, for each of the four interpolator and decimator types, that a run-time Factor change
 * sets the owning graph's multiplier and asks the driver for a rate update, and that a refused
 * factor leaves the multiplier as it was. A second test checks that the creator registry gives a
 * new object of the named class on each call. The element is given only the context, so the graph
 * and the driver it must reach are the ones wired to that context before it is created.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "MultirateTestSupport.h"
#include "engine/core/DSPContext.h"
#include "engine/core/DSPGraph.h"
#include "engine/core/Driver.h"
#include "engine/core/Filter.h"
#include "engine/elements/BuiltInElementTypes.h"

namespace {

using namespace multiratetest;

struct FactorCase {
    const char* type;
    double multiplierForFactor2;  // the factor for an interpolator, its inverse for a decimator
};

class MultirateFactor : public ::testing::TestWithParam<FactorCase> {};

// A run-time "Factor" reaches the element's graph as its multiplier and asks
// the driver to recompute the rates before the next block.
TEST_P(MultirateFactor, SetsTheGraphMultiplierAndRequestsARateUpdate) {
    const FactorCase& c = GetParam();
    auto graph = std::make_shared<qel::DSPGraph>();
    auto context = std::make_shared<qel::DSPContext>();
    graph->setContext(context);
    context->setGraph(graph.get());
    qel::Driver driver;
    context->setDriver(&driver);

    // at() throws std::out_of_range for a type name that is not registered, so a misspelt case
    // fails here rather than calling an empty creator.
    qel::Filter* element = qel::builtInElementCreators().at(c.type)();
    // Order 44 means 45 taps, which is why B holds 45 zeros. The same property map is used for
    // every one of the four types.
    element->init("e",
                  {{"Order", "44"},
                   {"Factor", "4"},
                   {"B", joined(std::vector<float>(45, 0.0f))},
                   {"RelativeCornerFrequency", "0.485"},
                   {"Attenuation", "48"}},
                  context);
    context->addElement(element);
    // Reading the description leaves the multiplier to the description.
    EXPECT_EQ(graph->getMultiplier(), 1.0);

    // The factor moves from the initial 4 to 2. The expected multiplier is then 2 for an
    // interpolator and 1/2 = 0.5 for a decimator.
    element->propertyChanged("Factor", 2.0f);
    EXPECT_DOUBLE_EQ(graph->getMultiplier(), c.multiplierForFactor2);
    EXPECT_TRUE(driver.requestRateUpdate()) << "the element did not request a rate update";

    // A refused factor changes neither.
    EXPECT_THROW(element->propertyChanged("Factor", 0.0f), qel::QELException);
    EXPECT_DOUBLE_EQ(graph->getMultiplier(), c.multiplierForFactor2);
}

INSTANTIATE_TEST_SUITE_P(Types, MultirateFactor,
                         ::testing::Values(FactorCase{"PolyphaseFirInterpolator", 2.0},
                                           FactorCase{"WindowedSincInterpolator", 2.0},
                                           FactorCase{"PolyphaseFirDecimator", 0.5},
                                           FactorCase{"WindowedSincDecimator", 0.5}),
                         [](const auto& info) { return std::string(info.param.type); });

// Two calls must give distinct objects. The unique_ptrs delete both at the end of each iteration.
TEST(MultirateFactor, EachTypeNameCreatesItsOwnClass) {
    for (const char* type : {"Fir2", "PolyphaseFirInterpolator", "PolyphaseFirDecimator", "WindowedSincInterpolator",
                             "WindowedSincDecimator"}) {
        std::unique_ptr<qel::Filter> a(qel::builtInElementCreators().at(type)());
        std::unique_ptr<qel::Filter> b(qel::builtInElementCreators().at(type)());
        EXPECT_NE(a.get(), b.get());
        // typeid(...).name() is implementation-defined (often mangled), so the check only looks
        // for the type name as a substring.
        EXPECT_NE(std::string(typeid(*a).name()).find(type), std::string::npos) << type;
    }
}

} // namespace
