/*
 * Tests LookupTableFilter. It maps each input through a table of outputs sampled from VinMin in
 * steps of DeltaV, interpolating linearly between neighbouring entries and holding the end entries
 * outside the range. The block path must match the per-sample path, on every instruction set level
 * and in place. Further tests cover iteration, partial property updates, a table shared by two
 * filters, exact error messages for bad properties, and trimTable dropping repeated entries at
 * either end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ElementTestSupport.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/LookupTableFilter.h"

using elemtest::throwsExactly;
using qel::scalar;

namespace {

using Table = std::vector<scalar>;
using elemtest::sharedValues;

// Range -1 .. 1 in steps of 0.5: entries at -1, -0.5, 0, 0.5, 1.
class SmallTable : public ::testing::Test {
protected:
    // From -1 to 1 in steps of 0.5 there are (1 − (−1)) / 0.5 + 1 = 5 points, matching the five
    // Vout entries.
    void SetUp() override {
        filter.init("tube", {{"VinMin", "-1"}, {"VinMax", "1"}, {"DeltaV", "0.5"}, {"Vout", "10|20|20|40|50"}},
                    elemtest::context());
        filter.setMaxBlockSize(16);
    }
    qel::LookupTableFilter filter;
};

TEST_F(SmallTable, BoundaryCases) {
    const scalar inf = std::numeric_limits<scalar>::infinity();
    struct Case {
        const char* label;
        scalar in;
        scalar out;
    };
    // At 0.25 the input lies halfway between the entries at 0 (20) and 0.5 (40), giving 30. At
    // 0.625 it lies a quarter of the way from 0.5 (40) to 1 (50), giving 42.5. Huge values and
    // infinities take the end entries, and NaN takes the first entry.
    const Case cases[] = {
        {"far below", -5.0f, 10.0f},
        {"at VinMin", -1.0f, 10.0f},
        {"first interval, no interpolation", -0.75f, 10.0f},
        {"just below the second entry", std::nextafter(-0.5f, -1.0f), 10.0f},
        {"equal neighbours", -0.25f, 20.0f},
        {"equal neighbours, other point", -0.4f, 20.0f},
        {"on an entry", 0.0f, 20.0f},
        {"halfway, interpolated", 0.25f, 30.0f},
        {"quarter way", 0.625f, 42.5f},
        {"at the upper end", 1.0f, 50.0f},
        {"above", 3.0f, 50.0f},
        {"+1e30 leaves the int range", 1e30f, 50.0f},
        {"-1e30 leaves the int range", -1e30f, 10.0f},
        {"+inf", inf, 50.0f},
        {"-inf", -inf, 10.0f},
        {"NaN", std::numeric_limits<scalar>::quiet_NaN(), 10.0f},
    };
    std::vector<scalar> in, out(std::size(cases));
    for (const Case& c : cases) in.push_back(c.in);
    // The block call and the per-sample call must both give each expected value.
    filter.process(in.data(), out.data(), in.size());
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(out[k], cases[k].out) << cases[k].label << " (block)";
        EXPECT_EQ(filter.process(cases[k].in), cases[k].out) << cases[k].label << " (sample)";
    }
    // In place works too.
    filter.process(in.data(), in.data(), in.size());
    EXPECT_EQ(in, out);
}

// The vector path must give what the per-sample lookup gives on every level,
// with samples round every entry, the ends and the values no index holds.
TEST_F(SmallTable, EveryInstructionSetGivesTheSampleBits) {
    std::vector<scalar> in;
    // Inputs run from -1.255 to 1.255 in steps of 0.0251, which does not divide 0.5. They
    // therefore fall between entries and beyond both ends before the special values are appended.
    for (int k = -50; k <= 50; ++k) in.push_back(static_cast<scalar>(k) * 0.0251f);
    in.insert(in.end(), {std::numeric_limits<scalar>::quiet_NaN(), std::numeric_limits<scalar>::infinity(), -1e30f,
                         std::nextafter(-0.5f, -1.0f), -0.0f});
    std::vector<scalar> expected;
    // The per-sample results are the reference that the block path must reproduce on each level.
    for (scalar x : in) expected.push_back(filter.process(x));
    for (auto level : elemtest::levelsHere()) {
        elemtest::LevelScope scope(level);
        std::vector<scalar> out(in.size(), -1.0f);
        filter.process(in.data(), out.data(), in.size());
        for (size_t k = 0; k < in.size(); ++k) EXPECT_EQ(out[k], expected[k]) << "level " << level << ", " << in[k];
    }
}

TEST_F(SmallTable, IterationLooksUpTheFirstTrialInput) {
    // Only the first trial value, 0.25, is looked up, giving 30; the 99 is not used.
    // endIteration(3) places that result at output sample 3, and an empty trial vector throws
    // out_of_range.
    filter.iterate(std::make_shared<Table>(Table{0.25f, 99.0f}), 3, 0);
    EXPECT_EQ(filter.getLastIterationResults()[0], 30.0f);
    filter.endIteration(3);
    EXPECT_EQ(filter.getOutput(0)[3], 30.0f);
    EXPECT_THROW(filter.iterate(std::make_shared<Table>(), 0, 0), std::out_of_range);
}

TEST_F(SmallTable, PropertiesChangedReadsOnlyWhatIsPresent) {
    // Only DeltaV is given. The reciprocal becomes 4, VinMin stays -1 and the five entries are
    // kept. So -0.125 lies halfway between 40 at -0.25 and 50 at 0, giving 45.
    filter.propertiesChanged({{"DeltaV", "0.25"}});
    EXPECT_EQ(filter.getDeltaV(), 0.25f);
    EXPECT_EQ(filter.getReciprocal(), 4.0f);
    EXPECT_EQ(filter.getVinMin(), -1.0f);
    EXPECT_EQ(filter.getTable()->size(), 5u);
    EXPECT_EQ(filter.process(-0.125f), 45.0f) << "entries now at -1, -0.75, -0.5, -0.25, 0";
    EXPECT_EQ(filter.process(0.0f), 50.0f);
    // An empty map leaves every setting as it was.
    filter.propertiesChanged({});
    EXPECT_EQ(filter.getDeltaV(), 0.25f);
}

TEST(LookupTableFilter, ProductInstallationOf401Entries) {
    qel::LookupTableFilter left, right;
    left.init("tubeL", {}, elemtest::context());
    right.init("tubeR", {}, elemtest::context());
    left.setMaxBlockSize(4);
    EXPECT_TRUE(left.getTable()->empty());
    std::vector<scalar> in = {0.0f};
    std::vector<scalar> out(1);
    // With no Vout, both the block path and the per-sample path must refuse to run with this
    // message.
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { left.process(in.data(), out.data(), 1); },
                                                 "LookupTableFilter: tubeL lookup data is not defined."));
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { left.process(0.0f); },
                                                 "LookupTableFilter: tubeL lookup data is not defined."));

    // From -1 to 1 in steps of 0.005 there are 2 / 0.005 + 1 = 401 points. The reciprocal is 200,
    // so input 0 maps to index (0 + 1)·200 = 200.
    auto table = std::make_shared<Table>(401);
    for (size_t i = 0; i < table->size(); ++i) (*table)[i] = std::tanh(0.01f * static_cast<float>(i) - 2.0f);
    for (qel::LookupTableFilter* f : {&left, &right}) {
        f->propertyChanged("Vout", table);
        f->propertiesChanged({{"VinMin", "-1"}, {"VinMax", "1"}, {"DeltaV", "0.005"}});
    }
    // Both filters received the same shared_ptr, and each must hold that very pointer.
    EXPECT_EQ(left.getTable(), right.getTable()) << "shared, not copied";
    EXPECT_EQ(left.getReciprocal(), 200.0f);
    EXPECT_EQ(left.process(0.0f), (*table)[200]);
    EXPECT_EQ(left.process(-1.0f), (*table)[0]);
    EXPECT_EQ(left.process(-7.0f), (*table)[0]);
    EXPECT_EQ(left.process(1.0f), (*table)[400]);
    EXPECT_EQ(left.process(7.0f), (*table)[400]);
    // -1 + 1.5·0.005 lies halfway between entries 1 and 2.
    EXPECT_NEAR(left.process(-1.0f + 1.5f * 0.005f), ((*table)[1] + (*table)[2]) / 2, 1e-5f);

    // A table of another size is refused and the old one kept.
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { left.propertyChanged("Vout", sharedValues(Table(400, 1.0f))); },
        "LookupTableFilter: size of Vout (401) is not equal to the size of values (400 )"));
    EXPECT_EQ(left.getTable(), table);

    // Text rewrites the shared table in place, any size, for both holders.
    left.propertiesChanged({{"Vout", "1|2|3"}});
    EXPECT_EQ(right.getTable()->size(), 3u);
    EXPECT_EQ(right.process(7.0f), 3.0f);
}

TEST(LookupTableFilter, OneEntryTableGivesItsValueEverywhere) {
    qel::LookupTableFilter filter;
    // When VinMin equals VinMax there is one entry, and every input, including NaN and ±1e30,
    // returns it.
    filter.init("t", {{"VinMin", "0"}, {"VinMax", "0"}, {"DeltaV", "1"}, {"Vout", "7"}}, elemtest::context());
    for (scalar x : {-1e30f, -1.0f, 0.0f, 0.5f, 1.0f, 1e30f, std::numeric_limits<scalar>::quiet_NaN()})
        EXPECT_EQ(filter.process(x), 7.0f) << x;
}

TEST(LookupTableFilter, Errors) {
    struct Case {
        qel::PropertyMap properties;
        std::string message;
    };
    // Each required property missing on its own is named in the message. A DeltaV of zero, a
    // negative DeltaV and NaN all fail the same "greater than 0" check.
    const Case initCases[] = {
        {{{"VinMax", "1"}, {"DeltaV", "1"}}, "VinMin is not defined. LookupTableFilter name=t"},
        {{{"VinMin", "1"}, {"DeltaV", "1"}}, "VinMax is not defined. LookupTableFilter name=t"},
        {{{"VinMin", "1"}, {"VinMax", "1"}}, "DeltaV is not defined. LookupTableFilter name=t"},
        {{{"VinMin", "1"}, {"VinMax", "1"}, {"DeltaV", "0"}}, "DeltaV must be greater than 0. LookupTableFilter name=t"},
        {{{"VinMin", "1"}, {"VinMax", "1"}, {"DeltaV", "-1"}}, "DeltaV must be greater than 0. LookupTableFilter name=t"},
        {{{"VinMin", "1"}, {"VinMax", "1"}, {"DeltaV", "nan"}}, "DeltaV must be greater than 0. LookupTableFilter name=t"},
    };
    for (const Case& c : initCases) {
        qel::LookupTableFilter filter;
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
            [&] { filter.init("t", c.properties, elemtest::context()); }, c.message));
    }

    qel::LookupTableFilter filter;
    filter.init("t", {}, elemtest::context());
    // Unknown names, an empty Vout array, scalar updates, a negative block size and an
    // out-of-range output index each throw their own exception type with an exact message.
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { filter.propertyChanged("Vin", sharedValues({1})); },
                                                             "LookupTableFilter: Unknown property Vin"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { filter.propertyChanged("Vout", sharedValues({})); },
                                                             "LookupTableFiter: empty Vout values array. "));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { filter.propertyChanged("Vout", 1.0f); }, "propertyChanged(scalar) is not supported. Filter: t"));
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { filter.setMaxBlockSize(-3); },
                                                 "LookupTableFilter: Invalid maxBlockSize-3"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { filter.getOutput(2); },
                                                             "LookupTableFilter: Invalid output index: 2"));
    EXPECT_EQ(filter.getMeta()->getInputIndex("in"), 0);
    // Two separate instances must return the same meta object.
    EXPECT_EQ(filter.getMeta(), qel::LookupTableFilter().getMeta()) << "one port map for the type";
}

TEST(LookupTableFilter, TrimTableDropsFlatEnds) {
    struct Case {
        Table in;
        Table out;
        float vinMin, vinMax;
    };
    // With VinMin 0 and DeltaV 1, the three leading 1s keep only the last one, at index 2, so
    // VinMin becomes 2. The trailing 3s keep only the first one, at index 4, so VinMax becomes 4.
    // An all-equal table shrinks to one entry with VinMin 2.
    const Case cases[] = {
        {{1, 1, 1, 2, 3, 3}, {1, 2, 3}, 2, 4},
        {{1, 2, 3}, {1, 2, 3}, 0, 9}, // nothing flat: VinMax stays as given
        {{5, 5, 5}, {5}, 2, 9},
        {{-1, -1, 0}, {-1, -1, 0}, 0, 9}, // negative first entry: its tolerance is negative
    };
    for (const Case& c : cases) {
        qel::LookupTableFilter filter;
        filter.init("t", {{"VinMin", "0"}, {"VinMax", "9"}, {"DeltaV", "1"}}, elemtest::context());
        filter.propertyChanged("Vout", sharedValues(c.in));
        filter.trimTable();
        EXPECT_EQ(*filter.getTable(), c.out);
        EXPECT_EQ(filter.getVinMin(), c.vinMin);
        EXPECT_EQ(filter.getVinMax(), c.vinMax);
    }
    qel::LookupTableFilter empty;
    // A filter with an empty table throws out_of_range from trimTable.
    EXPECT_THROW(empty.trimTable(), std::out_of_range);
}

} // namespace
