#pragma once

#include <cstddef>

namespace qel {
namespace filterdesign {

// The filter-design routine's own complex number: a plain pair of doubles with
// arithmetic spelled out below, so that designs do not depend on how a
// standard library divides or takes roots.
struct Complex {
    double re = 0.0;
    double im = 0.0;
};

Complex complexMultiply(const Complex& a, const Complex& b);
// ((ac + bd) + i(bc - ad)) / (c^2 + d^2), without scaling.
Complex complexDivide(const Complex& a, const Complex& b);
// Principal root from hypot; a radicand that rounds below zero gives 0.
Complex complexSqrt(const Complex& z);
// e^re (cos im, sin im).
Complex complexExp(const Complex& z);
// (cos t, sin t).
Complex expj(double t);

// Multiplies out prod (z - root) over count roots: coefficients[k] is the
// coefficient of z^k, coefficients[count] = 1. coefficients holds count + 1 entries.
void expand(const Complex* roots, std::size_t count, Complex* coefficients);
// top(z) / bot(z), each by Horner's rule from the highest coefficient down.
Complex evaluate(const Complex* top, std::size_t topDegree, const Complex* bot, std::size_t botDegree,
                 const Complex& z);

} // namespace filterdesign
} // namespace qel
