// Every built-in element fitted to a shorter block size after a much longer
// one: it gives back what it held for the longer blocks, and after a restart
// it plays exactly as an element set up for the shorter size from the start.
// Asked whether it takes a size, it answers as setting it would, sizing
// nothing. Every type of the shared table of examples (ElementExamples.cpp) runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ElementMeta.h"
#include "engine/core/Filter.h"
#include "engine/elements/BuiltInElementTypes.h"
#include "tests/engine/elements/ElementExamples.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/elements/ElementTestSupport.h"
#include "tests/support/HeapInUse.h"

namespace {

constexpr int64_t Short = 64;
// Long enough that every buffer sized by it outweighs the test's own
// allocations many times over; short enough to cost nothing.
constexpr int64_t Long = int64_t{1} << 15;

std::unique_ptr<qel::Filter> made(const elemtest::ElementExample& c, int64_t blockSize) {
    std::unique_ptr<qel::Filter> element(qel::builtInElementCreators().at(c.type)());
    element->init("e", c.propertyMap(), elemtest::context());
    if (c.prepare != nullptr) c.prepare(*element);
    element->setMaxBlockSize(blockSize);
    element->samplingRateChanged(48000.0f);
    return element;
}

// The heard output of `blocks` blocks of a sine, one after the other.
std::vector<qel::scalar> played(qel::Filter& element, const elemtest::ElementExample& c, int blocks) {
    std::vector<qel::scalar> signal(static_cast<size_t>(Short));
    const auto heard = static_cast<size_t>(static_cast<double>(Short) * c.rateFactor);
    const std::vector<const qel::scalar*> inputs(static_cast<size_t>(element.getMeta()->getNumberOfInputs()),
                                                 signal.data());
    std::vector<qel::scalar> out;
    for (int b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = static_cast<qel::scalar>(std::sin(0.07 * static_cast<double>(b * Short) + 0.07 * i));
        element.process(inputs, static_cast<uint64_t>(Short));
        const qel::scalar* y = element.getOutputs().at(0);
        out.insert(out.end(), y, y + heard);
    }
    return out;
}

// Fitted from Long to Short: the memory back, and the same output after a
// restart as an element set up for Short from the start.
void fitsAndGivesBack(const elemtest::ElementExample& c) {
    const std::size_t before = HeapInUse::bytes();
    std::unique_ptr<qel::Filter> element = made(c, Short);
    const std::size_t small = HeapInUse::bytes() - before;
    element->setMaxBlockSize(Long);
    if (!c.iterated) {
        // A block of the longer size played first: the fit must not point
        // anything at where that block was.
        const std::vector<qel::scalar> silence(static_cast<size_t>(Long), 0.0f);
        const std::vector<const qel::scalar*> inputs(
            static_cast<size_t>(element->getMeta()->getNumberOfInputs()), silence.data());
        element->process(inputs, static_cast<uint64_t>(Long));
    }
    const std::size_t grown = HeapInUse::bytes() - before;
    element->fitMaxBlockSize(Short);
    const std::size_t fitted = HeapInUse::bytes() - before;
    EXPECT_EQ(element->getMaxBlockSize(), made(c, Short)->getMaxBlockSize());
    if (c.iterated) return; // no block buffers to give back, no blocks to play

    // Until the next block, a graph may read the outputs for a block of the
    // size now in force (the address sanitizer sees a read past them).
    double readable = 0.0;
    for (const qel::scalar* y : element->getOutputs())
        for (int64_t i = 0; y != nullptr && i < Short; ++i) readable += static_cast<double>(y[i]);
    EXPECT_TRUE(std::isfinite(readable));

    const std::size_t longBuffer = static_cast<std::size_t>(Long) * sizeof(qel::scalar);
    ASSERT_GT(grown, small + longBuffer / 2) << "the longer blocks took no memory";
    EXPECT_LT(fitted, small + (grown - small) / 16) << "held after fitting: " << fitted << " of " << grown;

    element->restart();
    EXPECT_EQ(played(*element, c, 6), played(*made(c, Short), c, 6));
}

TEST(BlockSizeFit, EveryBuiltInElementGivesBackTheLongerBlocksMemoryAndPlaysAsIfSetUpSo) {
    for (const elemtest::ElementExample& c : elemtest::elementExamples()) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(enginetest::messageOf([&] { fitsAndGivesBack(c); }), "<no exception>");
    }
}

// Asked about a size (checkMaxBlockSize), an element refuses what setting it
// would refuse, with the same message, and takes the largest size whose
// buffers stay within the bound (input samples times the rate factor), all
// without sizing anything: the driver asks every element before it sizes
// one, and an element that took a size it then refused to be set to would
// let the others grow for it.
void answersAsSettingWould(const elemtest::ElementExample& c) {
    std::unique_ptr<qel::Filter> element = made(c, Short);
    const int64_t held = element->getMaxBlockSize();
    const auto largest = static_cast<int64_t>(static_cast<double>(qel::MaxBufferSamples) / std::max(c.rateFactor, 1.0));
    const std::size_t before = HeapInUse::bytes();
    EXPECT_EQ(enginetest::messageOf([&] { element->checkMaxBlockSize(largest); }), "<no exception>");
    for (const int64_t n : {largest + 1, qel::MaxBufferSamples + 1, int64_t{0}, int64_t{-1}}) {
        SCOPED_TRACE(n);
        const std::string refusal = enginetest::messageOf([&] { element->checkMaxBlockSize(n); });
        // The one element with no buffers (it works sample by sample) takes any size.
        if (!c.iterated) {
            EXPECT_NE(refusal, "<no exception>");
        }
        EXPECT_EQ(enginetest::messageOf([&] { element->setMaxBlockSize(n); }), refusal);
    }
    EXPECT_LT(HeapInUse::bytes(), before + (std::size_t{1} << 20));
    EXPECT_EQ(element->getMaxBlockSize(), held);
}

TEST(BlockSizeCheck, EveryBuiltInElementAnswersAsSettingTheSizeWouldAndSizesNothing) {
    for (const elemtest::ElementExample& c : elemtest::elementExamples()) {
        SCOPED_TRACE(c.type);
        answersAsSettingWould(c);
    }
}

} // namespace
