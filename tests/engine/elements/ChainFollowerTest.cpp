// Graphs that read nothing but a twin pair's chain outputs (a waveshaper
// behind each channel's equaliser) run piece by piece inside the pair's
// kernel. Whatever runs where, each channel must give what its own elements
// give one after the other: the expected samples come from a direct-form
// loop per section and a table lookup worked here, and every instruction set
// level, block size and switch must give the plain path's bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DirectFormReference.h"
#include "ElementTestSupport.h"
#include "engine/core/ChainKernel.h"
#include "engine/core/DSPContext.h"
#include "engine/core/Driver.h"
#include "engine/core/Filter.h"
#include "engine/core/Graph.h"
#include "engine/elements/BiQuad.h"
#include "engine/elements/LookupTableFilter.h"
#include "engine/kernels/ChainFollower.h"
#include "engine/kernels/TwinChainKernel.h"

namespace {

using elemtest::directForm;
using elemtest::Section;

// A curve from -2 to 2 in steps of 0.25, with a flat run (equal neighbours).
const float VinMin = -2.0f;
const float DeltaV = 0.25f;
const std::vector<float> curve = {-1.5f, -1.4f, -1.2f, -1.0f, -0.7f, -0.7f, -0.7f, -0.3f, 0.0f,
                                  0.35f, 0.6f,  0.8f,  0.95f, 1.05f, 1.1f,  1.12f, 1.13f};

// The waveshaper's answer, worked from its definition: the first entry below
// the second one, the last from the last one on, the linear interpolation
// between two entries otherwise (an entry itself where the two are equal).
float shaped(float x) {
    const float reciprocal = 1.0f / DeltaV;
    const float d = x - VinMin;
    const float scaled = d * reciprocal;
    const size_t last = curve.size() - 1;
    if (!(scaled >= 1.0f)) return curve[0];
    if (scaled >= static_cast<float>(last)) return curve[last];
    const auto i = static_cast<size_t>(scaled);
    const float a = curve[i];
    const float b = curve[i + 1];
    if (a == b) return a;
    const float f = d - static_cast<float>(i) * DeltaV;
    return ((b - a) * reciprocal) * f + a;
}

std::string section(const char* name, const Section& s, const std::string& from) {
    return elemtest::sectionElement("BiQuad", name, s, from);
}

std::string equaliser(const std::string& name, const std::string& input, const Section (&s)[3]) {
    return "<Graph Name=\"" + name + "\" Type=\"DSP\"><Inputs><Input " + input + "/></Inputs>" +
           section("P", s[0], "Element=\"Graph\" Output=\"0\"") + section("Q", s[1], "Element=\"P\" Output=\"out\"") +
           section("H", s[2], "Element=\"Q\" Output=\"out\"") +
           "<Output><Node Name=\"out\" Element=\"H\" Port=\"out\"/></Output></Graph>";
}

// A graph of `tables` lookup tables in a row; the equaliser's kernel shapes
// behind its sections only for a table on its own, and leaves a longer row to
// the follower's own pieces.
std::string shaper(const std::string& name, const std::string& from, int tables) {
    std::string elements;
    std::string input = "Element=\"Graph\" Output=\"0\"";
    for (int t = 0; t < tables; ++t) {
        const std::string table = "T" + std::to_string(t);
        elements += "<Element Type=\"LookupTableFilter\" Name=\"" + table +
                    "\"><Properties VinMin=\"-2\" VinMax=\"2\" DeltaV=\"0.25\" Vout=\"" + elemtest::joined(curve) +
                    "\"/><Inputs><Input Port=\"in\" " + input + "/></Inputs></Element>";
        input = "Element=\"" + table + "\" Output=\"out\"";
    }
    return "<Graph Name=\"" + name + "\" Type=\"DSP\"><Inputs><Input Graph=\"" + from + "\" Node=\"out\"/></Inputs>" +
           elements + "<Output><Node Name=\"out\" Element=\"T" + std::to_string(tables - 1) +
           "\" Port=\"out\"/></Output></Graph>";
}

const Section left[3] = {{{0.3f, 0.2f, 0.1f}, {-1.2f, 0.5f}},
                         {{0.5f, -0.25f, 0.125f}, {-0.4f, 0.1f}},
                         {{1.5f, -0.5f, 0.25f}, {-0.3f, 0.05f}}};
const Section right[3] = {{{1.0f, 0.5f, 0.25f}, {0.3f, 0.2f}},
                          {{0.2f, 0.4f, 0.2f}, {-0.9f, 0.3f}},
                          {{0.9f, 0.3f, -0.1f}, {0.1f, 0.2f}}};
// What "Q" of the right equaliser changes to in the middle of a run.
const Section rightLater{{0.7f, -0.1f, 0.05f}, {-0.6f, 0.2f}};

// Both equalisers and their shapers (two tables in a row on the right), the left equaliser's output also read by
// a graph of its own kind (which never follows it).
std::string description() {
    return "<System><Graphs>" + equaliser("L", "Graph=\"System\" Node=\"0\"", left) +
           equaliser("R", "Graph=\"System\" Node=\"1\"", right) + shaper("TL", "L", 1) + shaper("TR", "R", 2) +
           equaliser("D", "Graph=\"L\" Node=\"out\"", right) +
           "</Graphs><Outputs><Output Graph=\"TL\" Node=\"out\"/><Output Graph=\"TR\" Node=\"out\"/>"
           "<Output Graph=\"L\" Node=\"out\"/><Output Graph=\"R\" Node=\"out\"/><Output Graph=\"D\" Node=\"out\"/>"
           "</Outputs></System>";
}

struct Input {
    std::vector<float> left, right;
    Input() : left(1500), right(1500) {
        for (size_t n = 0; n < left.size(); ++n) {
            left[n] = static_cast<float>((n * 37) % 101) / 60.0f - 0.8f;
            right[n] = static_cast<float>((n * 53) % 89) / 40.0f - 1.1f;
        }
    }
};

// What switches between blocks: nothing, or graphs off and bypassed for a
// while and a section of the right equaliser changed from some sample on.
enum class Events { None, Switching };

// The five outputs at one level, in blocks of random sizes from `seed`.
std::vector<std::vector<float>> render(qel::InstructionSet::Level level, unsigned seed, Events events) {
    elemtest::LevelScope scope(level);
    auto driver = qel::Driver::create();
    std::istringstream stream(description());
    driver->init(stream);
    driver->setMaxBlockSize(160);
    driver->setSamplingRate(48000.0f);
    const Input x;
    std::vector<std::vector<float>> got(5);
    std::mt19937 sizes(seed);
    bool changed = false;
    for (size_t at = 0; at < x.left.size();) {
        const size_t n = std::min<size_t>(std::uniform_int_distribution<size_t>(1, 160)(sizes), x.left.size() - at);
        if (events == Events::Switching) {
            driver->getGraph("TR")->propertyChanged("Off", at >= 200 && at < 400 ? 1.0f : 0.0f);
            driver->getGraph("TL")->propertyChanged("Bypass", at >= 300 && at < 600 ? 1.0f : 0.0f);
            driver->getGraph("R")->propertyChanged("Off", at >= 700 && at < 800 ? 1.0f : 0.0f);
            driver->getGraph("L")->propertyChanged("Bypass", at >= 900 && at < 1000 ? 1.0f : 0.0f);
            if (at >= 1100 && !changed) {
                elemtest::changeSection(*driver->getGraph("R"), "Q", rightLater);
                changed = true;
            }
        }
        driver->process({x.left.data() + at, x.right.data() + at}, n);
        const auto& outputs = *driver->getOutputs();
        for (size_t c = 0; c < got.size(); ++c) got[c].insert(got[c].end(), outputs[c], outputs[c] + n);
        at += n;
    }
    return got;
}

std::vector<float> equalised(const Section (&s)[3], const std::vector<float>& x) {
    return directForm(s[2], directForm(s[1], directForm(s[0], x)));
}

std::vector<float> shapedAll(std::vector<float> x) {
    for (float& v : x) v = shaped(v);
    return x;
}

TEST(ChainFollower, EachChannelGivesItsOwnElementsResults) {
    const Input x;
    const std::vector<float> l = equalised(left, x.left);
    const std::vector<float> r = equalised(right, x.right);
    const std::vector<std::vector<float>> expected = {shapedAll(l), shapedAll(shapedAll(r)), l, r,
                                                      equalised(right, l)};
    for (auto level : elemtest::levelsHere())
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", seed " << seed);
            EXPECT_EQ(render(level, seed, Events::None), expected);
        }
}

// Graphs switched off and bypassed on either side of the pair, and one
// channel set differently part of the way: every level gives the plain
// path's bits, in blocks of any size.
TEST(ChainFollower, SwitchingBetweenBlocksGivesThePlainPathsBits) {
    for (unsigned seed : {4u, 5u, 6u}) {
        const auto plain = render(qel::InstructionSet::Plain, seed, Events::Switching);
        // The switches do reach the outputs.
        EXPECT_NE(plain, render(qel::InstructionSet::Plain, seed, Events::None));
        for (auto level : elemtest::levelsHere()) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", seed " << seed);
            EXPECT_EQ(render(level, seed, Events::Switching), plain);
        }
    }
}

// The equaliser kernel shapes behind its sections in its own loop, and says
// how far: all but the last few samples, each from the chain's final output.
TEST(ChainFollower, TheKernelShapesBehindItsSections) {
    if (qel::InstructionSet::supported() < qel::InstructionSet::Avx2) GTEST_SKIP() << "no AVX2 here";
    const Input x;
    const size_t n = 300;
    auto context = elemtest::context();
    std::vector<std::unique_ptr<qel::BiQuad>> sections;
    qel::ChainKernel* chains[2][3];
    for (size_t side = 0; side < 2; ++side)
        for (size_t s = 0; s < 3; ++s) {
            const Section& c = (side == 0 ? left : right)[s];
            sections.push_back(std::make_unique<qel::BiQuad>());
            sections.back()->init("S", {{"A", elemtest::joined(c.a)}, {"B", elemtest::joined(c.b)}}, context);
            sections.back()->setMaxBlockSize(static_cast<int64_t>(n));
            chains[side][s] = sections.back().get();
        }
    // One table behind the left chain, two in a row behind the right one.
    qel::LookupTableFilter tables[3];
    for (auto& table : tables) {
        table.init("T", {{"VinMin", "-2"}, {"VinMax", "2"}, {"DeltaV", "0.25"}, {"Vout", elemtest::joined(curve)}},
                   context);
        table.setMaxBlockSize(static_cast<int64_t>(n));
        ASSERT_TRUE(table.processesInPieces());
    }
    qel::TwinChainKernel* leftFollower[1] = {&tables[0]};
    qel::TwinChainKernel* rightFollower[2] = {&tables[1], &tables[2]};

    const std::vector<float> l(x.left.begin(), x.left.begin() + n);
    const std::vector<float> r(x.right.begin(), x.right.begin() + n);
    const std::vector<float> expectedLeft = shapedAll(equalised(left, l));
    const std::vector<float> expectedRight = shapedAll(shapedAll(equalised(right, r)));
    qel::ChainFollower follow;
    follow.schedule(0, leftFollower, 1, sections[2]->getOutputs()[0]);
    follow.schedule(1, rightFollower, 2, sections[5]->getOutputs()[0]);
    const size_t done = sections[0]->processTwinChains(chains[0], 3, x.left.data(), chains[1], 3, x.right.data(), n,
                                                       &follow);
    ASSERT_EQ(done, 3u);
    const size_t reached = follow.doneUpTo(0);
    EXPECT_GT(reached, 0u);
    EXPECT_LT(reached, n);
    EXPECT_EQ(follow.doneUpTo(1), 0u);
    const float* shaped = tables[0].getOutputs()[0];
    EXPECT_EQ(std::vector<float>(shaped, shaped + reached),
              std::vector<float>(expectedLeft.begin(), expectedLeft.begin() + static_cast<std::ptrdiff_t>(reached)));
    // The rest, and the other side whole, in the followers' own pieces.
    follow.runUpTo(n);
    EXPECT_EQ(std::vector<float>(shaped, shaped + n), expectedLeft);
    EXPECT_EQ(std::vector<float>(tables[2].getOutputs()[0], tables[2].getOutputs()[0] + n), expectedRight);
}

} // namespace
