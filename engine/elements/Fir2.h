#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"

namespace qel {

// Direct-form FIR filter of any order: "Order" and the Order + 1 taps "B",
//   y[t] = B[0]·x[t] + B[1]·x[t−1] + … + B[Order]·x[t−Order],
// each output one single-precision dot product. Ports "in" and "out".
//
// The taps are kept reversed, so that one dot product with a contiguous,
// oldest-first window gives one output, both over the carried history and
// directly over the caller's input.
//
// Threading: init, setMaxBlockSize, reset and samplingRateChanged run while no
// block is processed; process, iterate and endIteration on the audio thread;
// propertyChanged between blocks (audio thread) or while the driver is idle.
// process allocates nothing.
class Fir2 : public SingleOutputFilter {
public:
    Fir2();

    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    // "Order" (required, > 0) and the optional "B" of Order + 1 values;
    // without "B" the element outputs silence.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // "B": setCoefficients.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;
    // "Order": setOrder with the rounded value; the taps must then be set again
    // before the next block.
    void propertyChanged(const std::string& name, scalar value) override;

    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // Into the own output buffer, which is returned.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    // Per-sample use is not supported: returns 0 and changes nothing.
    scalar process(scalar in) override;

    // The taps do not depend on the rate; nothing is forwarded.
    void samplingRateChanged(float samplingRate) override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;
    void endIteration(int32_t sampleIndex) override;

    // Grows the output buffer (zero-filled) and, once an order is known, the
    // history (zero-filled: carried samples are dropped).
    void setMaxBlockSize(int64_t n) override;
    std::shared_ptr<ElementMeta> getMeta() const override;
    // Clears the history.
    void reset() override;

    // Exactly Order + 1 values, else InvalidArgumentException; stored reversed.
    virtual void setCoefficients(const std::vector<scalar>& b);
    // The taps in their stored, reversed order.
    virtual const std::vector<scalar>& getCoefficients() const;
    // order > 0; reallocates and clears the history when buffers exist.
    virtual void setOrder(int32_t order);
    virtual int64_t getOrder() const;

protected:
    // Throws the coefficient-count failure, prefixed with messagePrefix, when
    // the taps do not match the order.
    // Called on the audio path: the prefix stays a C string so nothing allocates unless it throws.
    void checkCoefficients(const char* messagePrefix) const;
    // A block larger than the buffers were sized for would write past them.
    void checkBlockSize(uint64_t framesPerBuffer) const;

    // Order + 1; 0 until an order is set.
    uint64_t length = 0;
    // B reversed: entry i is B[length − 1 − i].
    std::vector<scalar> coefficients;
    // length + maxBlockSize − 1 samples; between blocks the first length − 1
    // hold the last length − 1 inputs, oldest first.
    std::vector<scalar> history;
};

} // namespace qel
