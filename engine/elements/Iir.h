#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"

namespace qel {

// Recursive filter of any order N >= 1 in direct form I:
//   y[n] = b0 x[n] + ... + bN x[n-N] - a1 y[n-1] - ... - aN y[n-N]
// "Order" gives N, "A" the N values a1..aN, "B" the N + 1 values b0..bN.
//
// The coefficients are stored reversed, so every output is two contiguous
// BLAS dot products over windows of past samples, oldest first. The histories
// hold the last N samples (oldest first) followed by working space for the
// first samples of a block; from sample N on a block reads the caller's
// buffers directly and the histories are refreshed once at its end.
//
// Threading: init, setOrder, setMaxBlockSize, samplingRateChanged and reset run
// while no block is processed (main thread, or the audio thread during a rate
// update); process, iterate and endIteration on the audio thread;
// propertyChanged between graph runs. Processing allocates nothing.
//
// The order must be set before setMaxBlockSize can size the histories, and
// "A" and "B" must be given (again) after every order change.
class Iir : public SingleOutputFilter {
public:
    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    Iir();
    ~Iir() override;

    // "A" runs setA, "B" runs setB; other names are rejected.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;
    // "Order" runs setOrder with the value rounded half away from zero; other
    // names are rejected (an attached properties handler never sees them).
    void propertyChanged(const std::string& name, scalar value) override;

    // Reads "Order", "A" and "B", in that order.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // Into the element's own output buffer; returns it.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;
    // Per-sample processing is not offered: returns 0 and changes nothing.
    scalar process(scalar in) override;

    // Coefficients do not depend on the rate; a properties handler is not told.
    void samplingRateChanged(float samplingRate) override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;
    // Commits the trial output and moves both histories on by one sample.
    void endIteration(int32_t sampleIndex) override;

    // Grows only. The histories (which need the order) are reallocated and
    // cleared, so growing forgets the filter's past.
    void setMaxBlockSize(int64_t n) override;
    std::shared_ptr<ElementMeta> getMeta() const override;
    // Clears both histories; coefficients stay.
    void reset() override;

    // a1..aN; the count must equal the order.
    virtual void setA(const std::vector<scalar>& values);
    // b0..bN; the count must equal the order plus one.
    virtual void setB(const std::vector<scalar>& values);
    // order >= 1; reallocates (and clears) the histories when a block size is known.
    virtual void setOrder(int order);

    // N, or -1 while no order is set.
    int64_t getOrder() const { return static_cast<int64_t>(coefficientCount) - 1; }

private:
    // Throws unless the stores match the order and the histories can take
    // framesPerBuffer samples (a process before setMaxBlockSize).
    void checkReady(uint64_t framesPerBuffer) const;
    // The element's own output buffer holds maxBlockSize samples and no more.
    void checkOwnBuffer(uint64_t framesPerBuffer) const;
    [[noreturn]] void throwBlockTooLarge(uint64_t framesPerBuffer) const;
    void allocateHistories();

    uint64_t coefficientCount = 0;
    std::vector<scalar> aStore;
    std::vector<scalar> bStore;
    std::vector<scalar> inputHistory;
    std::vector<scalar> outputHistory;
};

} // namespace qel
