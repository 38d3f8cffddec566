// Two channels' chains of recursive sections run side by side in vector
// lanes; every section must still give what it gives on its own, with its
// own coefficients, whatever the other channel does. The expected samples
// come from a direct-form loop per section worked here in the sections'
// order of operations.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DirectFormReference.h"
#include "ElementTestSupport.h"
#include "engine/core/DSPContext.h"
#include "engine/core/Driver.h"
#include "engine/core/Filter.h"
#include "engine/core/Graph.h"

namespace {

using elemtest::directForm;
using elemtest::Section;

using elemtest::sectionElement;

// A channel: biquads "P" and "Q" and a first-order "F" in a row; with a
// lead-in, a gain of one half before them (so that its chain does not start
// at the graph input).
std::string channel(const std::string& name, const std::string& input, const Section (&s)[3], bool leadIn) {
    std::string elements;
    std::string from = "Element=\"Graph\" Output=\"0\"";
    if (leadIn) {
        elements += "<Element Type=\"Gain\" Name=\"Half\"><Properties Gain=\"0.5\" InputIndex=\"0\"/><Inputs>"
                    "<Input Port=\"in\" Element=\"Graph\" Output=\"0\"/></Inputs></Element>";
        from = "Element=\"Half\" Output=\"out\"";
    }
    elements += sectionElement("BiQuad", "P", s[0], from) + sectionElement("BiQuad", "Q", s[1], "Element=\"P\" Output=\"out\"") +
                sectionElement("FirstOrderIIR", "F", s[2], "Element=\"Q\" Output=\"out\"");
    return "<Graph Name=\"" + name + "\" Type=\"DSP\"><Inputs><Input " + input + "/></Inputs>" + elements +
           "<Output><Node Name=\"out\" Element=\"F\" Port=\"out\"/></Output></Graph>";
}

const Section leftChannel[3] = {{{0.3f, 0.2f, 0.1f}, {-1.2f, 0.5f}}, {{0.5f, -0.25f, 0.125f}, {-0.4f, 0.1f}},
                                {{0.5f, -0.5f}, {-0.9f}}};
const Section rightChannel[3] = {{{1.0f, 0.5f, 0.25f}, {0.3f, 0.2f}}, {{0.2f, 0.4f, 0.2f}, {-0.9f, 0.3f}},
                                 {{0.25f, 0.75f}, {-0.5f}}};
// What "P" of the right channel changes to in the middle of a run.
const Section rightChannelLater{{0.7f, -0.1f, 0.05f}, {-0.6f, 0.2f}};

// Left, right and a third channel fed by the left one (it depends on it, so
// it can never run beside it).
std::string twinDescription(bool leftLeadIn, bool rightLeadIn) {
    return "<System><Graphs>" + channel("L", "Graph=\"System\" Node=\"0\"", leftChannel, leftLeadIn) +
           channel("R", "Graph=\"System\" Node=\"1\"", rightChannel, rightLeadIn) +
           channel("D", "Graph=\"L\" Node=\"out\"", rightChannel, false) +
           "</Graphs><Outputs><Output Graph=\"L\" Node=\"out\"/><Output Graph=\"R\" Node=\"out\"/>"
           "<Output Graph=\"D\" Node=\"out\"/></Outputs></System>";
}

std::vector<float> chain(const Section (&s)[3], const std::vector<float>& x, bool leadIn) {
    std::vector<float> in = x;
    if (leadIn)
        for (float& v : in) v = v * 0.5f;
    return directForm(s[2], directForm(s[1], directForm(s[0], in)));
}

struct TwinInput {
    std::vector<float> left, right;
    TwinInput() : left(300), right(300) {
        for (size_t n = 0; n < left.size(); ++n) {
            left[n] = static_cast<float>((n * 37) % 101) / 50.0f - 1.0f;
            right[n] = static_cast<float>((n * 53) % 89) / 44.0f - 1.0f;
        }
    }
};

// What the three channels give at one instruction set level in blocks of
// `block`. With events, the right channel alone changes: from sample 150 on
// its "P" has other coefficients, and it is off for the blocks that start
// from sample 70 to 132.
std::vector<std::vector<float>> renderTwins(bool leftLeadIn, bool rightLeadIn, qel::InstructionSet::Level level,
                                            size_t block, bool events) {
    elemtest::LevelScope scope(level);
    auto driver = qel::Driver::create();
    std::istringstream stream(twinDescription(leftLeadIn, rightLeadIn));
    driver->init(stream);
    driver->setMaxBlockSize(64);
    driver->setSamplingRate(48000.0f);
    const TwinInput x;
    std::vector<std::vector<float>> got(3);
    bool changed = false;
    for (size_t at = 0; at < x.left.size(); at += block) {
        const size_t n = std::min(block, x.left.size() - at);
        if (events) {
            driver->getGraph("R")->propertyChanged("Off", at >= 70 && at < 133 ? 1.0f : 0.0f);
            if (at >= 150 && !changed) {
                elemtest::changeSection(*driver->getGraph("R"), "P", rightChannelLater);
                changed = true;
            }
        }
        driver->process({x.left.data() + at, x.right.data() + at}, n);
        const auto& outputs = *driver->getOutputs();
        for (size_t c = 0; c < 3; ++c) got[c].insert(got[c].end(), outputs[c], outputs[c] + n);
    }
    return got;
}

const std::pair<bool, bool> leadIns[] = {{false, false}, {true, false}, {false, true}};

TEST(TwinChains, EachChannelGivesItsOwnSectionsResults) {
    const TwinInput x;
    for (const auto& [leftLeadIn, rightLeadIn] : leadIns) {
        const std::vector<float> expectedLeft = chain(leftChannel, x.left, leftLeadIn);
        const std::vector<float> expectedRight = chain(rightChannel, x.right, rightLeadIn);
        const std::vector<float> expectedDependent = chain(rightChannel, expectedLeft, false);
        for (auto level : elemtest::levelsHere())
            for (size_t block : {1u, 7u, 64u}) {
                SCOPED_TRACE(testing::Message() << "lead-ins " << leftLeadIn << rightLeadIn << ", level " << level
                                                << ", blocks of " << block);
                const auto got = renderTwins(leftLeadIn, rightLeadIn, level, block, false);
                EXPECT_EQ(got[0], expectedLeft);
                EXPECT_EQ(got[1], expectedRight);
                EXPECT_EQ(got[2], expectedDependent);
            }
    }
}

// One channel set differently from the other part of the way, and switched
// off for a while: every level gives what the plain path (each chain on its
// own) gives.
TEST(TwinChains, OneChannelChangingAloneChangesNothingElse) {
    for (const auto& [leftLeadIn, rightLeadIn] : leadIns)
        for (size_t block : {1u, 7u, 22u, 64u}) {
            const auto plain = renderTwins(leftLeadIn, rightLeadIn, qel::InstructionSet::Plain, block, true);
            // The events reach the right channel only.
            EXPECT_EQ(plain[0], renderTwins(leftLeadIn, rightLeadIn, qel::InstructionSet::Plain, block, false)[0]);
            for (auto level : elemtest::levelsHere()) {
                SCOPED_TRACE(testing::Message() << "lead-ins " << leftLeadIn << rightLeadIn << ", level " << level
                                                << ", blocks of " << block);
                EXPECT_EQ(renderTwins(leftLeadIn, rightLeadIn, level, block, true), plain);
            }
        }
}

} // namespace
