// Every built-in element in steady state, run the way a graph runs it (one
// block call into its own outputs, a control change between blocks): no
// block allocates, frees, throws or waits. A new element type adds a row.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ElementMeta.h"
#include "engine/core/Filter.h"
#include "engine/elements/BuiltInElementTypes.h"
#include "tests/engine/elements/ElementTestSupport.h"
#include "tests/support/RealTimeGuard.h"

namespace {

struct SteadyCase {
    const char* type;
    qel::PropertyMap properties;
    // A scalar change the driver hands on between blocks; empty: none.
    const char* changed = "";
    qel::scalar value = 0.0f;
};

const SteadyCase cases[] = {
    {"Gain", {{"Gain", "0.5"}}, "Gain", 0.25f},
    {"BiQuad", {{"A", "-0.5|0.1"}, {"B", "0.3|0.2|0.1"}}},
    {"FirstOrderIIR", {{"A", "-0.9"}, {"B", "1|-1"}}},
    {"ThirdOrderIIR", {{"A", "-0.5|0.1|0"}, {"B", "0.25|0.25|0.25|0.25"}}},
    {"Iir", {{"Order", "2"}, {"A", "0.1|0.2"}, {"B", "1|0|0"}}},
    {"DelayLine", {{"Taps", "3|30"}}},
    {"LookupTableFilter", {{"VinMin", "-1"}, {"VinMax", "1"}, {"DeltaV", "0.5"}, {"Vout", "10|20|20|40|50"}}},
    {"Mixer", {{"Faders", "0.1|0.2|0.3"}}, "1", 0.7f},
    {"Switch", {{"NumberOfInputs", "3"}}, "Position", 2.0f},
    {"Fir2", {{"Order", "3"}, {"B", "0.1|0.2|0.3|0.4"}}},
    {"PolyphaseFirInterpolator", {{"Order", "7"}, {"Factor", "2"}, {"B", "1|2|3|4|4|3|2|1"}}, "Off", 0.0f},
    {"PolyphaseFirDecimator", {{"Order", "7"}, {"Factor", "2"}, {"B", "1|2|3|4|4|3|2|1"}}, "Off", 0.0f},
    {"WindowedSincInterpolator",
     {{"Order", "31"}, {"Factor", "2"}, {"RelativeCornerFrequency", "0.45"}, {"Attenuation", "80"}}},
    {"WindowedSincDecimator",
     {{"Order", "31"}, {"Factor", "2"}, {"RelativeCornerFrequency", "0.45"}, {"Attenuation", "80"}}},
    {"IirInterpolator",
     {{"RelativeCornerFrequency", "0.4"}, {"Factor", "4"}, {"Order", "2"}, {"Type", "Butterworth"}}, "Off", 0.0f},
    {"IirDecimator", {{"RelativeCornerFrequency", "0.4"}, {"Factor", "4"}, {"Order", "3"}, {"Type", "Bessel"}}, "Off",
     0.0f},
};

TEST(RealTimeBlocks, EveryBuiltInElementRunsItsSteadyStateBlocksInRealTime) {
    constexpr uint64_t block = 64;
    std::vector<qel::scalar> signal(block);
    for (uint64_t i = 0; i < block; ++i) signal[i] = static_cast<qel::scalar>(std::sin(0.1 * static_cast<double>(i)));

    for (const SteadyCase& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<qel::Filter> element(qel::builtInElementCreators().at(c.type)());
        element->init("e", c.properties, elemtest::context());
        element->setMaxBlockSize(static_cast<int64_t>(block));
        element->samplingRateChanged(48000.0f);
        const std::vector<const qel::scalar*> inputs(static_cast<size_t>(element->getMeta()->getNumberOfInputs()),
                                                     signal.data());
        element->process(inputs, block); // the first block may still settle buffers

        for (int k = 0; k < 8; ++k) {
            EXPECT_TRUE(runsInRealTime([&] {
                if (*c.changed != '\0') element->propertyChanged(c.changed, c.value);
                element->process(inputs, block);
            })) << "block " << k;
        }
        EXPECT_TRUE(std::isfinite(element->getOutputs().at(0)[0]));
    }
}

// Every type the registry knows has a row above.
TEST(RealTimeBlocks, EveryBuiltInTypeHasARow) {
    for (const auto& [type, create] : qel::builtInElementCreators()) {
        bool found = false;
        for (const SteadyCase& c : cases) found = found || type == c.type;
        EXPECT_TRUE(found) << type;
    }
}

} // namespace
