#include <gtest/gtest.h>

#include <string>

#include "plugin/processor/ProductVersion.h"
#include "plugin/processor/QelVst3Processor.h"

using namespace Steinberg;

namespace {

class BareProcessor : public QelVst3Processor {
public:
    BareProcessor() : QelVst3Processor(FUID(1, 2, 3, 4)) {}
};

// Hosts have stored these; they come from the build's one version and must
// read as they always have.
TEST(ProductVersion, PublishedValuesStayAsHostsKnowThem) {
    EXPECT_EQ(std::string(ProductVersion), "1.0.5.0");
    EXPECT_EQ(std::string(ProductVersionShort), "1.0.5");
    auto* processor = new BareProcessor;
    EXPECT_EQ(processor->getVersionNumber(), 1030);
    processor->release();
}

} // namespace
