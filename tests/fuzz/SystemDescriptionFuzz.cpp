// Any bytes given to the driver as a system description end in a built
// engine or in a QELException (or a standard exception a design routine
// raises): never a crash, a read outside a buffer, undefined behaviour or an
// allocation out of proportion. A built engine then runs a few blocks of
// noise, and every sample of every system output is read, so a graph reading
// past its producer's buffer shows.
//
// Output values are not required to be finite: a description may describe an
// unstable filter, and its output then grows without bound by design.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "engine/circuit/ComponentFactory.h"
#include "engine/core/Driver.h"
#include "engine/core/QELException.h"
#include "engine/elements/DSPElementFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t block = 64;
    std::vector<float> left(block), right(block);
    uint32_t seed = 12345;
    try {
        auto driver = qel::Driver::create();
        driver->setDSPElementFactory(std::make_shared<qel::DSPElementFactory>());
        driver->setComponentFactory(std::make_shared<qel::ComponentFactory>());
        std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
        driver->init(stream);
        driver->setSamplingRate(48000.0f);
        driver->setMaxBlockSize(block);
        driver->setSuspend(false);
        const std::vector<const float*> inputs{left.data(), right.data()};
        volatile float sink = 0.0f;
        for (size_t b = 0; b < 4; ++b) {
            for (size_t k = 0; k < block; ++k) {
                seed = seed * 1664525u + 1013904223u;
                left[k] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                right[k] = -left[k];
            }
            // Shorter blocks too: counts that round differently per graph.
            const size_t n = b == 2 ? block - 17 : block;
            driver->process(inputs, n);
            const auto& outputs = driver->getOutputs();
            for (const float* out : *outputs) {
                if (out == nullptr) continue;
                for (size_t k = 0; k < n; ++k) sink = sink + out[k];
            }
        }
    } catch (const qel::QELException&) {
    } catch (const std::exception&) {
    }
    return 0;
}
