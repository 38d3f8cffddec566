#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/elements/DirectFormSection.h"

namespace qel {

// Third-order recursive section in direct form I:
//   y = b0 x + b1 x1 + b2 x2 + b3 x3 - a1 y1 - a2 y2 - a3 y3
// "A" holds a1|a2|a3, "B" holds b0|b1|b2|b3.
//
// Threading: as DirectFormSection.
class ThirdOrderIIR : public DirectFormSection<3> {
public:
    using DirectFormSection<3>::init;
    using DirectFormSection<3>::process;
    using DirectFormSection<3>::propertyChanged;

    ThirdOrderIIR();
    ~ThirdOrderIIR() override;

    // Reads "A" (3 values) and "B" (4 values); the signal state is kept.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // Block processing into the own output buffer, which it returns. A block
    // longer than the prepared maximum is refused with a QELException.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;

    std::shared_ptr<ElementMeta> getMeta() const override;
};

} // namespace qel
