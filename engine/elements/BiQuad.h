#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/elements/DirectFormSection.h"

namespace qel {

// Second-order recursive section in direct form I:
//   y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
// "A" holds a1|a2 (the normalised denominator without its leading 1), "B"
// holds b0|b1|b2. A properties handler may design the coefficients and write
// them back through propertyChanged("A"/"B", values).
//
// Unlike its first- and third-order siblings, both inits clear the signal
// state and the Iterative method consults a per-sample handler.
//
// Threading: as DirectFormSection.
class BiQuad : public DirectFormSection<2> {
public:
    using DirectFormSection<2>::init;
    using DirectFormSection<2>::process;
    using DirectFormSection<2>::propertyChanged;

    BiQuad();
    ~BiQuad() override;

    // Reads "A" (2 values) and "B" (3 values), then clears the signal state.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    // Keeps the coefficients, clears the signal state and the partial sum.
    void init(const std::string& name, const std::shared_ptr<DSPContext>& context) override;

    // Not used by the engine: processes nothing and returns null.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;

    // With a handler that calculates per sample: calculate(iteration, input,
    // trial output) on it and a fresh partial sum at every iteration.
    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;

    std::shared_ptr<ElementMeta> getMeta() const override;
};

} // namespace qel
