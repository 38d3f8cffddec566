#pragma once

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "engine/core/Driver.h"
#include "engine/core/QELException.h"

namespace benchsupport {

// Times the driver's init of a system description, as a host's UI thread
// waits for it, for as long as the benchmark asks; counts "built" 1 where
// the last init was not refused.
inline void timeDriverInit(benchmark::State& state, const std::string& description) {
    bool built = false;
    for (auto _ : state) {
        auto driver = qel::Driver::create();
        std::istringstream stream(description);
        try {
            driver->init(stream);
            built = true;
        } catch (const qel::QELException&) {
            built = false;
        }
        benchmark::DoNotOptimize(driver);
    }
    state.counters["built"] = built ? 1.0 : 0.0;
}

} // namespace benchsupport
