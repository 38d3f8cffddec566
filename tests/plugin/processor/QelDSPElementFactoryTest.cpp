/*
 * Checks that the factory a Processor hands out makes only the types registered with it, matched
 * by exact name, and that replacing its creators replaces what it can make.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/core/QELException.h"
#include "plugin/processor/Processor.h"
#include "plugin/processor/QelDSPElementFactory.h"
#include "plugin/processor/VUMeterFilter.h"

TEST(QelDSPElementFactory, CreatesExactlyTheTypesItWasGiven) {
    auto* processor = new Processor(Steinberg::FUID(1, 2, 3, 4));
    // A shared pointer, so the factory outlives the processor released just below.
    auto factory = std::dynamic_pointer_cast<QelDSPElementFactory>(processor->createElementFactory());
    processor->release();
    ASSERT_TRUE(factory);
    EXPECT_TRUE(factory->canCreate("VUMeterFilter"));
    EXPECT_FALSE(factory->canCreate("vumeterfilter"));
    EXPECT_FALSE(factory->canCreate("VUMeterFilter "));

    std::unique_ptr<qel::Filter> made(factory->create("VUMeterFilter"));
    auto* meter = dynamic_cast<VUMeterFilter*>(made.get());
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->getMeterScale(), 2.3565f);
    EXPECT_EQ(meter->getZeroDbReference(), 1.0f);

    // Built-in types are the engine registry's business, never asked here.
    try {
        // A type the factory does not hold throws a QELException that names the type.
        factory->create("Gain");
        FAIL() << "created a type it does not hold";
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "Unknown element type: Gain");
    }

    factory->setCreators({});
    EXPECT_FALSE(factory->canCreate("VUMeterFilter"));
    EXPECT_THROW(factory->create("VUMeterFilter"), qel::QELException);

    // An empty std::function still counts as registered for canCreate, but calling it throws
    // std::bad_function_call.
    factory->setCreators({{"Empty", QelDSPElementFactory::Creator()}});
    EXPECT_TRUE(factory->canCreate("Empty"));
    EXPECT_THROW(factory->create("Empty"), std::bad_function_call);
}
