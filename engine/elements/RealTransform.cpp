#include "engine/elements/RealTransform.h"

#include <fftw3.h>
#include <immintrin.h>

#include <climits>
#include <cstdint>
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

// One bin of the spectral product: every form below does these operations.
[[gnu::always_inline]] inline void binProduct(const scalar* a, const scalar* b, const scalar* base, scalar* out) {
    const scalar ar = a[0];
    const scalar ai = a[1];
    const scalar br = b[0];
    const scalar bi = b[1];
    const scalar re = ar * br - ai * bi;
    const scalar im = ai * br + ar * bi;
    out[0] = base[0] + re;
    out[1] = base[1] + im;
}

void productPlain(const scalar* a, const scalar* b, const scalar* base, scalar* out, uint64_t bins) {
    for (uint64_t k = 0; k < bins; ++k) binProduct(a + 2 * k, b + 2 * k, base + 2 * k, out + 2 * k);
}

// Four bins per register: (ar, ar) * (br, bi) and (ai, ai) * (bi, br), then
// the first minus the second in real lanes and plus it in imaginary lanes
// (ai*br + ar*bi equals ar*bi + ai*br exactly).
__attribute__((target("avx2"))) void productAvx2(const scalar* a, const scalar* b, const scalar* base, scalar* out,
                                                 uint64_t bins) {
    uint64_t k = 0;
    for (; k + 4 <= bins; k += 4) {
        const __m256 va = _mm256_loadu_ps(a + 2 * k);
        const __m256 vb = _mm256_loadu_ps(b + 2 * k);
        const __m256 straight = _mm256_mul_ps(_mm256_moveldup_ps(va), vb);
        const __m256 crossed = _mm256_mul_ps(_mm256_movehdup_ps(va), _mm256_permute_ps(vb, 0xB1));
        const __m256 product = _mm256_addsub_ps(straight, crossed);
        _mm256_storeu_ps(out + 2 * k, _mm256_add_ps(_mm256_loadu_ps(base + 2 * k), product));
    }
    for (; k < bins; ++k) binProduct(a + 2 * k, b + 2 * k, base + 2 * k, out + 2 * k);
}

// Eight bins per register; AVX-512 has no addsub, so the real lanes add the
// negated cross term (x + (-y) is x - y exactly).
__attribute__((target("avx512f"))) void productAvx512(const scalar* a, const scalar* b, const scalar* base,
                                                      scalar* out, uint64_t bins) {
    const __m512i realLanes = _mm512_set_epi32(0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0,
                                               INT32_MIN, 0, INT32_MIN, 0, INT32_MIN);
    constexpr __mmask16 allLanes = 0xFFFF;
    uint64_t k = 0;
    for (; k + 8 <= bins; k += 8) {
        const __m512 va = _mm512_loadu_ps(a + 2 * k);
        const __m512 vb = _mm512_loadu_ps(b + 2 * k);
        // The masked forms (all lanes) keep GCC from warning about the
        // undefined source register the plain ones pass.
        const __m512 straight = _mm512_mul_ps(_mm512_mask_moveldup_ps(va, allLanes, va), vb);
        const __m512 crossed =
            _mm512_mul_ps(_mm512_mask_movehdup_ps(va, allLanes, va), _mm512_mask_permute_ps(vb, allLanes, vb, 0xB1));
        const __m512 signedCross =
            _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(crossed), realLanes));
        const __m512 product = _mm512_add_ps(straight, signedCross);
        _mm512_storeu_ps(out + 2 * k, _mm512_add_ps(_mm512_loadu_ps(base + 2 * k), product));
    }
    for (; k < bins; ++k) binProduct(a + 2 * k, b + 2 * k, base + 2 * k, out + 2 * k);
}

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
    OwnedArray samples(allocate(size));
    OwnedArray spectrum(allocate(size + 2));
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

void RealTransform::multiplyAdd(const scalar* a, const scalar* b, const scalar* base, scalar* out, uint64_t bins) {
    multiplyAdd(InstructionSet::level(), a, b, base, out, bins);
}

void RealTransform::multiplyAdd(InstructionSet::Level level, const scalar* a, const scalar* b, const scalar* base,
                                scalar* out, uint64_t bins) {
    switch (level) {
    case InstructionSet::Avx512: productAvx512(a, b, base, out, bins); return;
    case InstructionSet::Avx2: productAvx2(a, b, base, out, bins); return;
    case InstructionSet::Plain: break;
    }
    productPlain(a, b, base, out, bins);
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
