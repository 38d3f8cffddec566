// The lookup-table amplifier: lookups against its tables and an interpolation
// written here, with and without input current and feedback, solved in
// circuits, and its refusals.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/LookupTableAmp.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/core/InvalidArgumentException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

using circuittest::add;
using circuittest::Nodes;
using circuittest::with;
using circuittest::without;
using enginetest::throwsExactly;
using qel::InvalidArgumentException;
using qel::LookupTableAmp;
using qel::PropertyMap;

PropertyMap grid(const std::string& vout, const std::string& iin = "") {
    PropertyMap p = {{"VinMin", "-1"}, {"VinMax", "0.5"}, {"DeltaV", "0.5"}, {"Vout", vout}};
    if (!iin.empty()) p["Iin"] = iin;
    return p;
}

// One amplifier on its own context; x holds every unknown.
struct Bench {
    qel::MNAContext context;
    LookupTableAmp* amp = nullptr;
    Eigen::VectorXd x;

    Bench(const PropertyMap& properties, const Nodes& nodes = {"in", "out"}) {
        amp = add<LookupTableAmp>(context, "LookupTableAmp", "T", nodes, properties);
        context.initialize();
        x = Eigen::VectorXd::Zero(context.getSize());
    }
    const double* at(float input, float feedbackVoltage = 0) {
        x[context.getNodeIndex("in")] = input;
        if (context.getNodeIndex("fb") >= 0) x[context.getNodeIndex("fb")] = feedbackVoltage;
        return amp->getRhs(x);
    }
};

// The table's curve written out: flat over the first interval, linear
// between later grid points, the last entry from the last grid point on.
double tableValue(const std::vector<double>& table, double vinMin, double deltaV, double v) {
    const double t = (v - vinMin) / deltaV;
    if (t < 1) return table.front();
    if (t >= static_cast<double>(table.size() - 1)) return table.back();
    const size_t k = static_cast<size_t>(t);
    return table[k] + (table[k + 1] - table[k]) * (t - static_cast<double>(k));
}

} // namespace

TEST(LookupTableAmp, OutputFollowsItsTable) {
    PropertyMap p = grid("0|1|4|9");
    p["UseInputCurrent"] = "0";
    Bench bench(p);
    struct Point {
        float input, output;
    } points[] = {{-1.0f, 0.0f}, {-0.75f, 0.0f}, {-0.25f, 2.5f}, {0.0f, 4.0f},
                  {0.25f, 6.5f}, {0.5f, 9.0f},   {7.0f, 9.0f},   {-3.0f, 0.0f}};
    for (const Point& p : points) {
        const double* rhs = bench.at(p.input);
        EXPECT_FLOAT_EQ(rhs[1], p.output) << p.input;
        EXPECT_EQ(rhs[0], 0.0f) << p.input;
    }
    EXPECT_TRUE(bench.amp->fixesNodeVoltage());
    EXPECT_EQ(bench.amp->getFixedNodeName(), "out");
}

TEST(LookupTableAmp, InputCurrentAndItsSlope) {
    Bench bench(grid("0|1|4|9", "0|0.001|0.004|0.009"));
    EXPECT_TRUE(bench.amp->isNonlinear());
    const std::vector<float> slopes = {0.002f, 0.004f, 0.008f, 0.01f};
    ASSERT_EQ(bench.amp->getIinSlope()->size(), slopes.size());
    for (size_t k = 0; k < slopes.size(); ++k) EXPECT_FLOAT_EQ((*bench.amp->getIinSlope())[k], slopes[k]);
    const double* rhs = bench.at(-0.25f);
    EXPECT_FLOAT_EQ(rhs[0], -2.5e-3f);
    EXPECT_FLOAT_EQ(rhs[1], 2.5f);
    double** j = bench.amp->getJacobian(bench.x);
    EXPECT_FLOAT_EQ(j[0][0], 0.006f);
    EXPECT_EQ(j[0][1], 0.0f);
    EXPECT_EQ(j[1][0], 0.0f);
    EXPECT_EQ(j[1][1], 0.0f);
    EXPECT_FLOAT_EQ(bench.at(5.0f)[0], -0.009f);

    // "UseInputCurrent" 1 selects it (as its absence does); 0 or "true" do not, and Iin is then not read.
    for (const char* use : {"0", "true"}) {
        PropertyMap p = grid("0|1|4|9", "0|0.001");
        p["UseInputCurrent"] = use;
        Bench off(p);
        EXPECT_FALSE(off.amp->isNonlinear()) << use;
        EXPECT_EQ(off.at(0.25f)[0], 0.0f) << use;
        EXPECT_EQ(off.amp->getIin(), nullptr) << use;
    }
}

TEST(LookupTableAmp, FeedbackNodeEntries) {
    PropertyMap p = grid("0|1|4|9", "0|0.001|0.004|0.009");
    p["UseFeedback"] = "true";
    Bench bench(p, {"in", "out", "fb"});
    // u = v(in) - VinMin - v(fb): 0.5 - (-1) - 0.75 = 0.75, as an input of -0.25 without feedback.
    const double* rhs = bench.at(0.5f, 0.75f);
    EXPECT_FLOAT_EQ(rhs[1], 2.5f);
    EXPECT_FLOAT_EQ(rhs[0], -2.5e-3f);
    EXPECT_EQ(rhs[2], 0.0f); // the feedback node draws no current
    double** j = bench.amp->getJacobian(bench.x);
    EXPECT_FLOAT_EQ(j[0][0], 0.006f);
    EXPECT_FLOAT_EQ(j[0][2], -0.006f); // the input current falls as the feedback voltage rises
    for (int r = 1; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(j[r][c], 0.0f) << r << c;
}

TEST(LookupTableAmp, SolvedInACircuit) {
    // A soft clipper on a 0.1 V grid from -2 V: Vout = 1.5·tanh(v), and with
    // the input current a grid-like 1 mA/V² above -0.5 V, fed from a source
    // through 1 kΩ. With feedback, a quarter of the output is subtracted from
    // the input (the held output follows by fixed-point steps, which this keeps contracting).
    const double vinMin = -2.0, deltaV = 0.1;
    std::vector<double> vout, iin;
    std::string voutText, iinText;
    // Each entry as the component reads it back from the text (six decimals, then float).
    auto append = [](std::vector<double>& table, std::string& text, double value) {
        const std::string written = std::to_string(value);
        text += (text.empty() ? "" : "|") + written;
        table.push_back(static_cast<float>(std::stod(written)));
    };
    for (int k = 0; k <= 40; ++k) {
        const double v = vinMin + k * deltaV;
        append(vout, voutText, 1.5 * std::tanh(v));
        append(iin, iinText, v > -0.5 ? 1e-3 * (v + 0.5) * (v + 0.5) : 0.0);
    }
    for (bool inputCurrent : {false, true})
        for (bool feedback : {false, true})
            for (double source : {-1.7, 0.23, 0.9, 3.0}) {
                SCOPED_TRACE(std::string(inputCurrent ? "input current" : "no input current") +
                             (feedback ? ", feedback" : "") + ", source " + std::to_string(source));
                auto context = std::make_shared<qel::MNAContext>();
                add(*context, "Battery", "V", {"src", "GND"}, {{"Voltage", std::to_string(source)}});
                add(*context, "Resistor", "RS", {"src", "in"}, {{"Resistance", "1000"}});
                PropertyMap p = {{"VinMin", "-2"}, {"VinMax", "2"}, {"DeltaV", "0.1"}, {"Vout", voutText},
                                 {"Iin", iinText}, {"UseInputCurrent", inputCurrent ? "1" : "0"}};
                Nodes nodes = {"in", "out"};
                if (feedback) {
                    p["UseFeedback"] = "true";
                    nodes.push_back("fb");
                    add(*context, "Resistor", "RF1", {"out", "fb"}, {{"Resistance", "3000"}});
                    add(*context, "Resistor", "RF2", {"fb", "GND"}, {{"Resistance", "1000"}});
                }
                add(*context, "LookupTableAmp", "T", nodes, p);
                add(*context, "Resistor", "RL", {"out", "GND"}, {{"Resistance", "10000"}});
                context->initialize();
                qel::NewtonSolver solver;
                solver.setProperties(
                    {{"RelativeTollerance", "1e-6"}, {"AbsoluteTollerance", "1e-6"}, {"MaxIterations", "200"}});
                solver.init(context);
                Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
                // The float interpolation leaves a two-point cycle of a few ulps: the tolerance sits above it.
                ASSERT_TRUE(solver.solve(x));
                const double vin = x[context->getNodeIndex("in")];
                const double vfb = feedback ? x[context->getNodeIndex("fb")] : 0.0;
                const double out = x[context->getNodeIndex("out")];
                // The controlling voltage as the amplifier sees it, shifted back onto the table's grid.
                const double control = vin - vfb;
                EXPECT_NEAR(out, tableValue(vout, vinMin, deltaV, control), 2e-6);
                if (feedback) {
                    EXPECT_NEAR(vfb, out / 4, 1e-6);
                }
                const double drawn = inputCurrent ? tableValue(iin, vinMin, deltaV, control) : 0.0;
                EXPECT_NEAR((source - vin) / 1000.0, drawn, 1e-8);
            }
}

TEST(LookupTableAmp, TableChanges) {
    Bench bench(grid("0|1|4|9", "0|0.001|0.004|0.009"));
    auto five = std::make_shared<std::vector<float>>(5, 1.0f);
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { bench.amp->propertyChanged("Vout", five); },
        "LookupTableAmp: size of Vout (4) is not equal to the size of values (5 )"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { bench.amp->propertyChanged("Iin", five); },
        "LookupTableAmp: size of Iin (4) is not equal to the size of values (5 )"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { bench.amp->propertyChanged("Vout", std::make_shared<std::vector<float>>()); },
        "LookupTableAmp: empty Vout values array. "));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { bench.amp->propertyChanged("Iin", std::make_shared<std::vector<float>>()); },
        "LookupTableAmp: empty Iin values array. "));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { bench.amp->propertyChanged("VinMin", five); },
        "propertyChanged: Invalid property name: VinMin. LookupTableAmp name=T"));
    EXPECT_EQ(*bench.amp->getVout(), (std::vector<float>{0, 1, 4, 9}));

    // A vector change shares the caller's vector; a new Iin brings its slopes.
    auto table = std::make_shared<std::vector<float>>(std::vector<float>{0, 2, 8, 18});
    bench.amp->propertyChanged("Vout", table);
    EXPECT_EQ(bench.amp->getVout(), table);
    EXPECT_FLOAT_EQ(bench.at(-0.25f)[1], 5.0f);
    bench.amp->propertyChanged("Iin", std::make_shared<std::vector<float>>(std::vector<float>{0, 0, 0, 0.004f}));
    const std::vector<float> slopes = {0.0f, 0.0f, 0.004f, 0.008f};
    for (size_t k = 0; k < slopes.size(); ++k) EXPECT_FLOAT_EQ((*bench.amp->getIinSlope())[k], slopes[k]);

    // Refilled from text: any length, as long as both tables stay equally long and Vout is not empty.
    bench.amp->propertiesChanged({{"Vout", "1|2|3|4|5"}, {"Iin", "0|0|0|0|1"}});
    EXPECT_EQ(bench.amp->getVout()->size(), 5u);
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { bench.amp->propertiesChanged({{"Vout", "1|2|3"}}); },
        "LookupTableAmp: size of Iin (5) is not equal to the size of Vout (3). LookupTableAmp name=T"));
    EXPECT_EQ(bench.amp->getVout()->size(), 5u); // left as it was
    PropertyMap noCurrent = grid("0|1|4|9");
    noCurrent["UseInputCurrent"] = "0";
    Bench plain(noCurrent);
    plain.amp->propertiesChanged({{"Vout", "3|2|1"}});
    EXPECT_EQ(*plain.amp->getVout(), (std::vector<float>{3, 2, 1}));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { plain.amp->propertyChanged("Iin", five); },
        "propertyChanged: Invalid property name: Iin. LookupTableAmp name=T"));
}

TEST(LookupTableAmp, Refusals) {
    PropertyMap feedback = grid("0|1");
    feedback["UseFeedback"] = "true";
    struct Case {
        Nodes nodes;
        PropertyMap properties;
        std::string message;
    } cases[] = {
        {{"in", "out"}, feedback, "LookupTableAmp, name=T, must have 3 nodes."},
        {{"in", "out", "fb"}, grid("0|1"), "LookupTableAmp, name=T, must have 2 nodes."},
        {{"in", "GND"}, grid("0|1"), "LookupTableAmp cannot have a grounded node. LookupTableAmp name=T"},
        {{"in", "out", "0"}, feedback, "LookupTableAmp cannot have a grounded node. LookupTableAmp name=T"},
        {{"in", "out"}, without(grid("0|1"), "VinMin"), "VinMin is not defined. LookupTableAmp name=T"},
        {{"in", "out"}, without(grid("0|1"), "VinMax"), "VinMax is not defined. LookupTableAmp name=T"},
        {{"in", "out"}, without(grid("0|1"), "DeltaV"), "DeltaV is not defined. LookupTableAmp name=T"},
        {{"in", "out"}, with(grid("0|1"), "DeltaV", "0"), "DeltaV must be greater than 0. LookupTableAmp name=T"},
        {{"in", "out"}, with(grid("0|1"), "DeltaV", "abc"), "DeltaV must be greater than 0. LookupTableAmp name=T"},
        // A lookup needs a Vout entry, and an input current entry at the same grid point.
        {{"in", "out"}, without(grid("0|1"), "Vout"), "LookupTableAmp: empty Vout table. LookupTableAmp name=T"},
        {{"in", "out"}, grid("|"), "LookupTableAmp: empty Vout table. LookupTableAmp name=T"},
        {{"in", "out"}, grid("0|1|4", "0|1"),
         "LookupTableAmp: size of Iin (2) is not equal to the size of Vout (3). LookupTableAmp name=T"},
    };
    for (const Case& c : cases) {
        qel::MNAContext context;
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
            [&] { add(context, "LookupTableAmp", "T", c.nodes, c.properties); }, c.message));
    }
}
