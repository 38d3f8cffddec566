#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/Types.h"
#include "engine/kernels/InstructionSet.h"

// Keeps FFTW's types out of every file that uses a transform.
struct fftwf_plan_s;

namespace qel {

// Real transforms of one size N through FFTW (single precision), in the four
// operations the convolver needs: plan, forward, backward and the spectral
// product.
//
// Layout: a spectrum holds the N/2 + 1 bins from 0 Hz to Nyquist as
// interleaved real and imaginary parts, spectrumSize() = N + 2 values.
// forward followed by backward scales by N.
//
// Arrays handed to forward and backward must be aligned to 64 bytes (see
// allocate), which covers what FFTW's vector paths ask for.
//
// Threading: plan and destruction on a thread other than the audio thread;
// they take one process-wide lock, because FFTW's planner is not thread-safe.
// forward, backward and multiplyAdd allocate nothing, take no lock and
// may run on any thread, one call at a time per object.
class RealTransform {
public:
    // The largest size FFTW plans here (its sizes are ints; the spectrum has two more values).
    static constexpr uint64_t largestSize = 0x7FFFFFC0;

    RealTransform();
    ~RealTransform();
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;

    // Makes the forward and backward plans for size n (FFTW_ESTIMATE: the
    // arrays are not touched). Throws QELException when n is 0 or beyond what
    // FFTW takes, and std::bad_alloc when FFTW cannot plan; the object keeps
    // its earlier plans then.
    void plan(uint64_t n);

    // 0 until planned.
    uint64_t size() const { return n; }
    uint64_t binCount() const { return n / 2 + 1; }
    uint64_t spectrumSize() const { return 2 * binCount(); }

    // size() samples in, spectrumSize() values out; the input is kept.
    void forward(const scalar* samples, scalar* spectrum) const;
    // spectrumSize() values in (overwritten as scratch), size() samples out, unscaled.
    void backward(scalar* spectrum, scalar* samples) const;

    // For every bin k: out[k] = base[k] + a[k] * b[k], the complex product
    // formed as re = ar*br - ai*bi, im = ai*br + ar*bi. base may be out (an
    // accumulation); otherwise the arrays do not overlap. The same operations
    // in the same order on every machine: AVX-512, AVX2 or plain code, as
    // InstructionSet::level() says, gives the same bits.
    static void multiplyAdd(const scalar* a, const scalar* b, const scalar* base, scalar* out, uint64_t bins);
    // The same in the form of `level` (at most InstructionSet::supported()),
    // for tests that hold the forms against each other.
    static void multiplyAdd(InstructionSet::Level level, const scalar* a, const scalar* b, const scalar* base,
                            scalar* out, uint64_t bins);

    // count zeroed values aligned to 64 bytes; std::bad_alloc on failure.
    // Release with release().
    static scalar* allocate(uint64_t count);
    static void release(scalar* values);
    struct Releaser {
        void operator()(scalar* values) const { release(values); }
    };
    // An array from allocate() that releases itself.
    using OwnedArray = std::unique_ptr<scalar, Releaser>;

    void swap(RealTransform& other) noexcept;

private:
    void destroyPlans();

    uint64_t n = 0;
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* backwardPlan = nullptr;
};

} // namespace qel
