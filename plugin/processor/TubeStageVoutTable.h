#pragma once

#include <array>
#include <cstddef>

// The tube stage's transfer curve: entry i is the stage's output voltage for
// the input -1 + 0.005 * i, so the table spans inputs -1 to +1. Flat at both
// ends (34.4969788 V up to entry 97, 290 V from entry 320) and strictly rising
// in between. Both channels' lookup-table elements read the same values; they
// go in as "VinMin" -1, "VinMax" 1, "DeltaV" 0.005.
//
// Read-only data: safe from any thread.
class TubeStageVoutTable {
public:
    static constexpr std::size_t size = 401;

    static const std::array<float, size>& values();
};
