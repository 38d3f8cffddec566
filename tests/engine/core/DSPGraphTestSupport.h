#pragma once

// Fake elements and a hand-built graph for the engine core tests. The fakes
// reach the registry through an extension, as a product's own types would.

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/DSPContext.h"
#include "engine/core/DSPGraph.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/PluginDSPElementFactory.h"
#include "engine/core/SingleOutputFilter.h"
#include "engine/core/Util.h"
#include "engine/elements/DSPElementFactory.h"
#include "engine/kernels/TwinChainKernel.h"

namespace fake {

using qel::scalar;

// Live fake elements, to show that nothing leaks or is deleted twice.
inline std::atomic<int> alive{0};

struct Tracked {
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
};

// One input "in", one output "out".
class Meta1 : public qel::ElementMeta {
public:
    int32_t getInputIndex(const std::string& port) const override {
        if (port != "in") throw qel::InvalidArgumentException("fake: no input " + port);
        return 0;
    }
    int32_t getNumberOfInputs() const override { return 1; }
    int32_t getOutputIndex(const std::string& port) const override {
        if (port != "out") throw qel::InvalidArgumentException("fake: no output " + port);
        return 0;
    }
    int32_t getNumberOfOutputs() const override { return 1; }
};

// Inputs "a" and "b", output "out".
class Meta2 : public Meta1 {
public:
    int32_t getInputIndex(const std::string& port) const override {
        if (port == "a") return 0;
        if (port == "b") return 1;
        throw qel::InvalidArgumentException("fake: no input " + port);
    }
    int32_t getNumberOfInputs() const override { return 2; }
};

// Common part: counts calls and reads an unconnected input as silence.
class Base : public qel::SingleOutputFilter {
public:
    using qel::SingleOutputFilter::process;
    explicit Base(const char* className) : qel::SingleOutputFilter(className) {}
    std::shared_ptr<qel::ElementMeta> getMeta() const override { return std::make_shared<Meta1>(); }
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t n) override {
        ++processCalls;
        lastFrames = n;
        const bool two = getMeta()->getNumberOfInputs() > 1;
        for (uint64_t s = 0; s < n; ++s) outputs[0][s] = next(in(inputs, 0, s), two ? in(inputs, 1, s) : 0.0f);
    }
    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t iteration) override {
        ++iterateCalls;
        const bool two = getMeta()->getNumberOfInputs() > 1;
        trialOutputs[0] = trial(firstInput(inputs), two ? inputs->at(1) : 0.0f, iteration);
        return trialOutputs.data();
    }
    void endIteration(int32_t sampleIndex) override {
        commit();
        qel::SingleOutputFilter::endIteration(sampleIndex);
    }
    int processCalls = 0;
    int iterateCalls = 0;
    uint64_t lastFrames = 0;

protected:
    static scalar in(const std::vector<const scalar*>& inputs, size_t port, uint64_t s) {
        return port < inputs.size() && inputs[port] ? inputs[port][s] : 0.0f;
    }
    // One block sample from the inputs (state may advance).
    virtual scalar next(scalar a, scalar b) = 0;
    // A trial that commits nothing.
    virtual scalar trial(scalar a, scalar b, int32_t iteration) = 0;
    virtual void commit() {}

private:
    Tracked tracked;
};

// out = Factor × in ("Factor" defaults to 2).
class Scale : public Base {
public:
    Scale() : Base("Scale") {}
    void init(const std::string& n, const qel::PropertyMap& p, const std::shared_ptr<qel::DSPContext>& c) override {
        Base::init(n, p, c);
        auto found = p.find("Factor");
        if (found != p.end()) factor = qel::Util::floatConverter(found->second);
    }
    using Base::propertyChanged;
    void propertyChanged(const std::string& name, scalar value) override {
        if (name != "Factor") throw qel::InvalidArgumentException("Scale: Invalid property name " + name);
        factor = value;
        if (onChange) onChange();
    }
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override {
        if (name != "Factors") throw qel::InvalidArgumentException("Scale: Invalid property name " + name);
        ++vectorCalls;
        lastVector = values;
        if (values && !values->empty()) factor = values->back();
    }
    scalar factor = 2.0f;
    // Runs after every "Factor" change (a write racing the hand-over).
    std::function<void()> onChange;
    int vectorCalls = 0;
    std::shared_ptr<std::vector<scalar>> lastVector;

protected:
    scalar next(scalar a, scalar) override { return factor * a; }
    scalar trial(scalar a, scalar, int32_t) override { return factor * a; }
};

// out[n] = in[n - 1].
class Delay : public Base {
public:
    Delay() : Base("Delay") {}

protected:
    scalar next(scalar a, scalar) override {
        const scalar out = state;
        state = a;
        return out;
    }
    scalar trial(scalar a, scalar, int32_t) override {
        pending = a;
        return state;
    }
    void commit() override { state = pending; }

private:
    scalar state = 0.0f;
    scalar pending = 0.0f;
};

// out = a + b.
class Adder : public Base {
public:
    Adder() : Base("Adder") {}
    std::shared_ptr<qel::ElementMeta> getMeta() const override { return std::make_shared<Meta2>(); }

protected:
    scalar next(scalar a, scalar b) override { return a + b; }
    scalar trial(scalar a, scalar b, int32_t) override { return a + b; }
};

// out = a + b, read as a real element reads its ports (no null check of its
// own); counts the null port pointers it is handed instead of reading them.
class Strict : public Adder {
public:
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t n) override {
        for (size_t port = 0; port < 2; ++port)
            if (inputs[port] == nullptr) ++nullInputs;
        if (inputs[0] == nullptr || inputs[1] == nullptr) return;
        for (uint64_t s = 0; s < n; ++s) outputs[0][s] = inputs[0][s] + inputs[1][s];
    }
    int nullInputs = 0;
};

// Iterative only: trial i gives script[i] (the last entry once past the end).
class Script : public Base {
public:
    Script() : Base("Script") {}
    std::vector<scalar> script{0.0f};

protected:
    scalar next(scalar a, scalar) override { return a; }
    scalar trial(scalar, scalar, int32_t iteration) override {
        const size_t i = std::min(static_cast<size_t>(iteration), script.size() - 1);
        return script[i];
    }
};

// Fails in init, after the base init stored its name.
class FailingInit : public Scale {
public:
    void init(const std::string& n, const qel::PropertyMap& p, const std::shared_ptr<qel::DSPContext>& c) override {
        Scale::init(n, p, c);
        throw qel::QELException("FailingInit: always fails. FailingInit name=" + n);
    }
};

// Zero-order hold by 4: n samples in, 4n out.
class Up4 : public Base {
public:
    Up4() : Base("Up4") {}
    void setMaxBlockSize(int64_t n) override { Base::setMaxBlockSize(n * 4); }
    void checkMaxBlockSize(int64_t n) const override { Base::checkMaxBlockSize(n * 4); }
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t n) override {
        ++processCalls;
        lastFrames = n;
        for (uint64_t s = 0; s < 4 * n; ++s) outputs[0][s] = in(inputs, 0, s / 4);
    }

protected:
    scalar next(scalar a, scalar) override { return a; }
    scalar trial(scalar a, scalar, int32_t) override { return a; }
};

// Keeps every fourth sample: n in, n / 4 out.
class Down4 : public Base {
public:
    Down4() : Base("Down4") {}
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t n) override {
        ++processCalls;
        lastFrames = n;
        for (uint64_t s = 0; s < n / 4; ++s) outputs[0][s] = in(inputs, 0, 4 * s);
    }

protected:
    scalar next(scalar a, scalar) override { return a; }
    scalar trial(scalar a, scalar, int32_t) override { return a; }
};

// Passes its input through, but while `closed` is set a block waits inside
// process (after raising `entered`) until it is opened.
inline std::atomic<bool> gateClosed{false};
inline std::atomic<bool> gateEntered{false};

class Gate : public Base {
public:
    Gate() : Base("Gate") {}
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t n) override {
        gateEntered = true;
        while (gateClosed) std::this_thread::yield();
        Base::process(inputs, outputs, n);
    }

protected:
    scalar next(scalar a, scalar) override { return a; }
    scalar trial(scalar a, scalar, int32_t) override { return a; }
};

// out = Factor × in ("Factor" defaults to 2), with a chain kernel that
// counts what it is handed: a twin run does the first element of each chain
// exactly as its own block would, and the element goes piece by piece when
// it follows another graph's chain.
class Lanes : public Scale, public qel::TwinChainKernel {
public:
    const void* kernelKind() const override { return &kind; }
    size_t processTwinChains(qel::ChainKernel* const* chain, size_t count, const scalar* in,
                             qel::ChainKernel* const* twinChain, size_t twinCount, const scalar* twinIn, uint64_t n,
                             qel::ChainFollower*) override {
        if (count < 1 || twinCount < 1 || twinChain[0]->kernelKind() != &kind) return 0;
        auto* twin = static_cast<Lanes*>(twinChain[0]);
        static_cast<Lanes*>(chain[0])->scale(in, 0, n);
        twin->scale(twinIn, 0, n);
        ++twinRuns;
        ++twin->runByTwin;
        return 1;
    }
    bool processesInPieces() const override { return true; }
    void processPiece(const scalar* in, uint64_t from, uint64_t to) override {
        ++pieces;
        scale(in, from, to);
    }
    scalar* pieceOutput() const override { return outputs.empty() ? nullptr : outputs[0]; }
    // Twin runs it led, and those its element was run in by another.
    int twinRuns = 0;
    int runByTwin = 0;
    int pieces = 0;

private:
    void scale(const scalar* in, uint64_t from, uint64_t to) {
        for (uint64_t s = from; s < to; ++s) outputs[0][s] = factor * in[s];
    }
    static constexpr char kind = 0;
};

class Extension : public qel::PluginDSPElementFactory {
public:
    qel::Filter* create(const std::string& type) override {
        if (type == "Scale") return new Scale();
        if (type == "Delay") return new Delay();
        if (type == "Adder") return new Adder();
        if (type == "Script") return new Script();
        if (type == "FailingInit") return new FailingInit();
        if (type == "Up4") return new Up4();
        if (type == "Down4") return new Down4();
        if (type == "Gate") return new Gate();
        if (type == "Strict") return new Strict();
        if (type == "Lanes") return new Lanes();
        return nullptr;
    }
    bool canCreate(const std::string& type) override {
        for (const char* known : {"Scale", "Delay", "Adder", "Script", "FailingInit", "Up4", "Down4", "Gate", "Strict", "Lanes"})
            if (type == known) return true;
        return false;
    }
};

inline std::shared_ptr<qel::DSPElementFactory> registry() {
    auto factory = std::make_shared<qel::DSPElementFactory>();
    factory->addFactory(std::make_shared<Extension>());
    return factory;
}

// Builds a DSPGraph by hand: elements in registration order, connections by
// element name ("" for the graph input), outputs by element name.
class GraphBuilder {
public:
    explicit GraphBuilder(int32_t inputs, qel::PropertyMap graphProperties = {}) : inputs(inputs) {
        graph->setName("G");
        graph->setContext(context);
        context->setGraph(graph.get());
        graph->propertiesChanged(graphProperties);
    }

    template <typename T = qel::Filter>
    T* add(const std::string& type, const std::string& name, const qel::PropertyMap& properties = {}) {
        std::unique_ptr<qel::Filter> element(factory->create(type));
        element->init(name, properties, context);
        context->addElement(element.get());
        qel::Filter* raw = element.release();
        const int32_t ports = raw->getMeta()->getNumberOfInputs();
        graph->getSourceElements()->push_back(std::make_shared<std::vector<int32_t>>(ports, -2));
        graph->getSourcePorts()->push_back(std::make_shared<std::vector<int32_t>>(ports, -1));
        names.push_back(name);
        return dynamic_cast<T*>(raw);
    }

    // Port `port` of `to` fed by output `fromPort` of `from`, or graph input `fromPort` when from is "".
    GraphBuilder& connect(const std::string& to, int32_t port, const std::string& from, int32_t fromPort = 0) {
        const size_t target = index(to);
        (*(*graph->getSourceElements())[target])[static_cast<size_t>(port)] =
            from.empty() ? -1 : static_cast<int32_t>(index(from));
        (*(*graph->getSourcePorts())[target])[static_cast<size_t>(port)] = fromPort;
        return *this;
    }

    GraphBuilder& output(const std::string& element, int32_t port = 0) {
        outputPorts->push_back(port);
        outputElements->push_back(static_cast<int32_t>(index(element)));
        return *this;
    }

    // Sets outputs and inputs, then init (which may throw).
    std::shared_ptr<qel::DSPGraph> build() {
        graph->setOutputNodes(outputPorts, outputElements);
        graph->setNumberOfInputs(inputs);
        graph->init();
        return graph;
    }

    size_t index(const std::string& name) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        throw std::out_of_range("no element " + name);
    }

    std::shared_ptr<qel::DSPElementFactory> factory = registry();
    std::shared_ptr<qel::DSPGraph> graph = std::make_shared<qel::DSPGraph>();
    std::shared_ptr<qel::DSPContext> context = std::make_shared<qel::DSPContext>();
    std::vector<std::string> names;

private:
    int32_t inputs;
    std::shared_ptr<std::vector<int32_t>> outputPorts = std::make_shared<std::vector<int32_t>>();
    std::shared_ptr<std::vector<int32_t>> outputElements = std::make_shared<std::vector<int32_t>>();
};

} // namespace fake

namespace fake {

// Pieces of system descriptions for the reader and driver tests.
inline std::string fromSystem(int channel = 0) {
    return "<Input Graph=\"System\" Node=\"" + std::to_string(channel) + "\"/>";
}
inline std::string from(const std::string& graph, const std::string& node = "out") {
    return "<Input Graph=\"" + graph + "\" Node=\"" + node + "\"/>";
}
// A DSP graph holding one element "x" of the given type, fed by graph input 0,
// whose output is the graph output "out".
inline std::string graphXml(const std::string& name, const std::string& inputs, const std::string& attributes = "",
                            const std::string& type = "Scale") {
    return "<Graph Name=\"" + name + "\" Type=\"DSP\"" + attributes + "><Inputs>" + inputs +
           "</Inputs><Element Type=\"" + type +
           "\" Name=\"x\"><Inputs><Input Port=\"in\" Element=\"Graph\" Output=\"0\"/></Inputs></Element>"
           "<Output><Node Name=\"out\" Element=\"x\" Port=\"out\"/></Output></Graph>";
}
inline std::string systemXml(const std::string& graphs, const std::string& outputs = "",
                             const std::string& controls = "") {
    return "<System><Graphs>" + graphs + "</Graphs><Outputs>" + outputs + "</Outputs>" + controls + "</System>";
}
inline std::string output(const std::string& graph, const std::string& node = "out") {
    return "<Output Graph=\"" + graph + "\" Node=\"" + node + "\"/>";
}

} // namespace fake
