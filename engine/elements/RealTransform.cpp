#include "engine/elements/RealTransform.h"

#include <fftw3.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

constexpr size_t arrayAlignment = 64;

// FFTW's planner and plan destruction share global state.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

struct Released {
    void operator()(scalar* values) const { RealTransform::release(values); }
};

} // namespace

RealTransform::RealTransform() = default;

RealTransform::~RealTransform() { destroyPlans(); }

void RealTransform::destroyPlans() {
    if (forwardPlan == nullptr && backwardPlan == nullptr) return;
    std::lock_guard<std::mutex> guard(plannerLock());
    if (forwardPlan != nullptr) fftwf_destroy_plan(forwardPlan);
    if (backwardPlan != nullptr) fftwf_destroy_plan(backwardPlan);
    forwardPlan = nullptr;
    backwardPlan = nullptr;
}

void RealTransform::plan(uint64_t size) {
    if (size == 0 || size > largestSize)
        throw QELException("RealTransform: Invalid transform size " + toString(static_cast<unsigned long long>(size)));
    // FFTW_ESTIMATE leaves the arrays alone but reads their alignment, so plan
    // on arrays aligned like the ones the transforms will see.
    std::unique_ptr<scalar, Released> samples(allocate(size));
    std::unique_ptr<scalar, Released> spectrum(allocate(size + 2));
    const int length = static_cast<int>(size);
    fftwf_plan newForward = nullptr;
    fftwf_plan newBackward = nullptr;
    {
        std::lock_guard<std::mutex> guard(plannerLock());
        newForward = fftwf_plan_dft_r2c_1d(length, samples.get(), reinterpret_cast<fftwf_complex*>(spectrum.get()),
                                           FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        newBackward = fftwf_plan_dft_c2r_1d(length, reinterpret_cast<fftwf_complex*>(spectrum.get()), samples.get(),
                                            FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        if (newForward == nullptr || newBackward == nullptr) {
            if (newForward != nullptr) fftwf_destroy_plan(newForward);
            if (newBackward != nullptr) fftwf_destroy_plan(newBackward);
            throw std::bad_alloc();
        }
    }
    destroyPlans();
    forwardPlan = newForward;
    backwardPlan = newBackward;
    n = size;
}

void RealTransform::forward(const scalar* samples, scalar* spectrum) const {
    // The plan preserves its input; FFTW's signature is not const.
    fftwf_execute_dft_r2c(forwardPlan, const_cast<scalar*>(samples), reinterpret_cast<fftwf_complex*>(spectrum));
}

void RealTransform::backward(scalar* spectrum, scalar* samples) const {
    fftwf_execute_dft_c2r(backwardPlan, reinterpret_cast<fftwf_complex*>(spectrum), samples);
}

void RealTransform::multiplyAccumulate(const scalar* a, const scalar* b, scalar* sum, uint64_t bins, scalar scale) {
    for (uint64_t k = 0; k < bins; ++k) {
        const scalar ar = a[2 * k];
        const scalar ai = a[2 * k + 1];
        const scalar br = b[2 * k];
        const scalar bi = b[2 * k + 1];
        const scalar cross = ar * bi;
        scalar re = ar * br;
        re = re - ai * bi;
        scalar im = ai * br;
        im = im + cross;
        sum[2 * k] += re * scale;
        sum[2 * k + 1] += im * scale;
    }
}

scalar* RealTransform::allocate(uint64_t count) {
    if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(scalar)) throw std::bad_alloc();
    const size_t bytes = static_cast<size_t>(count) * sizeof(scalar);
    void* memory = nullptr;
    if (posix_memalign(&memory, arrayAlignment, bytes) != 0 || memory == nullptr) throw std::bad_alloc();
    std::memset(memory, 0, bytes);
    return static_cast<scalar*>(memory);
}

void RealTransform::release(scalar* values) { std::free(values); }

void RealTransform::swap(RealTransform& other) noexcept {
    std::swap(n, other.n);
    std::swap(forwardPlan, other.forwardPlan);
    std::swap(backwardPlan, other.backwardPlan);
}

} // namespace qel
