#pragma once

namespace qel {

// What the graphs and elements of a running system ask of the driver that
// runs them: new rates and block sizes (a multiplier changed) and a new walk
// of what is heard (a switch moved). Each answers whether a request was
// already pending; both are honoured before the next block's graphs run.
// Graphs and elements reach it through their context, so they never need
// the driver itself.
//
// Threading: from whichever thread changes a multiplier or a switch (the
// audio thread inside a block, or the main thread); each request is one
// atomic exchange and allocates nothing.
class UpdateRequests {
public:
    virtual bool requestRateUpdate() = 0;
    virtual bool requestLivenessUpdate() = 0;

protected:
    // Not owned through this interface.
    ~UpdateRequests() = default;
};

} // namespace qel
