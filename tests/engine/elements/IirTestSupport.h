#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/core/Filter.h"
#include "engine/core/Types.h"
#include "engine/elements/IirDesign.h"
#include "engine/elements/IirDesignContext.h"
#include "tests/engine/ExceptionTestSupport.h"

// Independent references for the IIR design, element and rate converter tests.
namespace iirtest {

using enginetest::throwsExactly;

// One stage: a1..aN (the leading 1 left out) and b0..bM.
struct Coefficients {
    std::vector<qel::scalar> a, b;
};

// The designed low-pass of a family (matched z for Bessel, as the rate converters design it).
inline Coefficients lowPass(int family, size_t order, double corner) {
    auto record = std::make_shared<qel::filterdesign::IirDesignContext>(family, qel::filterdesign::LOW_PASS, order,
                                                                        corner, 0.0, 0.0);
    if (family == qel::filterdesign::BESSEL) record->options.set(qel::filterdesign::MATCHED_Z);
    dsp::iir_design(record);
    return {*record->A, *record->B};
}

// The difference equation in double, cascaded: each stage with its own B.
inline std::vector<double> cascade(const std::vector<Coefficients>& stages, std::vector<double> x) {
    for (const Coefficients& c : stages) {
        std::vector<double> y(x.size(), 0.0);
        for (size_t n = 0; n < x.size(); ++n) {
            double acc = 0.0;
            for (size_t k = 0; k < c.b.size() && k <= n; ++k) acc += c.b[k] * x[n - k];
            for (size_t k = 1; k <= c.a.size() && k <= n; ++k) acc -= c.a[k - 1] * y[n - k];
            y[n] = acc;
        }
        x = y;
    }
    return x;
}

// H(e^jw) of a cascade, w in radians per sample.
inline std::complex<double> response(const std::vector<Coefficients>& stages, double omega) {
    std::complex<double> h = 1.0;
    for (const Coefficients& c : stages) {
        std::complex<double> top = 0.0, bot = 1.0;
        for (size_t k = 0; k < c.b.size(); ++k) top += static_cast<double>(c.b[k]) * std::polar(1.0, -omega * k);
        for (size_t k = 0; k < c.a.size(); ++k) bot += static_cast<double>(c.a[k]) * std::polar(1.0, -omega * (k + 1));
        h *= top / bot;
    }
    return h;
}

// A section's impulse response; the section's state is cleared before and after.
inline std::vector<double> impulseResponse(qel::Filter& section, size_t n) {
    std::vector<qel::scalar> impulse(n, 0.0f), out(n, 0.0f);
    impulse[0] = 1.0f;
    section.reset();
    section.process(impulse.data(), out.data(), n);
    section.reset();
    return std::vector<double>(out.begin(), out.end());
}

} // namespace iirtest
