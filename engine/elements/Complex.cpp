/*
 * Implements the design code's complex arithmetic by hand on the plain Complex pair. It adds two
 * polynomial helpers built on it. expand multiplies root factors out into coefficients. evaluate
 * takes the quotient of two polynomials at one point, each by Horner's rule.
 */
#include "engine/elements/Complex.h"

#include <cmath>

namespace qel {
namespace filterdesign {

Complex complexMultiply(const Complex& a, const Complex& b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

Complex complexDivide(const Complex& a, const Complex& b) {
    // A zero divisor gives a zero norm, and the quotient parts are then infinities or NaN; no
    // error is raised.
    const double norm = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / norm, (a.im * b.re - a.re * b.im) / norm};
}

Complex complexSqrt(const Complex& z) {
    const double r = std::hypot(z.re, z.im);
    const double realSquare = (r + z.re) / 2.0;
    const double imagSquare = (r - z.re) / 2.0;
    // Example: z = -4 gives r = 4, real square 0 and imaginary square 4, so the root is 2i; the
    // sign of im follows z so the root stays the principal one.
    Complex root{realSquare > 0.0 ? std::sqrt(realSquare) : 0.0, imagSquare > 0.0 ? std::sqrt(imagSquare) : 0.0};
    if (z.im < 0.0) root.im = -root.im;
    return root;
}

Complex complexExp(const Complex& z) {
    const double magnitude = std::exp(z.re);
    return {magnitude * std::cos(z.im), magnitude * std::sin(z.im)};
}

Complex expj(double t) { return {std::cos(t), std::sin(t)}; }

void expand(const Complex* roots, std::size_t count, Complex* coefficients) {
    coefficients[0] = {1.0, 0.0};
    // Zeroing every entry up to count first means only the leading 1 is set before the first
    // factor.
    for (std::size_t i = 1; i <= count; ++i) coefficients[i] = {0.0, 0.0};
    for (std::size_t r = 0; r < count; ++r) {
        const Complex negated{-roots[r].re, -roots[r].im};
        // Multiply by (z - root): each coefficient takes the one below it.
        for (std::size_t i = count; i >= 1; --i) {
            const Complex product = complexMultiply(negated, coefficients[i]);
            coefficients[i] = {product.re + coefficients[i - 1].re, product.im + coefficients[i - 1].im};
        }
        coefficients[0] = complexMultiply(negated, coefficients[0]);
    }
}

namespace {
Complex horner(const Complex* c, std::size_t degree, const Complex& z) {
    Complex sum = c[degree];
    // i-- > 0 counts down from degree - 1 to 0 without wrapping the unsigned index; degree 0
    // returns c[0] unchanged.
    for (std::size_t i = degree; i-- > 0;) {
        const Complex product = complexMultiply(sum, z);
        sum = {product.re + c[i].re, product.im + c[i].im};
    }
    return sum;
}
} // namespace

Complex evaluate(const Complex* top, std::size_t topDegree, const Complex* bot, std::size_t botDegree,
                 const Complex& z) {
    return complexDivide(horner(top, topDegree, z), horner(bot, botDegree, z));
}

} // namespace filterdesign
} // namespace qel
