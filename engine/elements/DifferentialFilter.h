#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"

namespace qel {

// out = (plus − minus) × "Gain". Either input may be declared a constant
// ("ConstantValueNode" "plus" or "minus" with "ConstantValue"), whose port is
// then never read; an unconnected input counts as silence.
//
// Blocks of up to three samples use a plain loop that rounds the difference
// before multiplying; longer blocks copy, scale (sscal) and add (saxpy), which
// rounds each product: the two forms may differ in the last bit.
//
// Threading: init and setMaxBlockSize while no block runs; process and
// iterate on the audio thread; "Gain" changes between blocks. Processing
// allocates nothing.
class DifferentialFilter : public SingleOutputFilter {
public:
    DifferentialFilter();

    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    // "Gain" (required), "ConstantValueNode" and "ConstantValue" (optional).
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // "Gain" only.
    void propertyChanged(const std::string& name, scalar value) override;

    // The two ports need the buffer-list forms: these throw
    // OperationNotSupportedException without a message.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    scalar process(scalar in) override;
    // The difference of the buffers at the plus and minus indices.
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;

    std::shared_ptr<ElementMeta> getMeta() const override;

    scalar getGain() const { return gain; }

private:
    // An element initialised without properties passes the plain difference.
    scalar gain = 1.0f;
    int32_t plusIndex = 0;
    int32_t minusIndex = 1;
    std::string constantNode;
    int32_t constantNodeIndex = -1;
    scalar constantValue = 0.0f;
    bool hasConstant = false;
};

} // namespace qel
