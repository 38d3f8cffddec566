// Where the product's time goes: every element type that runs in the
// product (live under the default settings), each instance processing one
// host block of 512 samples at its graph's rate (2048 samples in the
// oversampled graphs), fed with programme-like input. The
// "ns_per_channel_sample" counter is the type's share of one host sample of
// one channel, summed over its instances in both channels; the same counter
// on ProductEngine is the whole chain. Each instance runs on its own here, so
// sections that the graph runs together as a chain (the equaliser's three
// biquads) show their cost apart, which is more than they cost together.

#include <benchmark/benchmark.h>

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "bench/ActiveProcessor.h"
#include "bench/ElementBenchmark.h"
#include "engine/core/DSPContext.h"
#include "engine/core/DSPGraph.h"
#include "engine/core/Driver.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/Filter.h"
#include "plugin/processor/QelFlushToZeroGuard.h"

namespace {

constexpr int32_t HostBlock = 512;

std::string typeName(const qel::Filter& element) {
    int status = 0;
    char* text = abi::__cxa_demangle(typeid(element).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && text != nullptr ? text : typeid(element).name();
    std::free(text);
    const size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

struct Instance {
    qel::Filter* element;
    uint64_t frames;
    std::vector<const qel::scalar*> inputs;
};

// One processor for all element cases; its elements are driven directly.
struct Product {
    Product() : processor(HostBlock) {
        if (!processor.ready) return;
        const size_t longest = static_cast<size_t>(HostBlock) * 4;
        signal.resize(longest);
        for (size_t k = 0; k < longest; ++k)
            signal[k] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 0.01 * static_cast<double>(k)));
        const qel::Driver& driver = *processor.processor->getDriver();
        const auto& graphs = *driver.getGraphs();
        for (size_t g = 0; g < graphs.size(); ++g) {
            const auto* graph = dynamic_cast<const qel::DSPGraph*>(graphs[g].get());
            if (graph == nullptr || !driver.isGraphLive(g)) continue;
            const auto& elements = graph->getDSPContext()->getElements();
            for (size_t i = 0; i < elements.size(); ++i) {
                if (!graph->isElementLive(i)) continue;
                const auto ports = static_cast<size_t>(elements[i]->getMeta()->getNumberOfInputs());
                byType[typeName(*elements[i])].push_back(
                    {elements[i], graph->getMaxBlockSize(), std::vector<const qel::scalar*>(ports, signal.data())});
            }
        }
    }
    ActiveProcessor processor;
    std::vector<float> signal;
    std::map<std::string, std::vector<Instance>> byType;
};

Product& product() {
    static Product instance;
    return instance;
}

void ElementType(benchmark::State& state, const std::string& type) {
    std::vector<Instance>& instances = product().byType[type];
    QelFlushToZeroGuard floatingPointMode;
    for (auto _ : state)
        for (Instance& instance : instances) instance.element->process(instance.inputs, instance.frames);
    state.counters["instances"] = static_cast<double>(instances.size());
    state.counters["ns_per_channel_sample"] = benchmark::Counter(
        2.0 * HostBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

void registerElementTypeBenchmarks() {
    if (!product().processor.ready) return;
    for (const auto& [type, instances] : product().byType)
        benchmark::RegisterBenchmark(("Element/" + type).c_str(), ElementType, type)->Unit(benchmark::kMicrosecond);
}
