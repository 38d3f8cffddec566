// A cascade of recursive sections in one graph runs sample by sample
// together; every section must still give what it gives on its own. The
// expected samples come from a direct-form loop per section worked here in
// the sections' order of operations.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DirectFormReference.h"
#include "engine/core/Driver.h"

namespace {

using elemtest::directForm;
using elemtest::Section;

std::string coefficientsElement(const char* type, const char* name, const char* a, const char* b,
                                const std::string& from) {
    return std::string("<Element Type=\"") + type + "\" Name=\"" + name + "\"><Properties A=\"" + a + "\" B=\"" + b +
           "\"/><Inputs><Input Port=\"in\" " + from + "/></Inputs></Element>";
}

// Four biquads in a row (the chain), a first-order section after them (of
// another kind: it ends the chain), and the second biquad also tapped as a
// graph output.
std::string sectionChainDescription() {
    return "<System><Graphs><Graph Name=\"G\" Type=\"DSP\"><Inputs><Input Graph=\"System\" Node=\"0\"/></Inputs>" +
           coefficientsElement("BiQuad", "A", "-1.2|0.5", "0.3|0.2|0.1", "Element=\"Graph\" Output=\"0\"") +
           coefficientsElement("BiQuad", "B", "-0.4|0.1", "0.5|-0.25|0.125", "Element=\"A\" Output=\"out\"") +
           coefficientsElement("BiQuad", "C", "0.3|0.2", "1.0|0.5|0.25", "Element=\"B\" Output=\"out\"") +
           coefficientsElement("BiQuad", "D", "-0.9|0.3", "0.2|0.4|0.2", "Element=\"C\" Output=\"out\"") +
           coefficientsElement("FirstOrderIIR", "E", "-0.5", "0.5|0.5", "Element=\"D\" Output=\"out\"") +
           "<Output><Node Name=\"mid\" Element=\"B\" Port=\"out\"/><Node Name=\"end\" Element=\"E\" Port=\"out\"/>"
           "</Output></Graph></Graphs><Outputs><Output Graph=\"G\" Node=\"mid\"/><Output Graph=\"G\" Node=\"end\"/>"
           "</Outputs></System>";
}

TEST(SectionChain, EverySectionGivesWhatItGivesOnItsOwnInBlocksOfAnySize) {
    std::vector<float> x(300);
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>((n * 37) % 101) / 50.0f - 1.0f;
    const Section a{{0.3f, 0.2f, 0.1f}, {-1.2f, 0.5f}}, b{{0.5f, -0.25f, 0.125f}, {-0.4f, 0.1f}},
        c{{1.0f, 0.5f, 0.25f}, {0.3f, 0.2f}}, d{{0.2f, 0.4f, 0.2f}, {-0.9f, 0.3f}}, e{{0.5f, 0.5f}, {-0.5f}};
    const std::vector<float> mid = directForm(b, directForm(a, x));
    const std::vector<float> end = directForm(e, directForm(d, directForm(c, mid)));

    for (size_t block : {1u, 7u, 64u}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        auto driver = qel::Driver::create();
        std::istringstream stream(sectionChainDescription());
        driver->init(stream);
        driver->setMaxBlockSize(64);
        driver->setSamplingRate(48000.0f);
        std::vector<float> gotMid, gotEnd;
        for (size_t at = 0; at < x.size(); at += block) {
            const size_t n = std::min(block, x.size() - at);
            driver->process({x.data() + at}, n);
            const auto& outputs = *driver->getOutputs();
            gotMid.insert(gotMid.end(), outputs[0], outputs[0] + n);
            gotEnd.insert(gotEnd.end(), outputs[1], outputs[1] + n);
        }
        EXPECT_EQ(gotMid, mid);
        EXPECT_EQ(gotEnd, end);
    }
}

} // namespace
