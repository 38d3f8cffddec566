// The four-lane FIR element: its rounding against a scalar reference, its
// history across blocks, its per-sample and iteration forms and its messages.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "MultirateTestSupport.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/Fir.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using namespace multiratetest;
using enginetest::messageOf;
using qel::Fir;

constexpr int64_t maxBlock = 64;

// Properties are left empty and the taps are set through setCoefficients, so every test built here
// goes through the same coefficient path before the history is sized by setMaxBlockSize.
std::unique_ptr<Fir> makeFir(const std::vector<float>& c, std::shared_ptr<qel::DSPContext>& context) {
    auto fir = makeElement<Fir>({}, context, "fir");
    fir->setCoefficients(c.data(), c.size());
    fir->setMaxBlockSize(maxBlock);
    return fir;
}

// Bit for bit: the float vectors must hold the same values.
::testing::AssertionResult sameBits(const std::vector<float>& got, const std::vector<float>& want) {
    // The length check comes first, so the loop below never indexes want past its end.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " samples instead of " << want.size();
    // The comparison uses ==, so 0.0 and -0.0 count as equal and any NaN fails the check.
    for (size_t i = 0; i < got.size(); ++i)
        if (!(got[i] == want[i]))
            return ::testing::AssertionFailure() << "sample " << i << ": " << got[i] << " instead of " << want[i];
    return ::testing::AssertionSuccess();
}

// One parameter set: the tap count and the block lengths handed to runBlocks for the 900-sample
// input.
struct RoundingCase {
    size_t taps;
    std::vector<size_t> blocks;
};

// Lets gtest print a failing case readably, for example "3 taps, blocks 5 13 1".
void PrintTo(const RoundingCase& c, std::ostream* os) {
    *os << c.taps << " taps, blocks";
    for (size_t b : c.blocks) *os << " " << b;
}

class FirRounding : public ::testing::TestWithParam<RoundingCase> {};

// The history holds 64 + 256 samples: 64 and 32 divide it, 7, 5 and 13 do not.
TEST_P(FirRounding, MatchesTheFourLaneReferenceBitForBit) {
    const RoundingCase& c = GetParam();
    std::shared_ptr<qel::DSPContext> context;
    // The seed 11 + taps gives each tap count its own coefficients, while every case filters the
    // same input from seed 5.
    const std::vector<float> taps = noise(c.taps, 11 + static_cast<unsigned>(c.taps));
    auto fir = makeFir(taps, context);
    const std::vector<float> x = noise(900, 5);
    EXPECT_TRUE(sameBits(runBlocks(*fir, x, c.blocks), fourLaneFir(taps, x)));
}

// Tap counts 1, 3, 4 and 5 sit below, on and above one four-lane group, and 255 and 256 reach the
// largest count the Messages test accepts; odd block lengths such as 5, 13 and 1 split the input
// across block edges.
INSTANTIATE_TEST_SUITE_P(TapsAndBlocks, FirRounding,
                         ::testing::Values(RoundingCase{1, {64}}, RoundingCase{1, {7}}, RoundingCase{3, {64}},
                                           RoundingCase{3, {5, 13, 1}}, RoundingCase{4, {32}}, RoundingCase{4, {7}},
                                           RoundingCase{5, {64}}, RoundingCase{5, {1, 64, 13}}, RoundingCase{255, {64}},
                                           RoundingCase{255, {7, 32, 1}}, RoundingCase{256, {32, 64}},
                                           RoundingCase{256, {13}}),
                         [](const auto& info) {
                             // Builds test names such as "3Taps_5_13_1" for RoundingCase{3, {5,
                             // 13, 1}}.
                             std::string label = std::to_string(info.param.taps) + "Taps";
                             for (size_t b : info.param.blocks) label += "_" + std::to_string(b);
                             return label;
                         });

TEST(Fir, InPlacePerSampleAndBlockFormsAgree) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> taps = noise(37, 2);
    const std::vector<float> x = noise(200, 3);
    const std::vector<float> reference = fourLaneFir(taps, x);

    auto inPlace = makeFir(taps, context);
    std::vector<float> buffer = x;
    // Input and output are the same pointer, so the element must read each input sample before it
    // overwrites that position.
    for (size_t at = 0; at < buffer.size(); at += 50) inPlace->process(buffer.data() + at, buffer.data() + at, 50);
    EXPECT_TRUE(sameBits(buffer, reference));

    auto perSample = makeFir(taps, context);
    std::vector<float> y;
    // The per-sample form returns one output for each call, so its history has to carry across 200
    // single calls.
    for (float sample : x) y.push_back(perSample->process(sample));
    EXPECT_TRUE(sameBits(y, reference));

    // The own-buffer and buffer-list forms write the element's output buffer.
    auto own = makeFir(taps, context);
    std::vector<float> ownOut;
    for (size_t at = 0; at < x.size(); at += 40) {
        std::vector<float> block(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at) + 40);
        // Blocks start at 0, 40, 80, 120 and 160. At 0, 80 and 160 the single-pointer form returns
        // the output directly. At 40 and 120 the comma operator runs the buffer-list form and then
        // reads getOutputs()[0].
        const float* out = at % 80 == 0
                               ? own->process(block.data(), 40)
                               : (own->process(std::vector<const float*>{block.data()}, 40), own->getOutputs()[0]);
        // The 40 samples are copied out at once, because the next call writes the same output
        // buffer.
        ownOut.insert(ownOut.end(), out, out + 40);
    }
    EXPECT_TRUE(sameBits(ownOut, reference));
}

TEST(Fir, IterationTrialsReplaceTheSameSample) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> taps = noise(9, 6);
    const std::vector<float> x = noise(40, 7);
    auto fir = makeFir(taps, context);
    for (int32_t s = 0; s < 40; ++s) {
        // The first two trials at position s feed 100 and -3, and the third feeds the real sample.
        // The output still matches a reference that saw only x, so only the trial before
        // endIteration enters the history.
        fir->iterate(values({100.0f}), static_cast<uint64_t>(s), 0);
        fir->iterate(values({-3.0f}), static_cast<uint64_t>(s), 1);
        fir->iterate(values({x[static_cast<size_t>(s)]}), static_cast<uint64_t>(s), 2);
        fir->endIteration(s);
    }
    const std::vector<float> reference = fourLaneFir(taps, x);
    // Forty committed samples fit in the output buffer because maxBlock is 64.
    EXPECT_TRUE(sameBits(std::vector<float>(fir->getOutput(0), fir->getOutput(0) + 40), reference));
    EXPECT_EQ(fir->getLastIterationResults()[0], reference[39]);
    // An empty trial vector has no first value and is rejected with std::out_of_range.
    EXPECT_THROW(fir->iterate(std::make_shared<std::vector<float>>(), 0, 0), std::out_of_range);
}

TEST(Fir, ResetEqualsAFreshElement) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> taps = noise(70, 8);
    auto used = makeFir(taps, context);
    // The 300 samples fill the history of all 70 taps, so reset has real state to clear.
    runBlocks(*used, noise(300, 9), {64});
    used->reset();
    auto fresh = makeFir(taps, context);
    const std::vector<float> x = noise(150, 10);
    EXPECT_TRUE(sameBits(runBlocks(*used, x, {64, 3}), runBlocks(*fresh, x, {64, 3})));
}

TEST(Fir, SmallTapSetsWorkedByHand) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> x = {1.0f, -2.0f, 3.5f, 0.25f, 8.0f};

    auto identity = makeElement<Fir>({{"Coefficients", "1"}}, context);
    identity->setMaxBlockSize(8);
    EXPECT_EQ(runBlocks(*identity, x, {2}), x);

    // "0|1" puts a zero first tap before a unit tap, which gives a one-sample delay: the output
    // starts with 0 and then repeats the input shifted by one.
    auto delay = makeElement<Fir>({{"Coefficients", "0|1"}}, context);
    delay->setMaxBlockSize(8);
    EXPECT_EQ(runBlocks(*delay, x, {2}), (std::vector<float>{0.0f, 1.0f, -2.0f, 3.5f, 0.25f}));

    // Five taps: two groups, three zero pads.
    auto average = makeElement<Fir>({{"Coefficients", "0.5|0.5|0.5|0.5|0.5"}}, context);
    average->setMaxBlockSize(8);
    std::vector<float> impulse(9, 0.0f);
    impulse[0] = 1.0f;
    // An impulse returns the taps themselves. Blocks of 3 split the five 0.5 values across two
    // blocks, and the remaining outputs are 0.
    EXPECT_EQ(runBlocks(*average, impulse, {3}),
              (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}));
    // The count reports the five real taps, not the eight lanes the two groups hold.
    EXPECT_EQ(average->getTapCount(), 5u);
    // Five taps need ceil(5 / 4) = 2 groups. Tap 5 fills lane 0 of group 1, and lanes 1 to 3 of
    // that group are zero pads.
    ASSERT_EQ(average->getCoefficientGroups().size(), 2u);
    EXPECT_EQ(average->getCoefficientGroups()[1].lane[1], 0.0f);
    // The groups must start on a 16-byte boundary, the width of four floats.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(average->getCoefficientGroups().data()) % 16, 0u);
}

// Between blocks the taps may change. The carried samples stay the newest
// inputs, whatever the new tap count; samples the old taps did not need are 0.
TEST(Fir, NewCoefficientsApplyFromTheNextSample) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> x = noise(128, 12);
    const std::vector<float> first = noise(9, 13), same = noise(9, 14), fewer = noise(5, 15), more = noise(23, 16);
    struct Case {
        const char* label;
        const std::vector<float>& before;
        const std::vector<float>& after;
    } cases[] = {{"same count", first, same}, {"fewer taps", first, fewer}, {"more taps", first, more}};
    for (const Case& c : cases) {
        auto fir = makeFir(c.before, context);
        // Exactly one full block runs under the old taps before the change.
        std::vector<float> y = runBlocks(*fir, std::vector<float>(x.begin(), x.begin() + 64), {64});
        fir->propertyChanged("Coefficients", values(c.after));
        const std::vector<float> rest = runBlocks(*fir, std::vector<float>(x.begin() + 64, x.end()), {64});
        // The reference sees only the samples the old taps carried.
        std::vector<float> seen = x;
        // Nine old taps carry the last 8 inputs (56 to 63). The loop runs while t + 8 < 64, so
        // inputs 0 to 55 are zeroed, and the new taps see zeros wherever they reach further back.
        for (size_t t = 0; t + c.before.size() - 1 < 64; ++t) seen[t] = 0.0f;
        // Only outputs from sample 64 onward are compared, since the first block used the old
        // taps.
        const std::vector<float> reference = fourLaneFir(c.after, seen);
        EXPECT_TRUE(sameBits(rest, std::vector<float>(reference.begin() + 64, reference.end()))) << c.label;
    }
}

// The storage for 256 taps is made at init: no later tap set allocates, and
// neither do the blocks, single samples and trials between them.
TEST(Fir, CoefficientChangesAndProcessingRunInRealTime) {
    std::shared_ptr<qel::DSPContext> context;
    // The element starts with a single tap, so the first 256-tap set inside the guard must fit the
    // storage made at init.
    auto fir = makeFir({1.0f}, context);
    std::vector<std::shared_ptr<std::vector<float>>> tapSets;
    // The tap sets are built before the guarded lambda, so creating them does not count against
    // it. The counts go up, down and back to the maximum.
    for (size_t count : {256u, 1u, 200u, 17u, 256u})
        tapSets.push_back(values(noise(count, static_cast<unsigned>(count))));
    const std::vector<float> x = noise(maxBlock, 3);
    std::vector<float> y(maxBlock);
    const auto trial = values({0.5f});
    // Each round changes the taps and then runs a block, a single sample and one committed trial
    // under runsInRealTime.
    EXPECT_TRUE(runsInRealTime([&] {
        for (const auto& taps : tapSets) {
            fir->propertyChanged("Coefficients", taps);
            fir->process(x.data(), y.data(), maxBlock);
            fir->process(0.25f);
            fir->iterate(trial, 0, 0);
            fir->endIteration(0);
        }
    }));
    // The last set applied has 256 taps.
    EXPECT_EQ(fir->getTapCount(), 256u);
}

TEST(Fir, WithoutCoefficientsTheOutputIsSilence) {
    std::shared_ptr<qel::DSPContext> context;
    auto fir = makeElement<Fir>({}, context);
    fir->setMaxBlockSize(8);
    const std::vector<float> x = noise(8, 1);
    // The output is prefilled with 1.0, so the zeros that follow must have been written by
    // process.
    std::vector<float> out(8, 1.0f);
    fir->process(x.data(), out.data(), 8);
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    EXPECT_EQ(fir->process(2.0f), 0.0f);
    EXPECT_EQ(*fir->iterate(values({2.0f}), 0, 0), 0.0f);
    // This element is initialised with a name alone and has no taps. A block must still process
    // without throwing; messageOf reports "<no exception>" when nothing is thrown.
    qel::Fir bare;
    bare.init("bare", context);
    bare.setMaxBlockSize(4);
    EXPECT_EQ(bare.getTapCount(), 0u);
    EXPECT_EQ(messageOf([&] { bare.process(x.data(), out.data(), 4); }), "<no exception>");
}

TEST(Fir, BufferSizing) {
    std::shared_ptr<qel::DSPContext> context;
    // The taps {0, 1} make a one-sample delay, so each output exposes the previous input.
    auto fir = makeFir({0.0f, 1.0f}, context);
    const float first[] = {1, 2, 3, 4};
    float out[8] = {};
    fir->process(first, out, 4);
    fir->setMaxBlockSize(32); // no change
    // A smaller size request keeps the history, so the first output is the 4 from the previous
    // block.
    fir->process(first, out, 1);
    EXPECT_EQ(out[0], 4.0f);
    // Growing clears the history.
    fir->setMaxBlockSize(maxBlock * 2);
    // Once the history is cleared, the delayed sample is 0 instead of 4.
    fir->process(first, out, 1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(fir->getMaxBlockSize(), maxBlock * 2);
}

TEST(Fir, Messages) {
    std::shared_ptr<qel::DSPContext> context;
    auto fir = makeFir({0.5f, 0.25f}, context);
    // These 257 taps are one more than the accepted maximum; the message reports order as taps
    // minus one, 256.
    const std::vector<float> big(257, 0.1f);
    std::vector<float> longBlock(maxBlock + 1, 1.0f);
    struct Case {
        const char* label;
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {"257 taps", [&] { fir->setCoefficients(big.data(), 257); }, "Maximum filter order is 255. You requested: 256"},
        {"empty", [&] { fir->setCoefficients(big.data(), 0); }, "Fir: b cannot be null"},
        {"null", [&] { fir->setCoefficients(nullptr, 3); }, "Fir: b cannot be null"},
        {"empty text",
         [&] {
             makeElement<Fir>({{"Coefficients", ""}}, context);
         },
         "Fir: b cannot be null"},
        {"other vector", [&] { fir->propertyChanged("B", values({1.0f})); }, "Fir: Invalid property name B"},
        {"scalar", [&] { fir->propertyChanged("Coefficients", 1.0f); },
         "propertyChanged(scalar) is not supported. Filter: fir"},
        {"map", [&] { fir->propertiesChanged({}); }, "propertiesChanged is not supported. Element: fir"},
        {"block size", [&] { fir->setMaxBlockSize(0); }, "Fir: Invalid maxBlockSize0"},
        {"output", [&] { fir->getOutput(1); }, "Fir: Invalid output index: 1"},
        {"long block", [&] { fir->process(longBlock.data(), longBlock.data(), longBlock.size()); },
         "Fir: Block of 65 samples exceeds maxBlockSize 64"},
    };
    // Each action's exception text is compared with the expected message, and the case label names
    // the action that failed.
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.action), c.message) << c.label;
    // A refused call changes nothing.
    EXPECT_EQ(fir->getTapCount(), 2u);
    // The oversized block is refused before any sample of longBlock is overwritten.
    EXPECT_EQ(longBlock[0], 1.0f);
    // Exactly 256 taps are accepted, the boundary just below the refused 257.
    EXPECT_EQ(messageOf([&] { fir->setCoefficients(big.data(), 256); }), "<no exception>");
    EXPECT_EQ(fir->getMeta()->getInputIndex("in"), 0);
    EXPECT_EQ(fir->getMeta()->getOutputIndex("out"), 0);
    // Metadata from a new default element is the same object, so the meta is shared by every Fir.
    EXPECT_EQ(fir->getMeta(), Fir().getMeta());
    // Before any block size there is no history to write into.
    qel::Fir unprepared;
    // Coefficients are set, but setMaxBlockSize is never called, so the maximum stays 0 and both
    // forms refuse even one sample.
    unprepared.init("u", {{"Coefficients", "1"}}, context);
    float sample = 1.0f;
    EXPECT_EQ(messageOf([&] { unprepared.process(&sample, &sample, 1); }),
              "Fir: Block of 1 samples exceeds maxBlockSize 0");
    EXPECT_EQ(messageOf([&] { unprepared.process(1.0f); }), "Fir: Block of 1 samples exceeds maxBlockSize 0");
}

} // namespace
