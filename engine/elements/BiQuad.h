#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"

namespace qel {

// Second-order recursive section in direct form I:
//   y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
// "A" holds a1|a2 (the normalised denominator without its leading 1), "B"
// holds b0|b1|b2. A properties handler may design the coefficients and write
// them back through propertyChanged("A"/"B", values).
//
// Threading: init, setMaxBlockSize, samplingRateChanged, setPropertiesHandler
// and reset on the main thread (or between blocks); process, iterate and
// endIteration on the audio thread; propertyChanged and setCoefficients
// between blocks. Nothing allocates while processing.
class BiQuad : public SingleOutputFilter {
public:
    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    BiQuad();
    ~BiQuad() override;

    // Reads "A" (2 values) and "B" (3 values), then clears the signal state.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    // Keeps the coefficients, clears the signal state.
    void init(const std::string& name, const std::shared_ptr<DSPContext>& context) override;

    // "A" (2 values) or "B" (3 values); acts from the next sample, state kept.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;

    // Block processing; in and out must be distinct.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // Not used by the engine: processes nothing and returns null.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    // Per-sample path when the handler asks for it, otherwise block processing.
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    scalar process(scalar in) override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;
    void endIteration(int32_t sampleIndex) override;

    std::shared_ptr<ElementMeta> getMeta() const override;
    // Clears x, x1, x2, y1, y2; coefficients stay.
    void reset() override;

    // a: a1, a2; b: b0, b1, b2.
    void setCoefficients(const scalar* a, const scalar* b);

private:
    scalar step(scalar in);

    scalar a1 = 0.0f, a2 = 0.0f;
    scalar b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    scalar x = 0.0f, x1 = 0.0f, x2 = 0.0f;
    scalar y1 = 0.0f, y2 = 0.0f;
    scalar partialSum = 0.0f;
};

} // namespace qel
