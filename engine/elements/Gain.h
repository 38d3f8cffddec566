#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"

namespace qel {

// Multiplies one signal by a settable factor (property "Gain"). Base of the
// plug-in's VU meter element, which relies on the protected members below.
//
// Threading: init, setMaxBlockSize and samplingRateChanged while no block
// runs; process, iterate and endIteration on the audio thread; the "Gain"
// property change on the audio thread between graph runs (or on the main
// thread while the driver is not processing).
class Gain : public SingleOutputFilter {
public:
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    Gain();
    ~Gain() override;

    // Requires "Gain": "Gain is not defined. Gain name=<name>".
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    // Keeps the gain as it is.
    void init(const std::string& name, const std::shared_ptr<DSPContext>& context) override;

    // Copies in to out (they may overlap or coincide) and scales out by the
    // gain. An unconnected input (null) gives silence.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // Not supported.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    scalar process(scalar in) override;

    // Only "Gain"; effective from the next processing call.
    void propertyChanged(const std::string& name, scalar value) override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;

    std::shared_ptr<ElementMeta> getMeta() const override;

    scalar getGain() const { return gain; }

protected:
    scalar gain = 1.0f;
};

} // namespace qel
