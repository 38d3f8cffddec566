// Every built-in element in steady state, run the way a graph runs it (one
// block call into its own outputs, a control change between blocks; an
// element that only iterates, tried and committed sample by sample): no
// block allocates, frees, throws or waits. Every type of the shared table of
// examples (ElementExamples.cpp) runs.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ElementMeta.h"
#include "engine/core/Filter.h"
#include "engine/elements/BuiltInElementTypes.h"
#include "tests/engine/elements/ElementExamples.h"
#include "tests/engine/elements/ElementTestSupport.h"
#include "tests/support/RealTimeGuard.h"

namespace {

TEST(RealTimeBlocks, EveryBuiltInElementRunsItsSteadyStateBlocksInRealTime) {
    constexpr uint64_t block = 64;
    std::vector<qel::scalar> signal(block);
    for (uint64_t i = 0; i < block; ++i) signal[i] = static_cast<qel::scalar>(std::sin(0.1 * static_cast<double>(i)));

    for (const elemtest::ElementExample& c : elemtest::elementExamples()) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<qel::Filter> element(qel::builtInElementCreators().at(c.type)());
        element->init("e", c.propertyMap(), elemtest::context());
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
                if (*c.changed != '\0') element->propertyChanged(c.changed, c.changedValue);
                element->process(inputs, block);
            })) << "block " << k;
        }
        EXPECT_TRUE(std::isfinite(element->getOutputs().at(0)[0]));
    }
}

} // namespace
