// The block runner's engine inputs: the scan for samples that are not
// finite, at every position of blocks round the vector widths and on every
// instruction-set level.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugin/processor/BlockRunner.h"
#include "platform/vst3host/HostProcessData.h"
#include "tests/engine/elements/ElementTestSupport.h"

namespace {

using Steinberg::Vst::HostProcessData;
using Steinberg::Vst::ProcessData;

// A clean block goes on as the host's own channels; an infinity or a NaN
// anywhere in one channel makes that channel a copy with the sample at 0,
// the rest of it and the other channel untouched.
TEST(BlockRunnerInputs, FindsASampleThatIsNotFiniteAnywhereOnEveryInstructionSet) {
    constexpr int32_t largest = 40;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (auto level : elemtest::levelsHere()) {
        const elemtest::LevelScope scope(level);
        for (int32_t n : {1, 15, 16, 17, largest}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << n << " samples");
            BlockRunner runner;
            runner.prepare(largest, 4, 0, 48000.0);
            HostProcessData block;
            block.prepare(2, 2, largest);
            const ProcessData& data = block.setNumSamples(n);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t k = 0; k < n; ++k) block.input(c)[k] = 0.25f * static_cast<float>(k + 1);
            BlockRunner::InputList inputs(2, nullptr);
            runner.fillInputs(data, inputs);
            EXPECT_EQ(inputs[0], block.input(0));
            EXPECT_EQ(inputs[1], block.input(1));
            for (int32_t at = 0; at < n; ++at) {
                for (float value : bad) {
                    block.input(1)[at] = value;
                    runner.fillInputs(data, inputs);
                    EXPECT_EQ(inputs[0], block.input(0)) << at;
                    ASSERT_NE(inputs[1], block.input(1)) << at;
                    for (int32_t k = 0; k < n; ++k)
                        EXPECT_EQ(inputs[1][k], k == at ? 0.0f : 0.25f * static_cast<float>(k + 1)) << at << " " << k;
                }
                block.input(1)[at] = 0.25f * static_cast<float>(at + 1);
            }
        }
    }
}

} // namespace
