// DSP graph structure, element order and the three processing methods, on
// fake elements supplied through an extension registry.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/engine/core/DSPGraphTestSupport.h"
#include "tests/engine/ExceptionTestSupport.h"

namespace {

using fake::GraphBuilder;
using qel::scalar;

// Graph properties for a processing method. Only Iterative gets the tolerance keys, spelled as
// DSPGraph reads them: relative 0.1, absolute 0.01 and the given iteration cap.
qel::PropertyMap method(const std::string& name, int maxIterations = 100) {
    qel::PropertyMap properties{{"ProcessingMethod", name}};
    if (name == "Iterative") {
        properties["RelativeTollerance"] = "0.1";
        properties["AbsoluteTollerance"] = "0.01";
        properties["MaxIterations"] = std::to_string(maxIterations);
    }
    return properties;
}

using enginetest::messageOf;

// Feeds input `port` of element `to`, from output `port`-less element `from` or from the graph
// input.
struct Connection {
    std::string to;
    int32_t port;
    std::string from; // "" = graph input
};

// One graph shape: init either yields `order`, or fails with `error` when that is non-null.
struct OrderCase {
    const char* label;
    const char* method;
    std::vector<std::pair<std::string, std::string>> elements; // type, name in registration order
    std::vector<Connection> connections;
    std::vector<std::string> order; // expected, by name
    const char* error;              // expected init failure instead
};

// Block demands a DAG, while Sequential and Iterative accept cycles and cut them by search order.
// With no connections the order is reverse registration; a diamond runs its later-registered
// branch first.
const OrderCase orderCases[] = {
    {"chain registered backwards", "Block",
     {{"Scale", "C"}, {"Scale", "B"}, {"Scale", "A"}},
     {{"A", 0, ""}, {"B", 0, "A"}, {"C", 0, "B"}},
     {"A", "B", "C"}, nullptr},
    {"nothing connected: reverse registration", "Block",
     {{"Scale", "X"}, {"Scale", "Y"}, {"Scale", "Z"}}, {}, {"Z", "Y", "X"}, nullptr},
    {"diamond: later branch first", "Block",
     {{"Scale", "A"}, {"Scale", "B"}, {"Scale", "C"}, {"Adder", "D"}},
     {{"A", 0, ""}, {"B", 0, "A"}, {"C", 0, "A"}, {"D", 0, "B"}, {"D", 1, "C"}},
     {"A", "C", "B", "D"}, nullptr},
    {"two ports from one source", "Block",
     {{"Adder", "D"}, {"Scale", "A"}}, {{"A", 0, ""}, {"D", 0, "A"}, {"D", 1, "A"}}, {"A", "D"}, nullptr},
    {"self loop under Block", "Block",
     {{"Adder", "S"}}, {{"S", 0, ""}, {"S", 1, "S"}}, {}, "Filters do not form a DAG."},
    {"self loop under Sequential", "Sequential",
     {{"Adder", "S"}}, {{"S", 0, ""}, {"S", 1, "S"}}, {"S"}, nullptr},
    {"self loop under Iterative", "Iterative",
     {{"Adder", "S"}}, {{"S", 0, ""}, {"S", 1, "S"}}, {"S"}, nullptr},
    {"mutual feedback under Block", "Block",
     {{"Scale", "A"}, {"Scale", "B"}}, {{"A", 0, "B"}, {"B", 0, "A"}}, {}, "Filters do not form a DAG."},
    {"mutual feedback, A first", "Sequential",
     {{"Scale", "A"}, {"Scale", "B"}}, {{"A", 0, "B"}, {"B", 0, "A"}}, {"A", "B"}, nullptr},
    {"mutual feedback, B first", "Iterative",
     {{"Scale", "B"}, {"Scale", "A"}}, {{"A", 0, "B"}, {"B", 0, "A"}}, {"B", "A"}, nullptr},
    {"loop of three in registration order", "Iterative",
     {{"Adder", "A"}, {"Scale", "B"}, {"Scale", "C"}},
     {{"A", 0, ""}, {"A", 1, "C"}, {"B", 0, "A"}, {"C", 0, "B"}},
     {"A", "B", "C"}, nullptr},
    // Roots in index order start at C, so the search cuts B->C, not C->A.
    {"loop of three registered backwards", "Sequential",
     {{"Scale", "C"}, {"Scale", "B"}, {"Adder", "A"}},
     {{"A", 0, ""}, {"A", 1, "C"}, {"B", 0, "A"}, {"C", 0, "B"}},
     {"C", "A", "B"}, nullptr},
    {"loop of three under Block", "Block",
     {{"Adder", "A"}, {"Scale", "B"}, {"Scale", "C"}},
     {{"A", 0, ""}, {"A", 1, "C"}, {"B", 0, "A"}, {"C", 0, "B"}},
     {}, "Filters do not form a DAG."},
};

TEST(DSPGraphOrder, TableOfShapes) {
    for (const OrderCase& c : orderCases) {
        SCOPED_TRACE(c.label);
        // Each case builds a fresh graph, so no state carries from one shape to the next.
        GraphBuilder builder(1, method(c.method));
        for (const auto& [type, name] : c.elements) builder.add(type, name);
        for (const Connection& connection : c.connections)
            builder.connect(connection.to, connection.port, connection.from);
        if (c.error) {
            EXPECT_EQ(messageOf([&] { builder.build(); }), c.error);
            // A failed init leaves the graph uninitialized.
            EXPECT_FALSE(builder.graph->isInitialized());
            continue;
        }
        auto graph = builder.build();
        std::vector<std::string> order;
        // getOrder yields element indices, which equal registration positions, so builder.names
        // turns them back into labels.
        for (int32_t index : graph->getOrder()) order.push_back(builder.names[static_cast<size_t>(index)]);
        EXPECT_EQ(order, c.order);
    }
}

// Element B reads element A, but B is registered first.
std::shared_ptr<qel::DSPGraph> backwardChain(GraphBuilder& builder) {
    // B gets index 0 and A index 1, so the B-reads-A connection points backwards in index order.
    builder.add("Scale", "B");
    builder.add("Scale", "A");
    builder.connect("A", 0, "").connect("B", 0, "A").output("B");
    auto graph = builder.build();
    // process refuses to run before a block size is set.
    graph->setMaxBlockSize(8);
    return graph;
}

// Both graphs run Scale twice, ×2 then ×2, so Block gives 4x. Sequential runs B before A and reads
// A's output one sample late.
TEST(DSPGraphProcessing, SequentialBackwardConnectionLagsOneSample) {
    GraphBuilder blockBuilder(1, method("Block"));
    GraphBuilder sequentialBuilder(1, method("Sequential"));
    auto block = backwardChain(blockBuilder);
    auto sequential = backwardChain(sequentialBuilder);

    std::vector<scalar> previousBlock(8, 0.0f);
    for (int run = 0; run < 2; ++run) {
        std::vector<scalar> x(8);
        // Run 0 feeds 1..8 and run 1 feeds 9..16. Sequential's first sample is 0 in run 0 and 4 ×
        // 8 = 32 in run 1.
        for (size_t s = 0; s < x.size(); ++s) x[s] = static_cast<scalar>(run * 8 + static_cast<int>(s) + 1);
        block->process({x.data()}, 8);
        sequential->process({x.data()}, 8);
        const scalar* blockOut = block->getResult(0);
        const scalar* sequentialOut = sequential->getResult(0);
        for (size_t s = 0; s < 8; ++s) {
            EXPECT_EQ(blockOut[s], 4.0f * x[s]);
            // The sample before the first one of this block comes from the last block.
            const scalar expected = s == 0 ? previousBlock[7] : blockOut[s - 1];
            EXPECT_EQ(sequentialOut[s], expected) << "run " << run << " sample " << s;
        }
        previousBlock.assign(blockOut, blockOut + 8);
    }
}

// A restarted graph runs on as a new one: the sample a backward connection
// carries into the next block is silence again.
TEST(DSPGraphProcessing, RestartForgetsTheSampleCarriedIntoTheNextBlock) {
    // The first block starts from silence: 0, 4, 8, and so on.
    GraphBuilder builder(1, method("Sequential"));
    auto graph = backwardChain(builder);
    std::vector<scalar> x{1, 2, 3, 4, 5, 6, 7, 8};
    graph->process({x.data()}, 8);
    const std::vector<scalar> first(graph->getResult(0), graph->getResult(0) + 8);
    graph->process({x.data()}, 8);
    // The second block starts at 32, carried over from the first, so it differs.
    EXPECT_NE(graph->getResult(0)[0], first[0]);
    graph->restart();
    graph->process({x.data()}, 8);
    // After restart the same input reproduces the first block exactly.
    EXPECT_EQ(std::vector<scalar>(graph->getResult(0), graph->getResult(0) + 8), first);
}

// Adder S reads x and its own previous output, so it sums as it goes: 1, 3, 6, 10, 15, 21.
TEST(DSPGraphProcessing, SequentialSelfLoopAccumulates) {
    GraphBuilder builder(1, method("Sequential"));
    builder.add("Adder", "S");
    builder.connect("S", 0, "").connect("S", 1, "S").output("S");
    auto graph = builder.build();
    graph->setMaxBlockSize(6);
    const std::vector<scalar> x{1, 2, 3, 4, 5, 6};
    graph->process({x.data()}, 6);
    scalar sum = 0.0f;
    for (size_t s = 0; s < x.size(); ++s) {
        sum += x[s];
        EXPECT_EQ(graph->getResult(0)[s], sum);
    }
}

// y = x + 0.5 y by fixed-point iteration from 0, x = 1: trial k gives
// 2 - 2^-k and changes by 2^-k. The first change within 0.01 (and within
// 0.1 of the value) is 2^-7, so trials 0..7 run: eight, ending at 1.9921875.
TEST(DSPGraphProcessing, IterativeConvergesAsWorkedByHand) {
    struct Case {
        int maxIterations;
        int trials;
        scalar output;
    } cases[] = {{100, 8, 1.9921875f}, {3, 3, 1.75f}, {1, 1, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxIterations);
        GraphBuilder builder(1, method("Iterative", c.maxIterations));
        // The typed add hands back the adder so its trial count can be read.
        auto* adder = builder.add<fake::Base>("Adder", "A");
        builder.add("Scale", "H", {{"Factor", "0.5"}});
        // A = x + H and H = 0.5·A form the feedback loop the iteration solves.
        builder.connect("A", 0, "").connect("A", 1, "H").connect("H", 0, "A").output("A");
        auto graph = builder.build();
        graph->setMaxBlockSize(1);
        const scalar x = 1.0f;
        graph->process({&x}, 1);
        EXPECT_EQ(adder->iterateCalls, c.trials);
        EXPECT_EQ(graph->getResult(0)[0], c.output);
    }
}

// Script's trial i yields script[i], so the stop rule is driven by chosen values.
TEST(DSPGraphProcessing, IterativeStopTest) {
    const scalar nan = std::numeric_limits<scalar>::quiet_NaN();
    struct Case {
        const char* label;
        std::vector<scalar> trials;
        int maxIterations;
        int expectedTrials;
    } cases[] = {
        {"change 0.005 to 0.5 converges", {0.495f, 0.5f, 0.9f}, 10, 2},
        {"change 0.005 to 0.01 is relatively too large", {0.005f, 0.01f, 0.01f}, 10, 3},
        {"one trial allowed", {0.0f, 1.0f}, 1, 1},
        {"a NaN change never converges", {1.0f, nan}, 10, 10},
        {"NaN from the start never converges", {nan}, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GraphBuilder builder(1, method("Iterative", c.maxIterations));
        auto* script = builder.add<fake::Script>("Script", "S");
        script->script = c.trials;
        builder.connect("S", 0, "").output("S");
        auto graph = builder.build();
        graph->setMaxBlockSize(1);
        // Script ignores its input, so zero is as good as any.
        const scalar x = 0.0f;
        graph->process({&x}, 1);
        EXPECT_EQ(script->iterateCalls, c.expectedTrials);
    }
}

// A second output that settles must not hide a NaN on the first.
TEST(DSPGraphProcessing, IterativeNaNOnOneOutputOfTwoKeepsIterating) {
    const scalar nan = std::numeric_limits<scalar>::quiet_NaN();
    GraphBuilder builder(1, method("Iterative", 6));
    auto* bad = builder.add<fake::Script>("Script", "Bad");
    auto* good = builder.add<fake::Script>("Script", "Good");
    // Good settles at once on 0.5, while Bad goes 1 then NaN. Stopping needs every output to
    // settle, so Bad runs to the cap of 6.
    bad->script = {1.0f, nan};
    good->script = {0.5f};
    builder.connect("Bad", 0, "").connect("Good", 0, "").output("Bad").output("Good");
    auto graph = builder.build();
    graph->setMaxBlockSize(1);
    const scalar x = 0.0f;
    graph->process({&x}, 1);
    EXPECT_EQ(bad->iterateCalls, 6);
}

// Each method is run with each switch setting.
TEST(DSPGraphProcessing, SwitchesBypassWinsOverOff) {
    struct Case {
        bool off;
        bool bypass;
        scalar factor; // output = factor x input
        bool elementsRun;
    } cases[] = {{false, false, 2.0f, true}, {true, false, 0.0f, false}, {false, true, 1.0f, false},
                 {true, true, 1.0f, false}};
    for (const char* methodName : {"Block", "Sequential", "Iterative"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(methodName) + (c.off ? " off" : "") + (c.bypass ? " bypass" : ""));
            GraphBuilder builder(1, method(methodName));
            auto* scale = builder.add<fake::Base>("Scale", "A");
            builder.connect("A", 0, "").output("A");
            auto graph = builder.build();
            graph->setMaxBlockSize(4);
            graph->setOff(c.off, 0);
            graph->setBypass(c.bypass, 0);
            const std::vector<scalar> x{1, -2, 3, -4};
            graph->process({x.data()}, 4);
            for (size_t s = 0; s < 4; ++s) EXPECT_EQ(graph->getResult(0)[s], c.factor * x[s]);
            // Counting both process and iterate calls covers all three methods with one check.
            EXPECT_EQ(scale->processCalls + scale->iterateCalls > 0, c.elementsRun);
        }
    }
}

TEST(DSPGraphProcessing, BypassNeedsAsManyInputsAsOutputs) {
    // Two inputs but one output, so bypass cannot map input to output.
    GraphBuilder builder(2);
    builder.add("Adder", "A");
    builder.connect("A", 0, "", 0).connect("A", 1, "", 1).output("A");
    auto graph = builder.build();
    graph->setMaxBlockSize(4);
    graph->setBypass(true, 0);
    const std::vector<scalar> x(4, 1.0f);
    // The mismatch is caught in process, not in setBypass.
    EXPECT_EQ(messageOf([&] { graph->process({x.data(), x.data()}, 4); }),
              "DSPGraph: Cannot bypass a graph that does not have the same number of inputs and outputs. Graph name: G");
}

// A port nothing feeds, and a graph input the caller leaves null, reach the
// element as silence of the block's length, under both block-wise methods.
TEST(DSPGraphProcessing, UnconnectedPortsReadSilence) {
    // "open" has port 1 unconnected, left at source -2 by the builder, while "nullFed" reads graph
    // input 1, which the caller passes as null.
    for (const char* name : {"Block", "Sequential"}) {
        SCOPED_TRACE(name);
        GraphBuilder builder(2, method(name));
        auto* open = builder.add<fake::Strict>("Strict", "open");
        auto* nullFed = builder.add<fake::Strict>("Strict", "nullFed");
        builder.connect("open", 0, "", 0).connect("nullFed", 0, "", 0).connect("nullFed", 1, "", 1);
        builder.output("open").output("nullFed");
        auto graph = builder.build();
        graph->setMaxBlockSize(64);
        std::vector<scalar> x(64);
        // Samples run from -20 to 43, so silence on the other port leaves every sample equal to x.
        for (size_t s = 0; s < x.size(); ++s) x[s] = static_cast<scalar>(s) - 20.0f;
        graph->process({x.data(), nullptr}, 64);
        // Strict counts null port pointers, so zero shows the graph hands over silence buffers
        // instead.
        EXPECT_EQ(open->nullInputs, 0);
        EXPECT_EQ(nullFed->nullInputs, 0);
        for (size_t s = 0; s < x.size(); ++s) {
            EXPECT_EQ(graph->getResult(0)[s], x[s]) << s;
            EXPECT_EQ(graph->getResult(1)[s], x[s]) << s;
        }
    }
}

TEST(DSPGraphProcessing, RefusesBlocksItCannotHold) {
    GraphBuilder builder(1);
    builder.add("Scale", "A");
    builder.connect("A", 0, "").output("A");
    const std::vector<scalar> x(8, 1.0f);
    // A graph that has not been through init is refused first.
    EXPECT_EQ(messageOf([&] { builder.graph->process({x.data()}, 4); }),
              "DSPGraph is not initialized. DSPGraph Name: G");
    auto graph = builder.build();
    // Before any block size the element buffers do not exist yet.
    EXPECT_EQ(messageOf([&] { graph->process({x.data()}, 4); }), "DSPGraph: maxBlockSize is not set. DSPGraph name: G");
    // A zero block size is rejected as an argument; the message has no space before the number.
    EXPECT_EQ(messageOf([&] { graph->setMaxBlockSize(0); }), "DSPGraph: Invalid maxBlockSize0");
    graph->setMaxBlockSize(4);
    // A block longer than the set maximum of 4 is refused.
    EXPECT_EQ(messageOf([&] { graph->process({x.data()}, 5); }),
              "maxBlockSize is less than input size. DSPGraph name: G maxBlockSize: 4 input size:5");
    // Fewer input pointers than graph inputs is an error.
    EXPECT_EQ(messageOf([&] { graph->process({}, 4); }), "DSPGraph: Too few inputs. DSPGraph name: G inputs: 0 expected: 1");
    graph->process({x.data()}, 0); // an empty block is fine and still sets the outputs
    // The result is element 0's own output buffer, not a copy.
    EXPECT_EQ(graph->getResult(0), graph->getDSPContext()->getElements()[0]->getOutputs()[0]);
}

TEST(DSPGraphStructure, InitRejectsTablesThatPointNowhere) {
    struct Case {
        const char* label;
        std::function<void(GraphBuilder&)> wire;
        const char* message;
    } cases[] = {
        {"graph input beyond the inputs", [](GraphBuilder& b) { b.connect("A", 0, "", 1).output("A"); },
         "DSPGraph: Invalid connection to input 0 of element A. DSPGraph name: G"},
        {"source port beyond the outputs", [](GraphBuilder& b) { b.connect("A", 0, "A", 3).output("A"); },
         "DSPGraph: Invalid connection to input 0 of element A. DSPGraph name: G"},
        {"output port beyond the outputs", [](GraphBuilder& b) { b.connect("A", 0, "").output("A", 1); },
         "DSPGraph: Invalid output node 0. DSPGraph name: G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GraphBuilder builder(1);
        builder.add("Scale", "A");
        c.wire(builder);
        EXPECT_EQ(messageOf([&] { builder.build(); }), c.message);
    }
    GraphBuilder noInputs(0);
    noInputs.add("Scale", "A");
    // A graph with zero inputs is rejected at init.
    EXPECT_EQ(messageOf([&] { noInputs.build(); }), "Invalid number of inputs for DSPGraph G, number of inputs: 0");
}

TEST(DSPGraphStructure, ProcessingMethodProperties) {
    struct Case {
        qel::PropertyMap properties;
        const char* message; // nullptr: accepted
    } cases[] = {
        {{{"ProcessingMethod", "block"}}, "DSPGraph: Invalid ProcessingMethod property block"},
        {{{"ProcessingMethod", "Iterative"}, {"AbsoluteTollerance", "0.1"}, {"MaxIterations", "3"}},
         "DSPGraph: RelativeTollerance is not defined."},
        {{{"ProcessingMethod", "Iterative"}, {"RelativeTollerance", "0"}, {"AbsoluteTollerance", "0.1"}},
         "DSPGraph: RelativeTollerance must be greater than 0. relativeTollerance=0"},
        {{{"ProcessingMethod", "Iterative"}, {"RelativeTollerance", "nan"}, {"AbsoluteTollerance", "0.1"}},
         "DSPGraph: RelativeTollerance must be greater than 0. relativeTollerance=nan"},
        {{{"ProcessingMethod", "Iterative"}, {"RelativeTollerance", "0.5"}, {"MaxIterations", "3"}},
         "DSPGraph: AbsoluteTollerance is not defined."},
        {{{"ProcessingMethod", "Iterative"}, {"RelativeTollerance", "0.5"}, {"AbsoluteTollerance", "-1"}},
         "DSPGraph: AbsoluteTollerance must be greater than 0. AbsoluteTollerance=-1"},
        {{{"ProcessingMethod", "Iterative"}, {"RelativeTollerance", "0.5"}, {"AbsoluteTollerance", "0.1"}},
         "DSPGraph: MaxIterations is not defined."},
        {{{"ProcessingMethod", "Iterative"}, {"RelativeTollerance", "0.5"}, {"AbsoluteTollerance", "0.1"},
          {"MaxIterations", "0"}},
         "DSPGraph: MaxIterations must be greater than 0. MaxIterations=0"},
        {{{"ProcessingMethod", "Block"}, {"RelativeTollerance", "-1"}, {"MaxIterations", "0"}}, nullptr},
    };
    for (const Case& c : cases) {
        qel::DSPGraph graph;
        const auto change = [&] { graph.propertiesChanged(c.properties); };
        // A missing property is the plain exception, a bad value an invalid argument.
        if (c.message && std::string(c.message).find("is not defined") != std::string::npos)
            EXPECT_TRUE(enginetest::throwsExactly<qel::QELException>(change, c.message));
        else if (c.message)
            EXPECT_TRUE(enginetest::throwsExactly<qel::InvalidArgumentException>(change, c.message));
        else
            EXPECT_NO_THROW(graph.propertiesChanged(c.properties));
    }
    // The same properties the order table uses parse to Iterative with tolerances 0.1 and 0.01,
    // and the given cap.
    qel::DSPGraph graph;
    graph.propertiesChanged(method("Iterative", 5));
    EXPECT_EQ(graph.getProcessingMethod(), qel::dsp_graph::Iterative);
    EXPECT_EQ(graph.getRelativeTolerance(), 0.1f);
    EXPECT_EQ(graph.getAbsoluteTolerance(), 0.01f);
    EXPECT_EQ(graph.getMaxIterations(), 5);
}

TEST(DSPGraphStructure, MethodIsFixedOnceInitialised) {
    GraphBuilder builder(1, method("Block"));
    builder.add("Scale", "A");
    builder.connect("A", 0, "").output("A");
    auto graph = builder.build();
    // After init, the processing method cannot change.
    EXPECT_EQ(messageOf([&] { graph->propertiesChanged(method("Sequential")); }),
              "DSPGraph: ProcessingMethod cannot change after init. DSPGraph name: G");
    // Restating the same method is allowed, so other properties such as Off still apply.
    EXPECT_NO_THROW(graph->propertiesChanged({{"ProcessingMethod", "Block"}, {"Off", "true"}}));
    EXPECT_TRUE(graph->isOff());
}

TEST(DSPGraphStructure, GraphOwnsItsElements) {
    // fake::alive counts live fake elements across tests, so the check compares against the
    // starting count.
    const int before = fake::alive;
    {
        GraphBuilder builder(1);
        builder.add("Scale", "A");
        builder.add("Delay", "B");
        EXPECT_EQ(fake::alive, before + 2);
    }
    // Destroying the builder with its graph and context frees both elements exactly once.
    EXPECT_EQ(fake::alive, before);
}

} // namespace
