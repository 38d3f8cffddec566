#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/elements/Fir2.h"
#include "engine/core/WholeBlockFilter.h"

namespace qel {

// Lowers the rate by an integer "Factor": filters with the Fir2 taps "B" and
// keeps every Factor-th output, computing only the kept ones. A block of n
// inputs gives ceil(n / Factor) outputs, for the input positions 0, Factor,
// 2·Factor, … of that block: the decimation phase restarts with every block,
// which is seamless when blocks are multiples of Factor (the graph feeding it
// oversamples by the same factor).
//
// "Factor" changed at run time sets the graph's multiplier to 1 / Factor and
// asks the driver for a rate update. "Off" freezes the element: nothing is
// written, the history keeps its samples.
//
// Threading: as Fir2. setFactor runs between blocks (audio thread) or while
// the driver is idle; it only requests the rate update, the driver applies it.
class PolyphaseFirDecimator : public WholeBlockFilter<Fir2> {
public:
    PolyphaseFirDecimator();

    using Fir2::init;
    using Fir2::process;
    using Fir2::propertyChanged;

    // Fir2's "Order" and "B", then "Off" (optional) and "Factor" (required, > 0).
    // The graph's multiplier is not touched here.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // "B" only.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;
    // "Order" (Fir2's), "Factor" (setFactor), "Off" (> 0.5 is on).
    void propertyChanged(const std::string& name, scalar value) override;

    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // Not supported (OperationNotSupportedException).
    scalar process(scalar in) override;
    // "Off" is set: frozen, history kept.
    bool isSwitchedOff() const override;

    // Fir2's, keeping the start offset in step with the order.
    void setOrder(int32_t order) override;

    virtual int32_t getFactor() const;

    // Checks factor and order and computes the start offset.
    void configure();
    // f > 0; configures, sets the graph's multiplier to 1 / f and requests a
    // rate update. No buffer changes: they depend on the input block only.
    void setFactor(int32_t f);

protected:
    bool off = false;
    int32_t factor = 0;
    // The first kept input position at or after Order: the first multiple of
    // Factor not below Order.
    uint64_t startOffset = 0;

private:
    void computeStartOffset();
};

} // namespace qel
