#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/elements/DirectFormSection.h"

namespace qel {

// First-order recursive section in direct form I: y = b0 x + b1 x1 - a1 y1.
// "A" holds a1, "B" holds b0|b1. The product's DC blocker is one of these.
//
// Threading: as DirectFormSection.
class FirstOrderIIR : public DirectFormSection<1> {
public:
    using DirectFormSection<1>::init;
    using DirectFormSection<1>::process;
    using DirectFormSection<1>::propertyChanged;

    FirstOrderIIR();
    ~FirstOrderIIR() override;

    // "A" is read as one number (its leading number, as atof reads it); "B"
    // must hold 2 values. The signal state is kept.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // Not used by the engine: processes nothing and returns null.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;

    std::shared_ptr<ElementMeta> getMeta() const override;
};

} // namespace qel
