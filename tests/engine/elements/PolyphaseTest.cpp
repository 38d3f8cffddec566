// The polyphase downsampler and upsampler built on the FIR element: outputs
// worked by hand, the phase layout, the four-lane rounding and the messages.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MultirateTestSupport.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/PolyphaseDownsampler.h"
#include "engine/elements/PolyphaseUpsampler.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using namespace multiratetest;
using enginetest::messageOf;
using qel::PolyphaseDownsampler;
using qel::PolyphaseUpsampler;

// Builds an element named "p" with Factor from text. Coefficients is set only when the text is
// non-empty, so "" gives an element with no taps. The block size defaults to 16 inputs.
template <typename T>
std::unique_ptr<T> make(const std::string& factor, const std::string& coefficients,
                        std::shared_ptr<qel::DSPContext>& context, int64_t maxBlock = 16) {
    qel::PropertyMap properties{{"Factor", factor}};
    if (!coefficients.empty()) properties["Coefficients"] = coefficients;
    auto element = makeElement<T>(properties, context, "p");
    element->setMaxBlockSize(maxBlock);
    return element;
}

// Runs blocks of the given lengths one after the other; each block of n inputs
// gives ceil(n / factor) outputs.
std::vector<float> decimate(PolyphaseDownsampler& d, const std::vector<float>& x, const std::vector<size_t>& blocks) {
    // Outputs of all blocks, concatenated in order.
    std::vector<float> y;
    size_t at = 0;
    for (size_t n : blocks) {
        // ceil(n / factor) slots, for example 5 inputs at factor 2 give 3. They are filled with
        // NaN so that an unwritten slot fails the equality check, since NaN never compares equal.
        std::vector<float> out((n + d.getFactor() - 1) / d.getFactor(), std::nanf(""));
        d.process(x.data() + at, out.data(), n);
        y.insert(y.end(), out.begin(), out.end());
        at += n;
    }
    return y;
}

// Taps of 1 show which inputs are kept. Longer taps show the history carried from block to block.
TEST(PolyphaseDownsampler, KeepsEveryFactorthOutputOfEachBlock) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

    auto plain = make<PolyphaseDownsampler>("2", "1", context);
    EXPECT_EQ(decimate(*plain, x, {6}), (std::vector<float>{1, 3, 5}));
    // Five samples give three outputs, and the next block starts again at its own first sample.
    auto odd = make<PolyphaseDownsampler>("2", "1", context);
    // The first block keeps positions 0, 2 and 4 (1, 3, 5). The second block starts at x[5] = 6
    // and keeps its positions 0 and 2 (6, 8).
    EXPECT_EQ(decimate(*odd, x, {5, 4}), (std::vector<float>{1, 3, 5, 6, 8}));

    // Asymmetric taps: y[j] = x[2j] + 2·x[2j − 1] + 3·x[2j − 2], the history carried over.
    auto ramp = make<PolyphaseDownsampler>("2", "1|2|3", context);
    // The fourth output, 7 + 12 + 15, is the first of the second block. It uses x[5] and x[4] from
    // the previous block's history.
    EXPECT_EQ(decimate(*ramp, x, {6, 4}), (std::vector<float>{1, 3 + 4 + 3, 5 + 8 + 9, 7 + 12 + 15, 9 + 16 + 21}));

    // A block length that is not a multiple of the factor: 4 samples, factor 3,
    // outputs at positions 0 and 3; the next block of 2 restarts at its position 0.
    auto three = make<PolyphaseDownsampler>("3", "1|2", context);
    EXPECT_EQ(decimate(*three, x, {4, 2}), (std::vector<float>{1, 4 + 2 * 3, 5 + 2 * 4}));

    auto average = make<PolyphaseDownsampler>("2", "0.5|0.5", context);
    // The first output is 0.5 because the history starts at zero, so only half of the average is
    // present.
    EXPECT_EQ(decimate(*average, std::vector<float>(8, 1.0f), {8}), (std::vector<float>{0.5f, 1, 1, 1}));
}

// 255 taps at factor 4, ten blocks of 64. The kept outputs must equal every fourth output of the
// full-rate four-lane reference exactly, not just within a tolerance.
TEST(PolyphaseDownsampler, KeptOutputsAreTheFirsFourLaneOutputs) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> taps = noise(255, 3);
    auto d = make<PolyphaseDownsampler>("4", joined(taps), context, 64);
    // joined writes six decimals: the element holds those values.
    std::vector<float> held;
    // Taps are read back from the four-lane groups, so the reference uses the values the element
    // actually holds.
    for (const auto& group : d->getCoefficientGroups()) held.insert(held.end(), group.lane, group.lane + 4);
    // Drops the zero padding that rounds 255 taps up to full groups of four.
    held.resize(255);
    const std::vector<float> x = noise(640, 4);
    const std::vector<float> full = fourLaneFir(held, x);
    std::vector<float> kept;
    // Each block of 64 is a multiple of 4, so keeping full[0], full[4], ... matches position 0 of
    // every block.
    for (size_t t = 0; t < x.size(); t += 4) kept.push_back(full[t]);
    EXPECT_EQ(decimate(*d, x, std::vector<size_t>(10, 64)), kept);
}

TEST(PolyphaseUpsampler, ZeroStuffsAndFilters) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> x = {1, 2, 3};

    // Taps 1|1 at factor 2 give each input on both phases, and blocks of 2 over 3 inputs still
    // give 6 outputs.
    auto hold = make<PolyphaseUpsampler>("2", "1|1", context);
    EXPECT_EQ(runBlocks(*hold, x, {2}, 2), (std::vector<float>{1, 1, 2, 2, 3, 3}));
    auto single = make<PolyphaseUpsampler>("2", "1", context);
    // A single tap leaves the stuffed zeros on phase 1.
    EXPECT_EQ(runBlocks(*single, x, {3}, 2), (std::vector<float>{1, 0, 2, 0, 3, 0}));
    // The own-buffer form runs the upsampler's block form.
    std::vector<float> two = {4, 5};
    // Continues the hold element after its 3 inputs. Each phase has only one nonzero tap, so the
    // history does not show and 4 and 5 are simply repeated.
    const float* own = hold->process(two.data(), 2);
    EXPECT_EQ(own, hold->getOutput(0));
    EXPECT_EQ(std::vector<float>(own, own + 4), (std::vector<float>{4, 4, 5, 5}));

    // Taps 1|2|3 padded to four: phase 0 holds c[0], c[2]; phase 1 holds c[1] and a zero.
    // Stuffed input 1 0 2 0 3 0 filtered by 1 2 3: 1, 2, 2 + 3, 4, 3 + 6, 6.
    auto ramp = make<PolyphaseUpsampler>("2", "1|2|3", context);
    // The tap count is rounded up to a multiple of the factor: 3 taps at factor 2 become 4.
    EXPECT_EQ(ramp->getTapCount(), 4u);
    EXPECT_EQ(ramp->getPhaseGroups(), 1u);
    ASSERT_EQ(ramp->getCoefficientGroups().size(), 2u);
    const auto& phases = ramp->getCoefficientGroups();
    // Phase p holds c[p], c[p + factor], ..., with zeros filling the four lanes.
    EXPECT_EQ(std::vector<float>(phases[0].lane, phases[0].lane + 4), (std::vector<float>{1, 3, 0, 0}));
    EXPECT_EQ(std::vector<float>(phases[1].lane, phases[1].lane + 4), (std::vector<float>{2, 0, 0, 0}));
    // Blocks of one input check that the history crosses every block edge.
    EXPECT_EQ(runBlocks(*ramp, x, {1}, 2), (std::vector<float>{1, 2, 5, 4, 9, 6}));
}

// Taps are rounded up to a multiple of the factor, and each phase gets ceil(taps / factor / 4)
// groups of four lanes. For example, 45 taps at factor 4 become 48, which is 12 per phase and 3
// groups. 255 at factor 3 is 85 per phase, which is 22 groups. 1 tap at factor 5 becomes 5, which
// is 1 group.
TEST(PolyphaseUpsampler, PhaseLayoutSizes) {
    std::shared_ptr<qel::DSPContext> context;
    struct Case {
        const char* factor;
        size_t count;
        size_t taps;
        size_t phaseGroups;
    } cases[] = {{"4", 44, 44, 3}, {"4", 45, 48, 3}, {"3", 255, 255, 22}, {"2", 256, 256, 32}, {"5", 1, 5, 1}};
    for (const Case& c : cases) {
        auto up = make<PolyphaseUpsampler>(c.factor, joined(std::vector<float>(c.count, 0.5f)), context);
        EXPECT_EQ(up->getTapCount(), c.taps) << c.factor << " " << c.count;
        EXPECT_EQ(up->getPhaseGroups(), c.phaseGroups) << c.factor << " " << c.count;
        EXPECT_EQ(up->getCoefficientGroups().size(), up->getFactor() * c.phaseGroups);
    }
}

// The largest phase layout a factor allows is made at init: no tap set that
// fits allocates, and neither do the blocks between them.
TEST(PolyphaseUpsampler, CoefficientChangesAndBlocksRunInRealTime) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> taps(256, 0.25f);
    const std::vector<float> x = noise(16, 2);
    // Factors from the trivial 1 up to 256, where each phase holds a single tap.
    for (size_t factor : {1u, 2u, 3u, 7u, 64u, 256u}) {
        auto up = make<PolyphaseUpsampler>(std::to_string(factor), "1", context);
        std::vector<float> y(16 * factor);
        // The largest count that stays within 256 taps after rounding to a multiple of the factor;
        // at factor 7 it is 252.
        const size_t fits = 256 / factor * factor;
        // Every count from 1 to fits is loaded, each followed by a block, all inside
        // runsInRealTime.
        EXPECT_TRUE(runsInRealTime([&] {
            for (size_t count = 1; count <= fits; ++count) {
                up->setCoefficients(taps.data(), count);
                up->process(x.data(), y.data(), 16);
            }
        })) << factor;
    }
}

TEST(PolyphaseUpsampler, MatchesTheFourLaneReferenceBitForBit) {
    std::shared_ptr<qel::DSPContext> context;
    for (size_t factor : {2u, 3u, 4u}) {
        const std::vector<float> taps = noise(45, 7 + static_cast<unsigned>(factor));
        auto up = makeElement<PolyphaseUpsampler>({{"Factor", std::to_string(factor)}}, context);
        // Taps are set before setMaxBlockSize, and blocks of 32, 7 and 1 mix full and ragged
        // lengths.
        up->setCoefficients(taps.data(), taps.size());
        up->setMaxBlockSize(32);
        const std::vector<float> x = noise(200, 8);
        EXPECT_EQ(runBlocks(*up, x, {32, 7, 1}, factor), fourLaneUpsampled(taps, x, factor)) << factor;
    }
}

// maxBlock 480 is in input samples, and the buffers hold 480 times 4 outputs.
TEST(PolyphaseUpsampler, BuffersCountOutputSamples) {
    std::shared_ptr<qel::DSPContext> context;
    auto up = make<PolyphaseUpsampler>("4", "1|1|1|1", context, 480);
    EXPECT_EQ(up->getMaxBlockSize(), 1920);
    std::vector<float> x(481, 1.0f);
    std::vector<float> out(481 * 4);
    // Writing into the element's own output buffer is accepted; messageOf gives "<no exception>"
    // when nothing throws.
    EXPECT_EQ(messageOf([&] { up->process(x.data(), up->getOutput(0), 480); }), "<no exception>");
    // The last of the 1920 slots is written, and with four taps of 1 and input 1 it holds 1.
    EXPECT_EQ(up->getOutput(0)[1919], 1.0f);
    // The limit is checked against inputs, so 481 inputs are refused even though out has room for
    // them.
    EXPECT_EQ(messageOf([&] { up->process(x.data(), out.data(), 481); }),
              "PolyphaseUpsampler: Block of 481 samples exceeds maxBlockSize 480");
}

// Each case gives the exact text of what it throws, or "" for exceptions that carry no message.
TEST(Polyphase, Messages) {
    std::shared_ptr<qel::DSPContext> context;
    auto down = make<PolyphaseDownsampler>("2", "1|1", context);
    auto up = make<PolyphaseUpsampler>("3", "1|1", context);
    const std::vector<float> many(256, 0.1f);
    std::vector<float> block(17, 1.0f), out(17 * 3);
    struct Case {
        const char* label;
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {"down missing", [&] { makeElement<PolyphaseDownsampler>({}, context, "d"); },
         "Factor is not defined. PolyphaseDownsampler name=d"},
        {"down zero", [&] { make<PolyphaseDownsampler>("0", "", context); },
         "Factor must be greater than 0. 0 PolyphaseDownsampler name=p"},
        {"down negative", [&] { make<PolyphaseDownsampler>("-2", "", context); },
         "Factor must be greater than 0. -2 PolyphaseDownsampler name=p"},
        {"up missing", [&] { makeElement<PolyphaseUpsampler>({}, context, "u"); },
         "Factor is not defined. PolyphaseUpsampler name=u"},
        {"up negative", [&] { make<PolyphaseUpsampler>("-2", "", context); },
         "Factor must be greater than 0. -2 PolyphaseUpsampler name=p"},
        {"down before init", [&] { PolyphaseDownsampler().setMaxBlockSize(4); },
         "Factor is not defined. PolyphaseDownsampler name="},
        {"up before init", [&] { PolyphaseUpsampler().setMaxBlockSize(4); },
         "Factor is not defined. PolyphaseUpsampler name="},
        {"up empty", [&] { up->setCoefficients(many.data(), 0); },
         "PolyphaseUpsampler: Size of filter coefficients must be greater than zero."},
        {"up empty text", [&] { make<PolyphaseUpsampler>("2", "|", context); },
         "PolyphaseUpsampler: Size of filter coefficients must be greater than zero."},
        {"up null", [&] { up->setCoefficients(nullptr, 2); }, "PolyphaseUpsampler: b cannot be null"},
        {"up rounded over 256", [&] { up->setCoefficients(many.data(), 256); },
         "PolyphaseUpsampler: Maximum filter order is 255. You requested: 257"},
        {"down over 256", [&] { make<PolyphaseDownsampler>("2", joined(std::vector<float>(257, 1.0f)), context); },
         "Maximum filter order is 255. You requested: 256"},
        {"down empty", [&] { down->setCoefficients(many.data(), 0); }, "Fir: b cannot be null"},
        {"down iterate", [&] { down->iterate(values({1.0f}), 0, 0); },
         "PolyphaseDownsampler: Iteration is not supported."},
        {"down results", [&] { down->getLastIterationResults(); },
         "PolyphaseDownsampler: getLastIterationResult is not supported."},
        {"down end", [&] { down->endIteration(0); }, "PolyphaseDownsampler: endIteration is not supported."},
        {"up iterate", [&] { up->iterate(values({1.0f}), 0, 0); }, "PolyphaseUpsampler: Iteration is not supported."},
        {"up results", [&] { up->getLastIterationResults(); },
         "PolyphaseUpsampler: getLastIterationResults is not supported."},
        {"up end", [&] { up->endIteration(0); }, "PolyphaseUpsampler: endIteration is not supported."},
        {"down sample", [&] { down->process(1.0f); }, ""},
        {"up sample", [&] { up->process(1.0f); }, ""},
        {"up property", [&] { up->propertyChanged("B", values({1.0f})); }, "Fir: Invalid property name B"},
        {"up output", [&] { up->getOutput(1); }, "Fir: Invalid output index: 1"},
        {"up block size", [&] { up->setMaxBlockSize(0); }, "Fir: Invalid maxBlockSize0"},
        {"down block", [&] { down->process(block.data(), out.data(), 17); },
         "PolyphaseDownsampler: Block of 17 samples exceeds maxBlockSize 16"},
        {"up block", [&] { up->process(block.data(), out.data(), 17); },
         "PolyphaseUpsampler: Block of 17 samples exceeds maxBlockSize 16"},
    };
    // Runs every case in order; later cases use the same down and up elements as earlier ones.
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.action), c.message) << c.label;
    // Checks the exception types behind some of the texts.
    EXPECT_THROW(down->process(1.0f), qel::OperationNotSupportedException);
    EXPECT_THROW(up->iterate(values({1.0f}), 0, 0), qel::OperationNotSupportedException);
    EXPECT_THROW(make<PolyphaseDownsampler>("0", "", context), qel::InvalidArgumentException);
    // The refused calls left the taps as they were.
    EXPECT_EQ(up->getTapCount(), 3u);
    EXPECT_EQ(down->getTapCount(), 2u);
    // Each type shares one port map of its own.
    EXPECT_EQ(down->getMeta(), PolyphaseDownsampler().getMeta());
    EXPECT_NE(down->getMeta(), up->getMeta());
    EXPECT_NE(down->getMeta(), qel::Fir().getMeta());
}

// Built with "" so no Coefficients are set: 5 inputs give 3 zeros down and 10 zeros up.
TEST(Polyphase, WithoutCoefficientsTheOutputIsSilence) {
    std::shared_ptr<qel::DSPContext> context;
    auto down = make<PolyphaseDownsampler>("2", "", context);
    auto up = make<PolyphaseUpsampler>("2", "", context);
    const std::vector<float> x = noise(5, 1);
    EXPECT_EQ(decimate(*down, x, {5}), std::vector<float>(3, 0.0f));
    EXPECT_EQ(runBlocks(*up, x, {5}, 2), std::vector<float>(10, 0.0f));
}

} // namespace
