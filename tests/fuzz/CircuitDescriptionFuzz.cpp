// Plausible circuits built from the fuzzer's bytes: every component type, all
// four solvers, random wiring over a handful of nodes (floating nodes, shorts
// and loops of sources included), property texts from ordinary values to
// extreme and non-finite ones, analyses from zero or from the operating
// point, and control changes between blocks. Each one must end in a clear
// QELException while the engine is built, or run with finite output on every
// sample of every block; no block may take longer than a bound.
//
// A control change the circuit refuses (a value that is not finite, say) may
// surface as a QELException from the block that hands it on; the block after
// must then run as usual.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/circuit/ComponentFactory.h"
#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/core/QELException.h"
#include "engine/elements/DSPElementFactory.h"

namespace {

// A block of 64 samples, each at most MaxIterations (≤ 1000) iterations on a
// system of a few unknowns, under the sanitizers.
constexpr double blockBoundSeconds = 10.0;
constexpr size_t block = 64;

const char* const numbers[] = {"1000", "1e-7", "2.2e-8", "100e3", "1", "0.5", "0", "-1", "-5", "300",
                               "1e38", "-1e38", "1e-45", "3.4e38", "nan", "inf", "-inf", "abc", "", "1e-30"};

std::string number(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.PickValueInArray(numbers);
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(in.ConsumeFloatingPoint<float>()));
    return text;
}

std::string attribute(const std::string& key, const std::string& value) { return " " + key + "=\"" + value + "\""; }

struct Type {
    const char* name;
    int nodes;
    std::vector<const char*> keys;
};

const Type types[] = {
    {"Resistor", 2, {"Resistance"}},
    {"Capacitor", 2, {"Capacitance", "IntegrationScheme"}},
    {"Battery", 2, {"Voltage", "UseFixedVoltage"}},
    {"VoltageInputSource", 2, {"InputNumber", "DCOffset", "UseFixedVoltage"}},
    {"Potentiometer", 3, {"Resistance", "Wiper"}},
    {"IdealAmplifier", 2, {"Gain"}},
    {"IdealDifferentialAmplifier", 3, {"Gain"}},
    {"OpAmp", 3, {}},
    {"LookupTableAmp", 2, {"VinMin", "VinMax", "DeltaV", "Vout", "UseInputCurrent", "Iin", "UseFeedback"}},
    {"Triode", 3, {"Type", "AnodeCurrent", "DoNotInterpolate"}},
    {"Pentode", 4, {"Type", "AnodeCurrent", "ScreenCurrent"}},
};

std::string value(FuzzedDataProvider& in, const std::string& key) {
    if (key == "IntegrationScheme") return in.PickValueInArray({"Trapezoidal", "BackwardEuler", "Gear"});
    if (key == "Type") return in.PickValueInArray({"12AX7", "12AY7", "JJEL34", "5881", "GE6L6GC", "KT66", "EL34"});
    if (key == "AnodeCurrent") return in.PickValueInArray({"NormanKoren", "Rydel", "Koren"});
    if (key == "ScreenCurrent") return in.PickValueInArray({"NormanKoren", "Rydel"});
    if (key == "UseFixedVoltage" || key == "DoNotInterpolate" || key == "UseFeedback")
        return in.ConsumeBool() ? "true" : "false";
    if (key == "UseInputCurrent" || key == "InputNumber") return std::to_string(in.ConsumeIntegralInRange(-1, 2));
    if (key == "Vout" || key == "Iin") {
        std::string table;
        const int count = in.ConsumeIntegralInRange(1, 6);
        for (int k = 0; k < count; ++k) table += (k ? "|" : "") + number(in);
        return table;
    }
    return number(in);
}

std::string solver(FuzzedDataProvider& in) {
    const char* type = in.PickValueInArray({"NewtonRaphson", "SimplifiedNewton", "SuccessiveApproximations", "Linear"});
    std::string properties;
    auto maybe = [&](const char* key, std::string text) {
        if (in.ConsumeIntegralInRange(0, 9) != 0) properties += attribute(key, text);
    };
    maybe("RelativeTollerance", in.PickValueInArray({"1e-6", "1e-4", "1e-9", "0", "nan"}));
    maybe("AbsoluteTollerance", in.PickValueInArray({"1e-6", "1e-2", "1e-9", "10", "-1"}));
    maybe("MaxIterations", in.PickValueInArray({"20", "3", "1", "1000", "1001", "2147483647", "0"}));
    if (std::string(type) == "NewtonRaphson") {
        if (in.ConsumeBool()) properties += attribute("Accelerate", in.ConsumeBool() ? "true" : "false");
        if (in.ConsumeBool()) properties += attribute("UseDiagonalNewton", "true");
        if (in.ConsumeBool()) properties += attribute("FixedPointSteps", in.PickValueInArray({"0", "2", "-1"}));
        if (in.ConsumeBool()) properties += attribute("Relaxation", in.PickValueInArray({"1", "0.5", "0", "2"}));
    }
    if (std::string(type) == "SuccessiveApproximations") {
        maybe("InitialRelaxation", in.PickValueInArray({"0.5", "1", "0"}));
        maybe("MinRelaxation", in.PickValueInArray({"0.05", "0.9", "3"}));
        maybe("MaxRelaxation", in.PickValueInArray({"1", "0.5", "5"}));
        maybe("Growth", in.PickValueInArray({"1.2", "0.5"}));
        maybe("Reduction", in.PickValueInArray({"0.5", "2"}));
    }
    return std::string("<Solver Type=\"") + type + "\"><Properties" + properties + "/></Solver>";
}

struct Built {
    std::string xml;
    std::vector<std::string> controlled; // element names with a control
};

Built describe(FuzzedDataProvider& in) {
    const int nodeCount = in.ConsumeIntegralInRange(1, 6);
    auto node = [&] {
        const int pick = in.ConsumeIntegralInRange(-1, nodeCount - 1);
        return pick < 0 ? std::string(in.ConsumeBool() ? "GND" : "0") : "n" + std::to_string(pick);
    };
    Built built;
    std::string elements;
    const int componentCount = in.ConsumeIntegralInRange(1, 8);
    std::vector<std::pair<std::string, std::string>> targets; // element, property
    for (int c = 0; c < componentCount; ++c) {
        const Type& type = in.PickValueInArray(types);
        const std::string name = "X" + std::to_string(c);
        int nodes = type.nodes + (std::string(type.name) == "LookupTableAmp" && in.ConsumeBool() ? 1 : 0);
        if (in.ConsumeIntegralInRange(0, 15) == 0) nodes = in.ConsumeIntegralInRange(0, 5);
        std::string properties;
        for (const char* key : type.keys)
            if (in.ConsumeIntegralInRange(0, 7) != 0) properties += attribute(key, value(in, key));
        std::string nodeList;
        for (int k = 0; k < nodes; ++k) nodeList += "<Node Name=\"" + node() + "\"/>";
        elements += std::string("<Element Type=\"") + type.name + "\" Name=\"" + name + "\"><Properties" + properties +
                    "/><Nodes>" + nodeList + "</Nodes></Element>";
        if (!type.keys.empty() && in.ConsumeBool())
            targets.emplace_back(name, type.keys[in.ConsumeIntegralInRange<size_t>(0, type.keys.size() - 1)]);
    }
    std::string outputs;
    const int outputCount = in.ConsumeIntegralInRange(1, 3);
    for (int k = 0; k < outputCount; ++k) outputs += "<Node Name=\"n" + std::to_string(k % nodeCount) + "\"/>";

    std::string analysis;
    const int kind = in.ConsumeIntegralInRange(0, 2);
    if (kind == 0)
        analysis = "<Analysis Type=\"DC\">" + solver(in) + "</Analysis>";
    else if (kind == 1)
        analysis = "<Analysis Type=\"AC\"><InitialCondition Type=\"Zero\"/>" + solver(in) + "</Analysis>";
    else
        analysis = "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\">" + solver(in) +
                   "</InitialCondition>" + solver(in) + "</Analysis>";

    std::string controls;
    for (size_t k = 0; k < targets.size(); ++k) {
        built.controlled.push_back(targets[k].first);
        controls += "<Control Name=\"C" + std::to_string(k) + "\" DisplayName=\"C" + std::to_string(k) +
                    "\" Value=\"0.5\"><Properties><Property Name=\"" + targets[k].second +
                    "\" Graph=\"G\" Element=\"" + targets[k].first + "\"/></Properties></Control>";
    }
    if (in.ConsumeBool())
        controls += "<Control Name=\"M\" DisplayName=\"M\" Value=\"0.5\"><Properties><Property "
                    "Name=\"Analysis.Solver.MaxIterations\" Graph=\"G\"/></Properties></Control>";

    built.xml = "<System><Graphs><Graph Name=\"G\" Type=\"MNA\"><Inputs><Input Graph=\"System\" Node=\"0\"/>"
                "</Inputs>" + elements + "<Output>" + outputs + "</Output>" + analysis +
                "</Graph></Graphs><Outputs><Output Graph=\"G\" Node=\"0\"/></Outputs><Controls>" + controls +
                "</Controls></System>";
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const Built built = describe(in);

    auto driver = qel::Driver::create();
    try {
        driver->setDSPElementFactory(std::make_shared<qel::DSPElementFactory>());
        driver->setComponentFactory(std::make_shared<qel::ComponentFactory>());
        std::istringstream stream(built.xml);
        driver->init(stream);
        driver->setSamplingRate(in.PickValueInArray({48000.0f, 192000.0f, 44100.0f}));
        driver->setMaxBlockSize(block);
        driver->setSuspend(false);
    } catch (const qel::QELException&) {
        return 0; // refused while it was built: a clear message is all that is asked
    }

    std::vector<float> input(block);
    const std::vector<const float*> inputs{input.data()};
    for (int b = 0; b < 6; ++b) {
        for (float& sample : input) sample = in.ConsumeFloatingPointInRange(-2.0f, 2.0f);
        if (b == 3 && in.ConsumeBool()) input[5] = std::nanf("");
        bool changed = false;
        for (const auto& control : *driver->getControls()) {
            if (!in.ConsumeBool()) continue;
            control->setValue(in.ConsumeBool() ? in.ConsumeProbability<float>()
                                               : in.PickValueInArray({0.0f, 1.0f, 1e30f, -1e30f, std::nanf("")}));
            changed = true;
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            driver->process(inputs, block);
        } catch (const qel::QELException&) {
            if (!changed) std::abort(); // only a refused control change may end a block early
            continue;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > blockBoundSeconds) {
            std::fprintf(stderr, "A block took %g s\n%s\n", seconds, built.xml.c_str());
            std::abort();
        }
        for (const float* out : *driver->getOutputs())
            for (size_t k = 0; out && k < block; ++k)
                if (!std::isfinite(out[k])) {
                    std::fprintf(stderr, "Output not finite at block %d sample %zu\n%s\n", b, k, built.xml.c_str());
                    std::abort();
                }
    }
    return 0;
}
