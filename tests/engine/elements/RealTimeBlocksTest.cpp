// Every built-in element in steady state, run the way a graph runs it (one
// block call into its own outputs, a control change between blocks; an
// element that only iterates, tried and committed sample by sample): no
// block allocates, frees, throws or waits. A new element type adds a row.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ElementMeta.h"
#include "engine/core/Filter.h"
#include "engine/elements/BuiltInElementTypes.h"
#include "engine/elements/WaveConvolver.h"
#include "tests/engine/elements/ElementTestSupport.h"
#include "tests/support/RealTimeGuard.h"

namespace {

struct SteadyCase {
    const char* type;
    qel::PropertyMap properties;
    // A scalar change the driver hands on between blocks; empty: none.
    const char* changed = "";
    qel::scalar value = 0.0f;
    // Runs only under the Iterative method.
    bool iterated = false;
    // Run after init, before the block size and rate are set; null: nothing.
    void (*prepare)(qel::Filter&) = nullptr;
};

std::shared_ptr<std::vector<qel::scalar>> decaying(size_t n) {
    auto h = std::make_shared<std::vector<qel::scalar>>(n);
    for (size_t i = 0; i < n; ++i) (*h)[i] = std::exp(-0.02f * static_cast<float>(i)) * (i % 2 == 0 ? 1.0f : -0.5f);
    return h;
}

void installResponse(qel::Filter& convolver) { convolver.propertyChanged("ImpulseResponse", decaying(300)); }

// Recorded at another rate, so the load resamples it.
void addRoomResponse(qel::Filter& element) {
    dynamic_cast<qel::WaveConvolver&>(element).addImpulseResponse("room", 44100.0f, decaying(300));
}

const SteadyCase steadyCases[] = {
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
    {"Fir", {{"Coefficients", "0.1|0.2|0.3|0.4|0.5"}}},
    {"PolyphaseDownsampler", {{"Factor", "2"}, {"Coefficients", "0.5|0.5|0.25"}}},
    {"PolyphaseUpsampler", {{"Factor", "2"}, {"Coefficients", "1|1|0.5"}}},
    {"ResamplingUpsampler",
     {{"RelativeCornerFrequency", "0.45"}, {"Factor", "2"}, {"Order", "31"}, {"Attenuation", "60"}}},
    {"ResamplingDecimator",
     {{"AbsoluteCornerFrequency", "20000"}, {"Factor", "2"}, {"Order", "31"}, {"Attenuation", "60"}}},
    {"DifferentialFilter", {{"Gain", "2"}, {"ConstantValueNode", "minus"}, {"ConstantValue", "0.5"}}, "Gain", 0.5f},
    {"Relaxation", {{"Relaxation", "0.5"}}, "", 0.0f, true},
    {"Convolver", {{"MaxIRSize", "1000"}}, "", 0.0f, false, installResponse},
    {"WaveConvolver", {{"ImpulseResponses", "room"}, {"Location", "Memory"}, {"MaxIRSize", "1000"}}, "", 0.0f, false,
     addRoomResponse},
};

TEST(RealTimeBlocks, EveryBuiltInElementRunsItsSteadyStateBlocksInRealTime) {
    constexpr uint64_t block = 64;
    std::vector<qel::scalar> signal(block);
    for (uint64_t i = 0; i < block; ++i) signal[i] = static_cast<qel::scalar>(std::sin(0.1 * static_cast<double>(i)));

    for (const SteadyCase& c : steadyCases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<qel::Filter> element(qel::builtInElementCreators().at(c.type)());
        element->init("e", c.properties, elemtest::context());
        if (c.prepare != nullptr) c.prepare(*element);
        element->setMaxBlockSize(static_cast<int64_t>(block));
        element->samplingRateChanged(48000.0f);
        if (c.iterated) {
            const auto trial = std::make_shared<std::vector<qel::scalar>>(1, 0.0f);
            for (int k = 0; k < 8; ++k) {
                EXPECT_TRUE(runsInRealTime([&] {
                    for (uint64_t i = 0; i < block; ++i) {
                        (*trial)[0] = signal[i];
                        for (int32_t iteration = 0; iteration < 3; ++iteration) element->iterate(trial, i, iteration);
                        element->endIteration(static_cast<int32_t>(i));
                    }
                })) << "block " << k;
            }
            EXPECT_TRUE(std::isfinite(element->getLastIterationResults().at(0)));
            continue;
        }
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
        for (const SteadyCase& c : steadyCases) found = found || type == c.type;
        EXPECT_TRUE(found) << type;
    }
}

} // namespace
