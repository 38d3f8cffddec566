#pragma once

#include <cstdint>

namespace qel {

// Follows what happens to an MNA context: rate changes, the start of a new
// time step (the solution of the previous sample is final) and changes of
// the analysis mode (0 DC operating point, 1 transient).
//
// Threading: called synchronously on the thread that runs the circuit.
class MNAEventListener {
public:
    virtual ~MNAEventListener();
    virtual void samplingRateChanged(double samplingRate) = 0;
    virtual void solutionUpdated() = 0;
    virtual void analysisChanged(int32_t oldMode, int32_t newMode) = 0;
};

} // namespace qel
