// The built-in table creates the class its type name promises.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Filter.h"
#include "engine/elements/BiQuad.h"
#include "engine/elements/BuiltInElementTypes.h"
#include "engine/elements/DelayLine.h"
#include "engine/elements/FirstOrderIIR.h"
#include "engine/elements/LookupTableFilter.h"
#include "engine/elements/Mixer.h"
#include "engine/elements/Switch.h"
#include "engine/elements/ThirdOrderIIR.h"

namespace {

// True when the filter is a T or derives from T, through dynamic_cast.
template <typename T>
bool is(const qel::Filter* filter) {
    return dynamic_cast<const T*>(filter) != nullptr;
}

TEST(BuiltInRows, ProductChainTypesCreateTheirClasses) {
    const struct {
        const char* name;
        std::function<bool(const qel::Filter*)> check;
    } rows[] = {
        {"BiQuad", is<qel::BiQuad>},
        {"FirstOrderIIR", is<qel::FirstOrderIIR>},
        {"ThirdOrderIIR", is<qel::ThirdOrderIIR>},
        {"LookupTableFilter", is<qel::LookupTableFilter>},
        {"Mixer", is<qel::Mixer>},
        {"Switch", is<qel::Switch>},
        {"DelayLine", is<qel::DelayLine>},
    };
    const auto& table = qel::builtInElementCreators();
    for (const auto& row : rows) {
        auto found = table.find(row.name);
        ASSERT_NE(found, table.end()) << row.name;
        // Each creator is called twice: every call must make its own object, which the unique_ptr
        // comparison checks by address.
        std::unique_ptr<qel::Filter> first(found->second());
        std::unique_ptr<qel::Filter> second(found->second());
        EXPECT_TRUE(row.check(first.get())) << row.name;
        EXPECT_NE(first, second) << row.name;
        // Creation alone sets no name; init gives it one.
        EXPECT_TRUE(first->getName().empty()) << "created, not initialised";
    }
    // Type lookup is case-sensitive: "Biquad" and "biquad" find nothing.
    EXPECT_EQ(table.count("Biquad"), 0u);
    EXPECT_EQ(table.count("biquad"), 0u);
}

} // namespace
