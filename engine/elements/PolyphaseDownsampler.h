#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/elements/MultirateFir.h"

namespace qel {

// Lowers the rate by an integer "Factor": filters with the Fir's taps and
// keeps every Factor-th output, computing only the kept ones. A block of n
// inputs gives ceil(n / Factor) outputs, for the input positions 0, Factor,
// 2·Factor, … of that block: the decimation grid restarts with every block,
// so only blocks that are multiples of Factor keep one steady grid (the graph
// around it, of multiplier 1 / Factor, hands it such blocks).
//
// Factor is fixed at init (MultirateFir).
//
// Threading: as the Fir.
class PolyphaseDownsampler : public MultirateFir {
public:
    PolyphaseDownsampler();

    using Fir::init;
    using MultirateFir::process;

    // "Factor" (required, > 0), then the Fir's initialisation.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;

    // Its own wording: "getLastIterationResult is not supported.".
    const std::vector<scalar>& getLastIterationResults() const override;

    // Needs the factor; otherwise the Fir's.
    void setMaxBlockSize(int64_t n) override;
    void checkMaxBlockSize(int64_t n) const override;
    std::shared_ptr<ElementMeta> getMeta() const override;
};

} // namespace qel
