// The MNA context: numbering of the unknowns, assembly of A and b from the
// stamps, listener notifications and the refusals while building.

#include <gtest/gtest.h>

#include "engine/circuit/MNAEventListener.h"
#include "engine/circuit/StampBlock.h"
#include "engine/circuit/Triode.h"
#include "engine/core/InvalidArgumentException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

using circuittest::add;
using enginetest::throwsExactly;
using qel::QELException;

// Compares A with a matrix written out row by row.
void expectMatrix(const Eigen::MatrixXd& actual, const std::vector<std::vector<float>>& rows) {
    ASSERT_EQ(actual.rows(), static_cast<Eigen::Index>(rows.size()));
    ASSERT_EQ(actual.cols(), static_cast<Eigen::Index>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows.size(); ++c)
            EXPECT_FLOAT_EQ(actual(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)), rows[r][c])
                << "entry (" << r << ", " << c << ")";
}

// V holds a at 5 V, R joins a and b, C hangs b to ground, S (branch form)
// holds c at 2 V through its current unknown.
struct SmallCircuit : ::testing::Test {
    qel::MNAContext context;
    const float gR = 1.0f / 1000.0f;
    const float gC = 2.0f * 1e-6f * 48000.0f; // trapezoidal companion at the default rate

    void SetUp() override {
        add(context, "Battery", "V", {"a", "GND"}, {{"Voltage", "5"}});
        add(context, "Resistor", "R", {"a", "b"}, {{"Resistance", "1000"}});
        add(context, "Capacitor", "C", {"b", "0"}, {{"Capacitance", "1e-6"}});
        add(context, "Battery", "S", {"c", "GND"}, {{"Voltage", "2"}, {"UseFixedVoltage", "false"}});
        context.setOutputNodes(std::make_shared<circuittest::Nodes>(circuittest::Nodes{"a", "b", "c"}));
        context.initialize();
    }
};

TEST_F(SmallCircuit, NumbersNodesThenCurrentsThenFixedNodes) {
    EXPECT_EQ(context.getLastNodeIndex(), 1);
    EXPECT_EQ(context.getNumberOfFixedNodes(), 1);
    EXPECT_EQ(context.getSize(), 4);
    EXPECT_EQ(context.getNodeIndex("b"), 0);
    EXPECT_EQ(context.getNodeIndex("c"), 1);
    EXPECT_EQ(context.getCurrentIndex("S"), 2);
    EXPECT_EQ(context.getNodeIndex("a"), 3);
    EXPECT_EQ(context.getCurrentIndex("R"), -1);
    EXPECT_EQ(*context.getComponents()[2]->getNodeIndices(), (std::vector<int32_t>{0, -1}));
}

TEST_F(SmallCircuit, TransientMatrixHasTheStampsAndUnitRowOfTheFixedNode) {
    //            b           c  iS  a
    expectMatrix(context.getLinearMatrix(), {{gR + gC, 0, 0, -gR},
                                             {0, 0, 1, 0},
                                             {0, 1, 0, 0},
                                             {0, 0, 0, 1}});
}

TEST_F(SmallCircuit, DCMatrixLeavesTheCapacitorOpen) {
    context.setAnalysis(0);
    expectMatrix(context.getLinearMatrix(), {{gR, 0, 0, -gR}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}});
}

TEST_F(SmallCircuit, RhsCarriesHistorySourceBranchValueAndImposedVoltage) {
    Eigen::VectorXd solution(4);
    solution << 1.0f, 0.0f, 0.0f, 0.0f; // b at 1 V
    context.setSolution(solution);
    context.notifySolutionUpdated(); // first step: s = -(G v)
    Eigen::VectorXd b(4);
    context.buildRhs(solution, b);
    EXPECT_FLOAT_EQ(b[0], gC * 1.0f);
    EXPECT_FLOAT_EQ(b[1], 0.0f);
    EXPECT_FLOAT_EQ(b[2], 2.0f);
    EXPECT_FLOAT_EQ(b[3], 5.0f);

    context.setSolution(Eigen::Vector4d(0.5, 2.0, 0.0, 5.0));
    EXPECT_EQ(*context.getOutputs(), (std::vector<float>{5.0f, 0.5f, 2.0f}));
}

// A component that fixes a node and also stamps into that node's row: the
// row stays the unit row and b holds only the imposed value.
struct Clamp : qel::Component {
    qel::StampBlock g{2, 2};
    double rhs[2] = {3.0, 7.0};
    void init(const std::string& n, const qel::PropertyMap& p, const std::shared_ptr<NameList>& nodes,
              qel::MNAContext* c) override {
        Component::init(n, p, nodes, c);
        fixedNodeName = (*nodes)[0];
        g.fill(4.0f);
    }
    double** getConductances() override { return g.rows(); }
    double** getB() override { return nullptr; }
    double** getC() override { return nullptr; }
    double** getD() override { return nullptr; }
    double* getRhs(Eigen::VectorXd&) override { return rhs; }
    int32_t getNumberOfCurrents() override { return 0; }
    bool isNonlinear() override { return false; }
    double** getJacobian(Eigen::VectorXd&) override { return nullptr; }
    bool hasRhs() override { return withRhs; }
    bool fixesNodeVoltage() override { return true; }
    bool withRhs = true;
};

TEST(MNAContext, FixedNodeRowIsAUnitRowWhateverIsStampedThere) {
    qel::MNAContext context;
    auto* clamp = new Clamp;
    clamp->init("K", {}, std::make_shared<circuittest::Nodes>(circuittest::Nodes{"p", "q"}), &context);
    context.addElement(clamp);
    context.initialize();
    // q is the ordinary node 0, p the fixed node 1.
    expectMatrix(context.getLinearMatrix(), {{4, 4}, {0, 1}});
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2), b(2);
    context.buildRhs(x, b);
    EXPECT_FLOAT_EQ(b[0], 7.0f);
    EXPECT_FLOAT_EQ(b[1], 3.0f);
}

// Records which operations the context asks for.
struct Probe : qel::Component {
    std::vector<std::string> calls;
    void init(const std::string& n, const qel::PropertyMap& p, const std::shared_ptr<NameList>& nodes,
              qel::MNAContext* c) override {
        Component::init(n, p, nodes, c);
    }
    double** getConductances() override { return nullptr; }
    double** getB() override { return note("getB"), nullptr; }
    double** getC() override { return note("getC"), nullptr; }
    double** getD() override { return note("getD"), nullptr; }
    double* getRhs(Eigen::VectorXd&) override { return note("getRhs"), nullptr; }
    int32_t getNumberOfCurrents() override { return 0; }
    bool isNonlinear() override { return false; }
    double** getJacobian(Eigen::VectorXd&) override { return note("getJacobian"), nullptr; }
    void setCurrentIndex(int32_t) override { note("setCurrentIndex"); }
    void note(const char* call) { calls.emplace_back(call); }
};

TEST(MNAContext, AsksOnlyForWhatTheRegistrationAnswersAllow) {
    qel::MNAContext context;
    auto* probe = new Probe;
    probe->init("P", {}, std::make_shared<circuittest::Nodes>(circuittest::Nodes{"a", "GND"}), &context);
    context.addElement(probe);
    add(context, "Resistor", "R", {"a", "0"}, {{"Resistance", "1"}});
    context.initialize();
    Eigen::VectorXd x = Eigen::VectorXd::Zero(1), b(1);
    context.getLinearMatrix();
    context.buildRhs(x, b);
    context.buildJacobian(x);
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_EQ(*probe->getNodeIndices(), (std::vector<int32_t>{0, -1}));
}

// Injects fixed currents into its nodes; an estimate-dependent one adds the
// estimate at the first unknown to each. Counts the right-hand sides asked for.
struct Injector : qel::Component {
    std::vector<double> values;
    std::vector<double> rhs;
    bool dependent = false;
    int calls = 0;
    void init(const std::string& n, const qel::PropertyMap& p, const std::shared_ptr<NameList>& nodes,
              qel::MNAContext* c) override {
        Component::init(n, p, nodes, c);
        rhs.assign(values.size(), 0.0);
    }
    double** getConductances() override { return nullptr; }
    double** getB() override { return nullptr; }
    double** getC() override { return nullptr; }
    double** getD() override { return nullptr; }
    double* getRhs(Eigen::VectorXd& x) override {
        ++calls;
        for (size_t r = 0; r < values.size(); ++r) rhs[r] = dependent ? values[r] + x[0] : values[r];
        return rhs.data();
    }
    int32_t getNumberOfCurrents() override { return 0; }
    bool isNonlinear() override { return dependent; }
    double** getJacobian(Eigen::VectorXd&) override { return nullptr; }
    bool hasRhs() override { return true; }
    bool rhsDependsOnEstimate() override { return dependent; }
};

// The prepared right-hand side adds each row's entries in the order the full
// assembly does: 1e16, then 1.25, then -1e16 is 2, not the 1.25 that summing
// the fixed entries first would give. Entries on a fixed node's row give way
// to the imposed voltage; the fixed entries are asked for once per solve.
TEST(MNAContext, PreparedRhsIsTheFullRhsBitForBit) {
    qel::MNAContext context;
    auto inject = [&](const std::string& name, const circuittest::Nodes& nodes, std::vector<double> values,
                      bool dependent) {
        auto* injector = new Injector;
        injector->values = std::move(values);
        injector->dependent = dependent;
        injector->init(name, {}, std::make_shared<circuittest::Nodes>(nodes), &context);
        context.addElement(injector);
        return injector;
    };
    Injector* before = inject("S1", {"a", "GND"}, {1e16, 0.0}, false);
    Injector* live = inject("D", {"a", "c"}, {1.0, 2.0}, true);
    Injector* after = inject("S2", {"b", "a"}, {3.0, -1e16}, false);
    add(context, "Battery", "V", {"c", "GND"}, {{"Voltage", "5"}});
    context.initialize();
    ASSERT_EQ(context.getNodeIndex("a"), 0);
    ASSERT_EQ(context.getNodeIndex("c"), 2);

    for (double estimate : {0.25, -3.5}) {
        Eigen::VectorXd x = Eigen::VectorXd::Zero(3), full(3), prepared(3);
        x[0] = estimate;
        context.buildRhs(x, full);
        const int beforeCalls = before->calls, liveCalls = live->calls;
        context.prepareRhs(x);
        context.buildPreparedRhs(x, prepared);
        context.buildPreparedRhs(x, prepared);
        for (Eigen::Index i = 0; i < 3; ++i) EXPECT_EQ(prepared[i], full[i]) << "entry " << i;
        EXPECT_EQ(before->calls, beforeCalls + 1);
        EXPECT_EQ(live->calls, liveCalls + 2);
        EXPECT_EQ(after->calls, before->calls);
    }
    Eigen::VectorXd x = Eigen::VectorXd::Zero(3), b(3);
    x[0] = 0.25;
    context.prepareRhs(x);
    context.buildPreparedRhs(x, b);
    EXPECT_EQ(b[0], 2.0);
    EXPECT_EQ(b[1], 3.0);
    EXPECT_EQ(b[2], 5.0);
}

// A stage whose one nonlinear component is a triode (the per-sample
// assembly then asks the triode directly) gives the right-hand side the
// full assembly gives, bit for bit: on the plate's row 1e16, then the
// triode's current, then -1e16 from a component registered after it. Its
// Jacobian is A plus the triode's 3×3 stamp at the unknowns of plate, grid
// and cathode, the way the component's contract places it.
TEST(MNAContext, SingleTriodeAssemblyKeepsThePlansOrder) {
    qel::MNAContext context;
    auto inject = [&](const std::string& name, const circuittest::Nodes& nodes, std::vector<double> values) {
        auto* injector = new Injector;
        injector->values = std::move(values);
        injector->init(name, {}, std::make_shared<circuittest::Nodes>(nodes), &context);
        context.addElement(injector);
    };
    add(context, "Battery", "VS", {"sup", "GND"}, {{"Voltage", "300"}});
    add(context, "Resistor", "RP", {"sup", "p"}, {{"Resistance", "100e3"}});
    inject("S1", {"p", "GND"}, {1e16, 0.0});
    auto* triode = add<qel::Triode>(context, "Triode", "V1", {"p", "g", "k"}, {{"Type", "12AX7"}});
    inject("S2", {"o", "p"}, {3.0, -1e16});
    add(context, "Resistor", "RG", {"g", "GND"}, {{"Resistance", "1e6"}});
    add(context, "Resistor", "RK", {"k", "GND"}, {{"Resistance", "1500"}});
    add(context, "Resistor", "RO", {"o", "GND"}, {{"Resistance", "1e6"}});
    context.initialize();
    const Eigen::Index n = context.getSize();
    const int32_t p = context.getNodeIndex("p"), g = context.getNodeIndex("g"), k = context.getNodeIndex("k");
    const Eigen::MatrixXd a = context.getLinearMatrix();

    for (const double plate : {150.0, 212.5, 90.0}) {
        Eigen::VectorXd x = Eigen::VectorXd::Zero(n), full(n), prepared(n);
        x[p] = plate;
        x[g] = -0.75;
        x[k] = 1.25;
        x[context.getNodeIndex("sup")] = 300.0;
        context.buildRhs(x, full);
        context.prepareRhs(x);
        context.buildPreparedRhs(x, prepared);
        for (Eigen::Index i = 0; i < n; ++i) EXPECT_EQ(prepared[i], full[i]) << "entry " << i << " at " << plate;

        Eigen::MatrixXd expected = a;
        Eigen::VectorXd probe = x;
        double** stamp = triode->getJacobian(probe);
        const int32_t nodes[3] = {p, g, k};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) expected(nodes[r], nodes[c]) = a(nodes[r], nodes[c]) + stamp[r][c];
        const Eigen::MatrixXd& jacobian = context.buildJacobian(x);
        for (Eigen::Index r = 0; r < n; ++r)
            for (Eigen::Index c = 0; c < n; ++c)
                EXPECT_EQ(jacobian(r, c), expected(r, c)) << "entry (" << r << ", " << c << ") at " << plate;
    }
}

// A resistor with both ends on one node adds its four entries into the same
// place, where they cancel; ground rows and columns are dropped.
TEST(MNAContext, RepeatedNodeNamesShareTheirUnknown) {
    qel::MNAContext context;
    auto* shorted = add(context, "Resistor", "Rs", {"a", "a"}, {{"Resistance", "1"}});
    add(context, "Resistor", "R", {"a", "0"}, {{"Resistance", "4"}});
    context.initialize();
    EXPECT_EQ(*shorted->getNodeIndices(), (std::vector<int32_t>{0, 0}));
    expectMatrix(context.getLinearMatrix(), {{0.25f}});
}

struct Recorder : qel::MNAEventListener {
    std::vector<std::string> events;
    void samplingRateChanged(double rate) override { events.push_back("rate " + std::to_string(int(rate))); }
    void solutionUpdated() override { events.push_back("solution"); }
    void analysisChanged(int32_t from, int32_t to) override {
        events.push_back("analysis " + std::to_string(from) + "->" + std::to_string(to));
    }
};

TEST(MNAContext, ListenersHearNothingUntilInitializedThenEveryCall) {
    qel::MNAContext context;
    Recorder recorder;
    context.addListener(&recorder);
    context.addListener(&recorder);
    add(context, "Resistor", "R", {"a", "0"}, {{"Resistance", "1"}});
    context.setSamplingRate(44100.0f);
    context.setAnalysis(0);
    context.notifySolutionUpdated();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FLOAT_EQ(context.getSamplingRate(), 44100.0f);

    context.initialize();
    context.setAnalysis(1);
    context.setAnalysis(1);
    context.notifySolutionUpdated();
    context.setSamplingRate(96000.0f);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"analysis 0->1", "analysis 1->1", "solution", "rate 96000"}));
}

TEST(MNAContext, Refusals) {
    using Nodes = circuittest::Nodes;
    {
        qel::MNAContext context;
        add(context, "Battery", "V", {"a", "GND"}, {{"Voltage", "1"}});
        EXPECT_TRUE(throwsExactly<QELException>([&] { context.initialize(); }, "No MNA nodes."));
    }
    {
        qel::MNAContext context;
        add(context, "Resistor", "R", {"a", "GND"}, {{"Resistance", "1"}});
        context.setOutputNodes(std::make_shared<Nodes>(Nodes{"a", "GND"}));
        EXPECT_TRUE(throwsExactly<QELException>([&] { context.initialize(); },
                                                "Output node with name GND does not exist."));
    }
    {
        qel::MNAContext context;
        add(context, "Resistor", "R", {"a", "GND"}, {{"Resistance", "1"}});
        EXPECT_TRUE(throwsExactly<QELException>(
            [&] { add(context, "Resistor", "R", {"a", "b"}, {{"Resistance", "1"}}); },
            "Duplicate component name: R"));
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { context.getElement("Q"); },
                                                                 "MNAContext cannot find element with name Q"));
        context.initialize();
        EXPECT_TRUE(throwsExactly<QELException>(
            [&] { add(context, "Resistor", "S", {"a", "b"}, {{"Resistance", "1"}}); },
            "Cannot add components after the context was initialized"));
    }
    {
        qel::MNAContext context;
        Clamp clamp;
        clamp.withRhs = false;
        clamp.init("K", {}, std::make_shared<Nodes>(Nodes{"p", "q"}), &context);
        EXPECT_TRUE(throwsExactly<QELException>([&] { context.addElement(&clamp); },
                                                "Fixed voltage component must have rhs. Component name=K"));
    }
}

} // namespace
