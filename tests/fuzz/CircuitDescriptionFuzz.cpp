// Plausible circuits built from the fuzzer's bytes: every component type, all
// four solvers, random wiring over a handful of nodes (floating nodes, shorts
// and loops of sources included), property texts from ordinary values to
// extreme and non-finite ones, analyses from zero or from the operating
// point, and control changes between blocks (a Bypass switch among them).
// Each one must end in a clear QELException while the engine is built, or run
// with finite output on every sample of every block, counting each sample at
// most once as dropped or unconverged; no block may take longer than a bound.
//
// A control change the circuit refuses (a value that is not finite, say) may
// surface as a QELException from the block that hands it on; the block after
// must then run as usual.
//
// A target whose descriptions are all refused tests nothing while every run
// passes: when fewer than half of the seed inputs (the files of the corpus
// folders libFuzzer reads before it mutates anything) build a circuit, the
// run ends with an error saying so. With CIRCUIT_FUZZ_DEBUG set in the
// environment every refusal at build is printed.
//
// The component types are the registry's. A type without a row in the table
// below (how many nodes, which it drives, which properties) is still fuzzed,
// in the descriptions that take any text: with a guessed node count and the
// property names of the other types; the run says so when it starts.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/circuit/BuiltInComponentTypes.h"
#include "engine/circuit/Circuit.h"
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
    // -1: as many as the input says (a type without a row).
    int nodes;
    // The node whose voltage the component imposes (-1: none); in a sound
    // description no node is imposed twice.
    int driven;
    std::vector<const char*> keys;
    // What a control may change while the circuit runs (a vector for the
    // lookup table); a control on any other key is refused at build.
    const char* controllable;
    bool vector;
};

const Type types[] = {
    {"Resistor", 2, -1, {"Resistance"}, "Resistance", false},
    {"Capacitor", 2, -1, {"Capacitance", "IntegrationScheme"}, "Capacitance", false},
    {"Battery", 2, 0, {"Voltage", "UseFixedVoltage"}, "Voltage", false},
    {"VoltageInputSource", 2, 0, {"InputNumber", "DCOffset", "UseFixedVoltage"}, "DCOffset", false},
    {"Potentiometer", 3, -1, {"Resistance", "Wiper"}, "Wiper", false},
    {"IdealAmplifier", 2, 1, {"Gain"}, "Gain", false},
    {"IdealDifferentialAmplifier", 3, 2, {"Gain"}, "Gain", false},
    {"OpAmp", 3, 1, {}, nullptr, false},
    {"LookupTableAmp", 2, 1, {"VinMin", "VinMax", "DeltaV", "Vout", "UseInputCurrent", "Iin", "UseFeedback"}, "Vout",
     true},
    {"Triode", 3, -1, {"Type", "AnodeCurrent", "DoNotInterpolate"}, nullptr, false},
    {"Pentode", 4, -1, {"Type", "AnodeCurrent", "ScreenCurrent"}, nullptr, false},
};

// The types a description picks from: the rows above first, in their order,
// then the registry's types that have none (set up by LLVMFuzzerInitialize).
struct TypeChoice {
    std::vector<Type> rowless;
    std::vector<const Type*> sound; // the rows
    std::vector<const Type*> all;   // the rows, then the rowless
};
TypeChoice typeChoice;

// Fails the run at once for a row the registry does not know: its
// descriptions would all be refused.
void chooseTypes() {
    const auto& registry = qel::builtInComponentCreators();
    std::vector<const char*> keys;
    for (const Type& row : types) {
        if (registry.count(row.name) == 0) {
            std::fprintf(stderr, "circuit_description: a row for %s, which is no built-in component type\n", row.name);
            std::_Exit(1);
        }
        typeChoice.sound.push_back(&row);
        for (const char* key : row.keys)
            if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return std::string(k) == key; }) ==
                keys.end())
                keys.push_back(key);
    }
    std::vector<std::string> names;
    for (const auto& entry : registry)
        if (std::none_of(std::begin(types), std::end(types), [&](const Type& row) { return entry.first == row.name; }))
            names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The registry's own key: it lives as long as the program.
        typeChoice.rowless.push_back({registry.find(name)->first.c_str(), -1, -1, keys, nullptr, false});
        std::fprintf(stderr, "circuit_description: %s has no row in tests/fuzz/CircuitDescriptionFuzz.cpp: "
                             "fuzzed only with guessed nodes and properties\n", name.c_str());
    }
    typeChoice.all = typeChoice.sound;
    for (const Type& type : typeChoice.rowless) typeChoice.all.push_back(&type);
}

struct Target {
    std::string element;
    std::string property;
    bool vector;
};

// Most descriptions are sound in every part, so that circuits get built and
// run; the others take any text for any property, and rarely survive the
// reader's checks with several components.
bool wild = false;

// A value the component takes, for descriptions that are sound.
std::string soundValue(FuzzedDataProvider& in, const std::string& key, const std::string& type) {
    if (key == "Resistance") return in.PickValueInArray({"1000", "100e3", "1e6", "47e3", "10", "2.2e6"});
    if (key == "Capacitance") return in.PickValueInArray({"1e-7", "2.2e-8", "1e-6", "1e-9", "4.7e-5"});
    if (key == "Voltage") return in.PickValueInArray({"1", "300", "-5", "0.5", "250"});
    if (key == "DCOffset") return in.PickValueInArray({"0", "1", "-1.5"});
    if (key == "Wiper") return in.PickValueInArray({"0", "0.5", "1", "0.3"});
    if (key == "Gain") return in.PickValueInArray({"1", "-10", "0.5", "100"});
    if (key == "InputNumber") return "0";
    if (key == "IntegrationScheme") return in.PickValueInArray({"Trapezoidal", "BackwardEuler"});
    if (key == "Type" && type == "Triode") return in.PickValueInArray({"12AX7", "12AY7"});
    if (key == "Type") return in.PickValueInArray({"JJEL34", "5881", "GE6L6GC", "KT66", "GE6V6GT"});
    if (key == "AnodeCurrent" || key == "ScreenCurrent") return "NormanKoren";
    if (key == "UseFixedVoltage" || key == "DoNotInterpolate") return in.ConsumeBool() ? "true" : "false";
    if (key == "UseFeedback") return "false";
    if (key == "UseInputCurrent") return "0";
    if (key == "VinMin") return "-2";
    if (key == "VinMax") return "2";
    if (key == "DeltaV") return "1";
    if (key == "Vout" || key == "Iin") {
        std::string table;
        for (int k = 0; k < 5; ++k) table += (k ? "|" : "") + std::string(in.PickValueInArray({"-1", "0", "0.5", "2", "-3"}));
        return table;
    }
    return "1";
}

std::string value(FuzzedDataProvider& in, const std::string& key, const std::string& type) {
    if (!wild) return soundValue(in, key, type);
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

std::string solver(FuzzedDataProvider& in, bool* newton = nullptr) {
    const char* type = in.PickValueInArray({"NewtonRaphson", "SimplifiedNewton", "SuccessiveApproximations", "Linear"});
    if (newton) *newton = std::string(type) == "NewtonRaphson";
    std::string properties;
    auto maybe = [&](const char* key, std::string text) {
        if (!wild || in.ConsumeIntegralInRange(0, 9) != 0) properties += attribute(key, text);
    };
    if (wild) {
        maybe("RelativeTollerance", in.PickValueInArray({"1e-6", "1e-4", "1e-9", "0", "nan"}));
        maybe("AbsoluteTollerance", in.PickValueInArray({"1e-6", "1e-2", "1e-9", "10", "-1"}));
        maybe("MaxIterations", in.PickValueInArray({"20", "3", "1", "1000", "1001", "2147483647", "0"}));
    } else {
        maybe("RelativeTollerance", in.PickValueInArray({"1e-6", "1e-4", "1e-9"}));
        maybe("AbsoluteTollerance", in.PickValueInArray({"1e-6", "1e-2", "1e-9"}));
        maybe("MaxIterations", in.PickValueInArray({"20", "3", "1", "100"}));
    }
    if (std::string(type) == "NewtonRaphson") {
        if (in.ConsumeBool()) properties += attribute("Accelerate", in.ConsumeBool() ? "true" : "false");
        if (in.ConsumeBool()) properties += attribute("UseDiagonalNewton", "true");
        if (in.ConsumeBool())
            properties += attribute("FixedPointSteps", wild ? in.PickValueInArray({"0", "2", "-1"})
                                                            : in.PickValueInArray({"0", "2"}));
        if (in.ConsumeBool())
            properties += attribute("Relaxation", wild ? in.PickValueInArray({"1", "0.5", "0", "2"})
                                                       : in.PickValueInArray({"1", "0.5"}));
    }
    if (std::string(type) == "SuccessiveApproximations") {
        if (wild) {
            maybe("InitialRelaxation", in.PickValueInArray({"0.5", "1", "0"}));
            maybe("MinRelaxation", in.PickValueInArray({"0.05", "0.9", "3"}));
            maybe("MaxRelaxation", in.PickValueInArray({"1", "0.5", "5"}));
            maybe("Growth", in.PickValueInArray({"1.2", "0.5"}));
            maybe("Reduction", in.PickValueInArray({"0.5", "2"}));
        } else {
            properties += attribute("InitialRelaxation", "0.5") + attribute("MinRelaxation", "0.05") +
                          attribute("MaxRelaxation", "1") + attribute("Growth", "1.2") + attribute("Reduction", "0.5");
        }
    }
    return std::string("<Solver Type=\"") + type + "\"><Properties" + properties + "/></Solver>";
}

struct Built {
    std::string xml;
    std::vector<std::string> controlled; // element names with a control
};

Built describe(FuzzedDataProvider& in) {
    wild = in.ConsumeIntegralInRange(0, 3) == 0;
    const int nodeCount = in.ConsumeIntegralInRange(1, 6);
    // Amplifiers refuse ground on their nodes (the op-amp on its output).
    auto node = [&](bool groundAllowed) {
        const bool ground = (groundAllowed || wild) && in.ConsumeIntegralInRange(0, wild ? nodeCount : 3) == 0;
        if (ground) return std::string(in.ConsumeBool() ? "GND" : "0");
        return "n" + std::to_string(in.ConsumeIntegralInRange(0, nodeCount - 1));
    };
    Built built;
    std::string elements;
    const int componentCount = in.ConsumeIntegralInRange(1, 8);
    std::vector<Target> targets;
    std::vector<int> undriven;
    for (int k = 0; k < nodeCount; ++k) undriven.push_back(k);
    for (int c = 0; c < componentCount; ++c) {
        const std::vector<const Type*>& choice = wild ? typeChoice.all : typeChoice.sound;
        const Type& type = *choice[in.ConsumeIntegralInRange<size_t>(0, choice.size() - 1)];
        const std::string name = "X" + std::to_string(c);
        // The imposed node, in a sound description one no other component
        // imposes; a source's other node is ground.
        std::string drivenNode;
        if (!wild && type.driven >= 0) {
            if (undriven.empty()) continue;
            const size_t pick = in.ConsumeIntegralInRange<size_t>(0, undriven.size() - 1);
            drivenNode = "n" + std::to_string(undriven[pick]);
            undriven.erase(undriven.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        const bool source = std::string(type.name) == "Battery" || std::string(type.name) == "VoltageInputSource";
        const std::string typeName = type.name;
        int nodes = type.nodes >= 0 ? type.nodes : in.ConsumeIntegralInRange(1, 4);
        if (wild && typeName == "LookupTableAmp" && in.ConsumeBool()) ++nodes;
        if (wild && in.ConsumeIntegralInRange(0, 15) == 0) nodes = in.ConsumeIntegralInRange(0, 5);
        std::string properties;
        for (const char* key : type.keys)
            if (!wild || in.ConsumeIntegralInRange(0, 7) != 0) properties += attribute(key, value(in, key, typeName));
        const bool amplifier = typeName == "IdealAmplifier" || typeName == "IdealDifferentialAmplifier" ||
                               typeName == "LookupTableAmp";
        std::string nodeList;
        for (int k = 0; k < nodes; ++k) {
            std::string nodeName;
            if (!drivenNode.empty() && k == type.driven)
                nodeName = drivenNode;
            else if (!drivenNode.empty() && source)
                nodeName = "GND";
            else
                nodeName = node(!amplifier && !(typeName == "OpAmp" && k == 1));
            nodeList += "<Node Name=\"" + nodeName + "\"/>";
        }
        elements += std::string("<Element Type=\"") + type.name + "\" Name=\"" + name + "\"><Properties" + properties +
                    "/>" + nodeList + "</Element>";
        if (!in.ConsumeBool()) continue;
        // Now and then a binding the element refuses, and the build with it.
        if (type.controllable && (!wild || in.ConsumeIntegralInRange(0, 3) != 0))
            targets.push_back({name, type.controllable, type.vector});
        else if (wild && !type.keys.empty())
            targets.push_back({name, type.keys[in.ConsumeIntegralInRange<size_t>(0, type.keys.size() - 1)],
                               in.ConsumeBool()});
    }
    // A sound description leaks every node to ground through 1 MΩ, so that
    // none floats and every output names a node of the circuit.
    if (!wild)
        for (int k = 0; k < nodeCount; ++k)
            elements += "<Element Type=\"Resistor\" Name=\"L" + std::to_string(k) +
                        "\"><Properties Resistance=\"1e6\"/><Node Name=\"n" + std::to_string(k) +
                        "\"/><Node Name=\"GND\"/></Element>";
    std::string outputs;
    const int outputCount = in.ConsumeIntegralInRange(1, 3);
    for (int k = 0; k < outputCount; ++k) outputs += "<Node Name=\"n" + std::to_string(k % nodeCount) + "\"/>";

    std::string analysis;
    bool newton = false;
    const int kind = in.ConsumeIntegralInRange(0, 2);
    if (kind == 0) {
        analysis = "<Analysis Type=\"DC\">" + solver(in, &newton) + "</Analysis>";
    } else if (kind == 1) {
        analysis = "<Analysis Type=\"AC\"><InitialCondition Type=\"Zero\"/>" + solver(in, &newton) + "</Analysis>";
    } else {
        analysis = "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\">" + solver(in) +
                   "</InitialCondition>";
        analysis += solver(in, &newton) + "</Analysis>";
    }

    std::string controls;
    for (size_t k = 0; k < targets.size(); ++k) {
        built.controlled.push_back(targets[k].element);
        controls += "<Control Name=\"C" + std::to_string(k) + "\" DisplayName=\"C" + std::to_string(k) +
                    "\" Value=\"0.5\"><Properties><Property Name=\"" + targets[k].property +
                    "\" Graph=\"G\" Element=\"" + targets[k].element +
                    (targets[k].vector ? "\" Type=\"Vector" : "") + "\"/></Properties></Control>";
    }
    // Only the Newton solver changes its iteration limit; elsewhere the
    // binding is refused. It starts from a count the solver takes.
    if (in.ConsumeBool() && (newton || (wild && in.ConsumeBool())))
        controls += "<Control Name=\"M\" DisplayName=\"M\" Value=\"20\"><Properties><Property "
                    "Name=\"Analysis.Solver.MaxIterations\" Graph=\"G\"/></Properties></Control>";
    // Bypass copies input k to output k: with more than one output the
    // binding is refused.
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        controls += "<Control Name=\"Y\" DisplayName=\"Y\" Value=\"0\"><Properties><Property Name=\"Bypass\" "
                    "Graph=\"G\"/></Properties></Control>";

    built.xml = "<System><Graphs><Graph Name=\"G\" Type=\"MNA\"><Inputs><Input Graph=\"System\" Node=\"0\"/>"
                "</Inputs>" + elements + "<Output>" + outputs + "</Output>" + analysis +
                "</Graph></Graphs><Outputs><Output Graph=\"G\" Node=\"n0\"/></Outputs><Controls>" + controls +
                "</Controls></System>";
    return built;
}

// The seed phase: libFuzzer first runs the empty input, then every file of
// the corpus folders once, then starts mutating. With several folders the
// first is the one it writes what it finds into; the seeds are the files of
// the others (or of the only one), recognised by their contents.
struct SeedCount {
    long remaining = 0; // calls of the seed phase still to come
    std::set<std::string> seeds;
    long seen = 0;
    long built = 0;
    bool checked = true;
};
SeedCount seedCount;

void checkSeeds() {
    if (seedCount.checked) return;
    seedCount.checked = true;
    std::fprintf(stderr, "circuit_description: %ld of %ld seed inputs built a circuit\n", seedCount.built,
                 seedCount.seen);
    if (2 * seedCount.built < seedCount.seen) {
        std::fprintf(stderr, "circuit_description: fewer than half of the seeds build a circuit: the target "
                             "describes circuits the reader refuses and tests nothing\n");
        std::_Exit(1);
    }
}

void countSeed(bool builtOne, const uint8_t* data, size_t size) {
    if (seedCount.remaining <= 0) return;
    --seedCount.remaining;
    if (seedCount.seeds.count(std::string(reinterpret_cast<const char*>(data), size)) != 0) {
        ++seedCount.seen;
        if (builtOne) ++seedCount.built;
    }
    if (seedCount.remaining == 0) checkSeeds();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    namespace fs = std::filesystem;
    chooseTypes();
    std::vector<std::string> folders;
    long files = 0;
    for (int k = 1; k < *argc; ++k) {
        const char* argument = (*argv)[k];
        std::error_code error;
        if (argument[0] == '-' || !fs::is_directory(argument, error)) continue;
        folders.push_back(argument);
    }
    for (size_t f = 0; f < folders.size(); ++f) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folders[f], error)) {
            if (!entry.is_regular_file(error)) continue;
            ++files;
            if (f == 0 && folders.size() > 1) continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream contents;
            contents << file.rdbuf();
            // An empty seed is the empty input, which libFuzzer runs anyway.
            if (!contents.str().empty()) seedCount.seeds.insert(contents.str());
        }
    }
    seedCount.remaining = folders.empty() ? 0 : files + 1;
    seedCount.checked = seedCount.seeds.empty();
    std::atexit(checkSeeds);
    return 0;
}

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
    } catch (const qel::QELException& e) {
        if (std::getenv("CIRCUIT_FUZZ_DEBUG")) std::fprintf(stderr, "refused: %s\n", e.getMessage().c_str());
        countSeed(false, data, size);
        return 0; // refused while it was built: a clear message is all that is asked
    }
    countSeed(true, data, size);

    std::vector<float> input(block);
    const std::vector<const float*> inputs{input.data()};
    uint64_t processed = 0;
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
        } catch (const qel::QELException& e) {
            if (!changed) { // only a refused control change may end a block early
                std::fprintf(stderr, "Block %d failed with no control change: %s\n%s\n", b, e.getMessage().c_str(),
                             built.xml.c_str());
                std::abort();
            }
            continue;
        }
        processed += block;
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
    const auto circuit = std::dynamic_pointer_cast<qel::Circuit>(driver->getGraph("G"));
    if (circuit && circuit->getDroppedSamples() + circuit->getUnconvergedSamples() > processed) {
        std::fprintf(stderr, "%llu dropped and %llu unconverged samples counted of %llu\n%s\n",
                     static_cast<unsigned long long>(circuit->getDroppedSamples()),
                     static_cast<unsigned long long>(circuit->getUnconvergedSamples()),
                     static_cast<unsigned long long>(processed), built.xml.c_str());
        std::abort();
    }
    return 0;
}
