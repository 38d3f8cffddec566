/*
 * Wraps one FFTW single-precision real-to-complex plan over buffers from FFTW's allocator.
 * transform copies the input into the plan's buffer, runs the plan and converts the n/2+1 bins to
 * std::complex.
 */
#include "tools/render/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace quorvex::tools {

RealFft::RealFft(std::size_t size) : n(size) {
    if (size < 2 || size > (1u << 26)) throw std::invalid_argument("RealFft: size out of range");
    in = fftwf_alloc_real(n);
    out = fftwf_alloc_complex(binCount());
    if (in && out)
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, static_cast<fftwf_complex*>(out), FFTW_ESTIMATE);
    // A failed allocation leaves plan null. That is reported as bad_alloc after freeing both
    // buffers.
    if (!plan) {
        fftwf_free(in);
        fftwf_free(out);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft() {
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void RealFft::transform(const float* input, std::complex<float>* output) {
    std::copy(input, input + n, in);
    fftwf_execute(plan);
    const auto* bins = static_cast<const fftwf_complex*>(out);
    for (std::size_t k = 0; k < binCount(); ++k) output[k] = {bins[k][0], bins[k][1]};
}

} // namespace quorvex::tools
