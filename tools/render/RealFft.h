#pragma once

#include <complex>
#include <cstddef>

// Keeps FFTW's types out of every file that takes a spectrum.
struct fftwf_plan_s;

namespace quorvex::tools {

// A forward real-to-complex transform of one fixed size through FFTW (single
// precision). The plan is made once; FFTW's planner is not thread-safe, so make
// these on one thread. transform() may run anywhere afterwards, one call at a
// time per object.
class RealFft {
public:
    explicit RealFft(std::size_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t size() const { return n; }
    std::size_t binCount() const { return n / 2 + 1; }

    // size() samples in, binCount() unnormalised bins out (X[k] = sum x[t] e^{-2 pi i k t / n}).
    void transform(const float* input, std::complex<float>* output);

private:
    std::size_t n;
    float* in = nullptr;
    void* out = nullptr; // fftwf_complex[binCount()]
    fftwf_plan_s* plan = nullptr;
};

} // namespace quorvex::tools
