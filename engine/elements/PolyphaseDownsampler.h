#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/WholeBlockFilter.h"
#include "engine/elements/Fir.h"

namespace qel {

// Lowers the rate by an integer "Factor": filters with the Fir's taps and
// keeps every Factor-th output, computing only the kept ones. A block of n
// inputs gives ceil(n / Factor) outputs, for the input positions 0, Factor,
// 2·Factor, … of that block: the decimation grid restarts with every block,
// so only blocks that are multiples of Factor keep one steady grid (the graph
// around it, of multiplier 1 / Factor, hands it such blocks).
//
// Factor is fixed at init. One sample cannot be decimated: the per-sample
// form and the iteration operations are not supported.
//
// Threading: as the Fir.
class PolyphaseDownsampler : public WholeBlockFilter<Fir> {
public:
    PolyphaseDownsampler();

    using Fir::init;
    using Fir::process;

    // "Factor" (required, > 0), then the Fir's initialisation.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // OperationNotSupportedException without a message.
    scalar process(scalar in) override;

    // Its own wording: "getLastIterationResult is not supported.".
    const std::vector<scalar>& getLastIterationResults() const override;

    // Needs the factor; otherwise the Fir's.
    void setMaxBlockSize(int64_t n) override;
    std::shared_ptr<ElementMeta> getMeta() const override;

    size_t getFactor() const { return factor; }

protected:
    // 0 until init.
    size_t factor = 0;
};

} // namespace qel
