#pragma once

#include <cstddef>
#include <vector>

namespace elemtest {

// A recursive section's coefficients: b0.., and a1.. (subtracted).
struct Section {
    std::vector<float> b, a;
};

// y = b0 x + b1 x1 + ... - a1 y1 - ... - aN yN, one operation at a time, from silence.
inline std::vector<float> directForm(const Section& s, const std::vector<float>& x) {
    const size_t order = s.a.size();
    std::vector<float> xh(order, 0.0f), yh(order, 0.0f), y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        float t = s.b[0] * x[n];
        for (size_t k = 1; k <= order; ++k) t = t + s.b[k] * xh[k - 1];
        for (size_t k = 1; k < order; ++k) t = t - s.a[k - 1] * yh[k - 1];
        y[n] = t - s.a[order - 1] * yh[order - 1];
        for (size_t k = order - 1; k > 0; --k) {
            xh[k] = xh[k - 1];
            yh[k] = yh[k - 1];
        }
        xh[0] = x[n];
        yh[0] = y[n];
    }
    return y;
}

} // namespace elemtest
