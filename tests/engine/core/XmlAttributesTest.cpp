/*
 * Checks that XmlAttributes::read replaces a property map's contents with the attributes of a
 * Properties node. Each case loads a small document and reads Root/Properties into a map that
 * already holds a stale entry. The whole map is then compared, so leftovers and missing keys both
 * fail.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "engine/core/XmlAttributes.h"

namespace {

struct AttributeCase {
    const char* name;
    const char* document;
    qel::PropertyMap expected;
};

class XmlAttributesRead : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(XmlAttributesRead, EmptiesTheMapThenCopiesEveryAttribute) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(GetParam().document));
    // Whatever the map held before is gone, also when the node is absent.
    qel::PropertyMap properties{{"Stale", "1"}};
    qel::XmlAttributes::read(document.child("Root").child("Properties"), properties);
    EXPECT_EQ(properties, GetParam().expected);
}

// The name field becomes each instance's test name. The repeated-attribute case shows the value
// read last staying in the map.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlAttributesRead,
    ::testing::Values(AttributeCase{"NoProperties", "<Root/>", {}},
                      AttributeCase{"EmptyProperties", "<Root><Properties/></Root>", {}},
                      AttributeCase{"EveryAttributeAsWritten", R"(<Root><Properties A="1" B=" x|y " Empty=""/></Root>)",
                                    {{"A", "1"}, {"B", " x|y "}, {"Empty", ""}}},
                      AttributeCase{"ARepeatedNameKeepsTheLast", R"(<Root><Properties A="first" A="last"/></Root>)",
                                    {{"A", "last"}}}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

} // namespace
