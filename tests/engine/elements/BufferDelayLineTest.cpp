/*
 * Tests the Buffer, which shifts new samples in at its end, and the DelayLine built on such a
 * history: alignment and size rules, allocation failures, delays across blocks of uneven length
 * and growth, rebuilding on re-init, port naming and refusals. runDelayLine feeds consecutive
 * slices of one input and appends each tap's output, which is compared with delayed(), a plain
 * shift of the input with zeros in front.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ElementTestSupport.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/Buffer.h"
#include "engine/elements/DelayLine.h"

using elemtest::throwsExactly;
using qel::scalar;

namespace {

using Signal = std::vector<scalar>;

// Copies all getSize() samples, starting at getData().
Signal contents(qel::Buffer& buffer) { return Signal(buffer.getData(), buffer.getData() + buffer.getSize()); }

// Each shift of n drops the oldest n samples and appends the new ones: {0,0,0,1,2} shifted by
// {3,4,5} loses its three zeros and becomes {1,2,3,4,5}.
TEST(Buffer, ShiftsNewSamplesInAtTheEnd) {
    qel::Buffer buffer(5, 64);
    EXPECT_EQ(contents(buffer), Signal(5, 0.0f));
    const Signal first = {1, 2}, second = {3, 4, 5}, whole = {6, 7, 8, 9, 10};
    buffer.shiftIn(first.data(), 2);
    EXPECT_EQ(contents(buffer), (Signal{0, 0, 0, 1, 2}));
    buffer.shiftIn(second.data(), 3);
    EXPECT_EQ(contents(buffer), (Signal{1, 2, 3, 4, 5}));
    // A zero-length shift reads nothing, so a null pointer is allowed and leaves the contents as
    // they were.
    buffer.shiftIn(nullptr, 0);
    EXPECT_EQ(contents(buffer), (Signal{1, 2, 3, 4, 5}));
    buffer.shiftIn(whole.data(), 5);
    EXPECT_EQ(contents(buffer), whole);
    // A shift longer than the buffer throws before writing anything.
    EXPECT_THROW(buffer.shiftIn(whole.data(), 6), qel::InvalidArgumentException);
    EXPECT_EQ(contents(buffer), whole) << "an oversized shift changes nothing";
    buffer.clear();
    EXPECT_EQ(contents(buffer), Signal(5, 0.0f));
    // Clearing zeroes the samples but keeps the size and count.
    EXPECT_EQ(buffer.getCount(), 5u);
    EXPECT_EQ(buffer.getSize(), 5u);
}

TEST(Buffer, AlignmentsSizesAndAllocationFailures) {
    struct Case {
        uint64_t alignment;
        uint64_t expectedAlignment; // 0: refused
    };
    // Alignments 0 and 1 give 1; 2 and 4 are raised to 8; larger powers of two are kept; anything
    // that is not a power of two is refused with the exact message.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 8}, {4, 8}, {8, 8}, {64, 64}, {4096, 4096},
                          {3, 0}, {12, 0}, {48, 0}, {65, 0}};
    for (const Case& c : cases) {
        if (c.expectedAlignment == 0) {
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
                [&] { qel::Buffer(7, c.alignment); },
                "Buffer alignment must be a power of two. alignment=" + std::to_string(c.alignment)));
            continue;
        }
        qel::Buffer buffer(7, c.alignment);
        // The alignment is checked on the data address itself.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.getData()) % c.expectedAlignment, 0u) << c.alignment;
        EXPECT_EQ(contents(buffer), Signal(7, 0.0f));
    }
    // A size of zero is refused with its own message.
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([] { qel::Buffer(0, 64); },
                                                             "Buffer size cannot be less than 1. size=0"));
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer aborts on an impossible allocation instead of throwing.
    return;
#endif
    // Far more than any address space: every allocation kind reports it.
    for (uint64_t alignment : {0u, 1u, 64u}) {
        // Both sizes are beyond any address space, and each must surface as std::bad_alloc for the
        // default, byte and 64-byte alignments.
        EXPECT_THROW(qel::Buffer(uint64_t{1} << 60, alignment), std::bad_alloc) << alignment;
        EXPECT_THROW(qel::Buffer(UINT64_MAX / 2, alignment), std::bad_alloc) << alignment;
    }
}

// A maxBlock of zero or less skips setMaxBlockSize, which leaves the line unprepared, as the
// refusal test needs.
std::unique_ptr<qel::DelayLine> delayLine(const std::string& taps, int64_t maxBlock) {
    auto line = std::make_unique<qel::DelayLine>();
    line->init("Dry", {{"Taps", taps}}, elemtest::context());
    if (maxBlock > 0) line->setMaxBlockSize(maxBlock);
    return line;
}

// Runs x through the line in the given block lengths; returns one signal per tap.
std::vector<Signal> runDelayLine(qel::DelayLine& line, const Signal& x, const std::vector<size_t>& lengths) {
    // One signal per output port, and so one per tap.
    std::vector<Signal> y(line.getOutputs().size());
    size_t start = 0;
    for (size_t n : lengths) {
        // Each block reads n samples from the current offset, and every tap's n outputs are copied
        // out before the next process call.
        line.process(std::vector<const scalar*>{x.data() + start}, n);
        for (size_t t = 0; t < y.size(); ++t) y[t].insert(y[t].end(), line.getOutput(int32_t(t)), line.getOutput(int32_t(t)) + n);
        start += n;
    }
    return y;
}

// The first `by` samples are zero, as they are from a line that starts silent.
Signal delayed(const Signal& x, size_t by) {
    Signal y(x.size(), 0.0f);
    for (size_t i = by; i < x.size(); ++i) y[i] = x[i - by];
    return y;
}

Signal delayLineNoise(size_t n) {
    // A fixed seed makes every run feed the same samples.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Signal x(n);
    for (auto& v : x) v = dist(rng);
    return x;
}

TEST(DelayLine, ProductDryPathOfElevenTaps) {
    auto line = delayLine("11", 8);
    // 20 is the block size 8 plus the tap 11 plus 1.
    EXPECT_EQ(line->getHistory()->getSize(), 20u);
    Signal x(16, 0.0f);
    x[0] = 1.0f;
    const auto y = runDelayLine(*line, x, {8, 8});
    EXPECT_EQ(y[0], delayed(x, 11));
    // The impulse at sample 0, delayed by 11, lands at index 11, which is sample 3 of the second
    // 8-sample block.
    EXPECT_EQ(y[0][8 + 3], 1.0f) << "sample 3 of the second block";
}

TEST(DelayLine, SeveralTapsAcrossUnevenBlocksAndGrowth) {
    const Signal x = delayLineNoise(40);
    auto line = delayLine("2|5", 4);
    auto y = runDelayLine(*line, x, {4, 3, 1, 4});
    line->setMaxBlockSize(8); // grows between blocks: no sample lost
    // The rest starts at 12, the 4+3+1+4 samples already fed.
    const auto rest = runDelayLine(*line, Signal(x.begin() + 12, x.end()), {8, 8, 5, 7});
    for (size_t t = 0; t < 2; ++t) y[t].insert(y[t].end(), rest[t].begin(), rest[t].end());
    EXPECT_EQ(y[0], delayed(x, 2));
    EXPECT_EQ(y[1], delayed(x, 5));
}

TEST(DelayLine, ReinitialisingWithALongerTapRebuildsTheHistory) {
    const Signal x = delayLineNoise(48);
    auto line = delayLine("3", 8);
    auto before = runDelayLine(*line, x, {8, 8});
    line->init("Dry", {{"Taps", "3|30"}}, elemtest::context());
    // 39 is the block size 8 plus the new longest tap 30 plus 1.
    EXPECT_EQ(line->getHistory()->getSize(), 8u + 30u + 1u);
    // The pointers of the last block still read the same samples.
    EXPECT_EQ(Signal(line->getOutput(0), line->getOutput(0) + 8), Signal(before[0].begin() + 8, before[0].end()));
    const auto after = runDelayLine(*line, Signal(x.begin() + 16, x.end()), {8, 8, 8, 8});
    // The old history held the last 12 samples (8 + 3 + 1): anything older is gone.
    Signal kept = x;
    // The old history held x[4..16), so x[0..4) is lost and the tap-30 output must show zeros
    // where those samples would come out.
    std::fill(kept.begin(), kept.begin() + 4, 0.0f);
    const Signal by3 = delayed(x, 3), by30 = delayed(kept, 30);
    EXPECT_EQ(after[0], Signal(by3.begin() + 16, by3.end()));
    EXPECT_EQ(after[1], Signal(by30.begin() + 16, by30.end()));
}

TEST(DelayLine, BlocksTheHistoryCannotHoldAreRefused) {
    const Signal x(9, 1.0f);
    auto unprepared = delayLine("3", 0);
    // An unprepared line refuses even a one-sample block.
    EXPECT_THROW(unprepared->process(std::vector<const scalar*>{x.data()}, 1), qel::QELException);
    auto line = delayLine("3", 8);
    // A block of 9 is longer than the maximum of 8 and is refused.
    EXPECT_THROW(line->process(std::vector<const scalar*>{x.data()}, 9), qel::QELException);
    // 12 zeros: block 8 plus tap 3 plus 1, and nothing shifted in.
    EXPECT_EQ(contents(*line->getHistory()), Signal(12, 0.0f)) << "a refused block leaves the history";
}

TEST(DelayLine, PortNames) {
    auto line = delayLine("2|5", 4);
    const auto meta = line->getMeta();
    EXPECT_EQ(meta->getNumberOfInputs(), 1);
    EXPECT_EQ(meta->getNumberOfOutputs(), 2);
    EXPECT_EQ(meta->getInputIndex("in"), 0);
    const std::string startMessage = ". Output port name must start with \"out_\" followed by a number.";
    struct Case {
        const char* port;
        int32_t index; // -1: rejected
        std::string message;
    };
    // After "out_", anything that is not a number reads as index 0; a number at or beyond the two
    // outputs, including a negative one, gets the range message; other prefixes get the naming
    // message.
    const Case cases[] = {
        {"out_0", 0, ""},
        {"out_1", 1, ""},
        {"out_", 0, ""},
        {"out_x", 0, ""},
        {"out_2", -1, "DelayLineMeta: Invalid output port out_2, NumberOfOutputs=2"},
        {"out_-1", -1, "DelayLineMeta: Invalid output port out_-1, NumberOfOutputs=2"},
        {"output", -1, "Invalid output port name: output" + startMessage},
        {"out", -1, "Invalid output port name: out" + startMessage},
        {"in_0", -1, "Invalid output port name: in_0" + startMessage},
    };
    for (const Case& c : cases) {
        if (c.index >= 0)
            EXPECT_EQ(meta->getOutputIndex(c.port), c.index) << c.port;
        else
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { meta->getOutputIndex(c.port); }, c.message));
    }
    // The single input accepts only "in", with no index.
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { meta->getInputIndex("in_0"); },
                                                             "Invalid input port name: in_0. Expected \"in\"."));
}

TEST(DelayLine, Errors) {
    struct Case {
        qel::PropertyMap properties;
        bool plain; // QELException itself rather than InvalidArgumentException
        std::string message;
    };
    // An empty value and a lone separator both give zero taps; zero and negative taps are refused
    // by value.
    const Case cases[] = {
        {{}, true, "DelayLine: Taps is not defined. DelayLine name=Dry"},
        {{{"Taps", ""}}, false, "Number of taps must be at least 1. Number of taps: 0 DelayLine name=Dry"},
        {{{"Taps", "|"}}, false, "Number of taps must be at least 1. Number of taps: 0 DelayLine name=Dry"},
        {{{"Taps", "0"}}, false, "Invalid tap value: 0"},
        {{{"Taps", "4|-2"}}, false, "Invalid tap value: -2"},
    };
    for (const Case& c : cases) {
        qel::DelayLine line;
        const auto body = [&] { line.init("Dry", c.properties, elemtest::context()); };
        if (c.plain)
            EXPECT_TRUE(throwsExactly<qel::QELException>(body, c.message));
        else
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(body, c.message));
        // Each case uses a fresh line, so an empty tap list shows the failed init left nothing
        // behind.
        EXPECT_TRUE(line.getTaps()->empty()) << "a failed init leaves no taps to follow";
    }

    auto line = delayLine("2|5", 4);
    // Block size 0 is refused, and the message has no space before the number.
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { line->setMaxBlockSize(0); }, "DelayLine: Invalid maxBlockSize0"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { line->getOutput(2); },
                                                             "DelayLine: Invalid output index: 2"));
    // Index 2 gets the element's own exception, while -1 gets std::out_of_range.
    EXPECT_THROW(line->getOutput(-1), std::out_of_range);
    const Signal x(4, 1.0f);
    std::vector<scalar*> tooShort(1);
    // An output list with one slot for two taps is refused.
    EXPECT_THROW(line->process(std::vector<const scalar*>{x.data()}, tooShort, 4), std::out_of_range);
    // Reset, sample-by-sample processing, property changes and iteration all throw
    // OperationNotSupportedException with an empty message.
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { line->reset(); }, ""));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { line->process(1.0f); }, ""));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { line->propertyChanged("Taps", 3.0f); }, ""));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { line->iterate(std::make_shared<Signal>(Signal{1}), 0, 0); }, ""));
}

// With a tap of 2, after {1,2,3,4} a null input shifts in three zeros, so the outputs are {3,4,0};
// the next two outputs come two samples back, from zeros, giving {0,0}.
TEST(DelayLine, UnconnectedInputShiftsInSilence) {
    auto line = delayLine("2", 4);
    const Signal x = {1, 2, 3, 4};
    line->process(std::vector<const scalar*>{x.data()}, 4);
    line->process(std::vector<const scalar*>{nullptr}, 3);
    EXPECT_EQ(Signal(line->getOutput(0), line->getOutput(0) + 3), (Signal{3, 4, 0}));
    line->process(std::vector<const scalar*>{x.data()}, 2);
    EXPECT_EQ(Signal(line->getOutput(0), line->getOutput(0) + 2), (Signal{0, 0}));
}

// The caller's list receives one pointer per tap: tap 1 gives {0,1,2,3} and tap 3 gives {0,0,0,1}.
TEST(DelayLine, GivenOutputListReceivesThePointers) {
    auto line = delayLine("1|3", 4);
    const Signal x = {1, 2, 3, 4};
    std::vector<scalar*> outs(2, nullptr);
    line->process(std::vector<const scalar*>{x.data()}, outs, 4);
    EXPECT_EQ(Signal(outs[0], outs[0] + 4), (Signal{0, 1, 2, 3}));
    EXPECT_EQ(Signal(outs[1], outs[1] + 4), (Signal{0, 0, 0, 1}));
}

} // namespace
