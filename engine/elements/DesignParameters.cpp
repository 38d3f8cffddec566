/*
 * Turns a DesignParameters request into recursive-filter coefficients. validate checks the option
 * bits first. The s-plane roots then come from a Bessel, Butterworth or Chebyshev prototype,
 * reshaped to the requested response, or from a fixed integrator pair, and are mapped to the
 * z-plane by the bilinear or matched z-transform; resonators are placed in the z-plane directly.
 * An optional extra zero pair is appended, the roots are multiplied out into real polynomials, and
 * only at the end are numerator, denominator and gain written back.
 */
#include "engine/elements/DesignParameters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "engine/elements/BesselPoles.h"
#include "engine/elements/Complex.h"

namespace qel {
namespace filterdesign {

namespace {

constexpr double pi = std::numbers::pi;

struct Roots {
    std::vector<Complex> poles;
    std::vector<Complex> zeros;
};

// Number of the given bits that are set; OPT_LOW_PASS | OPT_HIGH_PASS gives 2.
int countOf(uint32_t options, uint32_t bits) { return std::popcount(options & bits); }

void validate(const DesignParameters& p) {
    const uint32_t o = p.options;
    constexpr uint32_t methods = OPT_BESSEL | OPT_BUTTERWORTH | OPT_CHEBYSHEV | OPT_RESONATOR | OPT_INTEGRATOR;
    constexpr uint32_t responses = OPT_LOW_PASS | OPT_HIGH_PASS | OPT_BAND_PASS | OPT_BAND_STOP | OPT_ALLPASS;
    // Exactly one method: none, or two such as Bessel with Butterworth, both give this refusal.
    if (countOf(o, methods) != 1) throw std::invalid_argument("missing filter design method");

    if (o & OPT_RESONATOR) {
        // A resonator needs exactly one of band-pass, band-stop or all-pass, and takes no order,
        // mask or z-transform options.
        if (countOf(o, OPT_BAND_PASS | OPT_BAND_STOP | OPT_ALLPASS) != 1)
            throw std::invalid_argument("missing resonator type");
        if (o & (OPT_LOW_PASS | OPT_HIGH_PASS | OPT_ORDER | OPT_POLE_MASK | OPT_NO_PREWARP | OPT_MATCHED_Z))
            throw std::invalid_argument("options incompatible with 2-pole resonator filter");
    } else if (o & OPT_INTEGRATOR) {
        if (o & responses) throw std::invalid_argument("options incompatible with proportional integrator");
        // The integrator needs OPT_ORDER set and an order of exactly 1.
        if (!(o & OPT_ORDER) || p.order != 1)
            throw std::out_of_range("proportional integrator allows only order of 1");
    } else {
        // All five response bits count, so that an all-pass request alone
        // reaches its own, more telling refusal below.
        if (countOf(o, responses) != 1) throw std::invalid_argument("missing filter type");
        if (o & OPT_ALLPASS)
            throw std::invalid_argument("allpass characteristic avaialable only with 2-pole resonator");
        if (!(o & OPT_ORDER)) throw std::invalid_argument("missing filter order");
        if (p.order < 1 || p.order > 10) throw std::out_of_range("filter order out of range");
        // Each of the order candidate poles consumes one mask bit, so any bit at or above the
        // order is refused: order 3 allows masks up to 0b111, and 0b1000 fails.
        if ((o & OPT_POLE_MASK) && (p.poleMask >> p.order) != 0)
            throw std::out_of_range("selected poles out of range");
    }
    // Every method, resonator and integrator included, needs OPT_CORNER.
    if (!(o & OPT_CORNER)) throw std::invalid_argument("missing normalized corner frequency");
}

// The s-plane prototype poles, normalised to a corner of 1 rad/s. Every
// candidate consumes one mask bit, lowest first, and is kept when it is set.
std::vector<Complex> prototypePoles(const DesignParameters& p, uint32_t mask) {
    std::vector<Complex> poles;
    int bit = 0;
    auto offer = [&](const Complex& candidate) {
        if ((mask >> bit) & 1u) poles.push_back(candidate);
        ++bit;
    };
    const int n = p.order;
    if (p.options & OPT_BESSEL) {
        // For an odd order the real Bessel pole comes first, then each stored pole with its
        // conjugate, so a pair consumes two mask bits.
        int index = besselPoleStart(n);
        if (n % 2 == 1) offer(besselPoles[index++]);
        for (int pair = 0; pair < n / 2; ++pair, ++index) {
            offer(besselPoles[index]);
            offer({besselPoles[index].re, -besselPoles[index].im});
        }
        return poles;
    }

    // Butterworth candidates are 2n unit-circle points, of which only the left half-plane ones are
    // offered: for n = 2 the angles are 45°, 135°, 225° and 315°, and 135° and 225° are kept. For
    // odd n one angle is exactly π, which gives the real pole.
    for (int i = 0; i < 2 * n; ++i) {
        const double theta = (n % 2 == 1) ? i * pi / n : (i + 0.5) * pi / n;
        const Complex candidate = expj(theta);
        if (candidate.re < 0.0) offer(candidate);
    }
    if (p.options & OPT_CHEBYSHEV) {
        // Written as !(ripple < 0) so that a NaN ripple is refused as well.
        if (!(p.ripple < 0.0)) throw std::domain_error("Chebyshev ripple must be < 0");
        // For ripple -1 dB: 10^0.1 - 1 = 0.2589, so epsilon = 0.5088 and x = 1.965; y = asinh(x)/n
        // = 1.428/4 = 0.357 for order 4.
        const double epsilon = std::sqrt(std::pow(10.0, -p.ripple / 10.0) - 1.0);
        const double x = 1.0 / epsilon;
        const double y = std::log(std::sqrt(x * x + 1.0) + x) / n;
        if (!(y > 0.0)) throw std::domain_error("Chebyshev y must be > 0");
        // Scaling the real parts by sinh(y) and the imaginary parts by cosh(y) moves the
        // Butterworth circle onto the Chebyshev ellipse.
        const double shrink = std::sinh(y), stretch = std::cosh(y);
        for (Complex& pole : poles) {
            pole.re *= shrink;
            pole.im *= stretch;
        }
    }
    return poles;
}

double prewarp(double alpha, uint32_t options) {
    // Bilinear prewarping maps alpha to tan(π·alpha)/π: 0.1 becomes 0.10343. The matched
    // z-transform skips it, as does OPT_NO_PREWARP.
    if (options & (OPT_NO_PREWARP | OPT_MATCHED_Z)) return alpha;
    return std::tan(pi * alpha) / pi;
}

// Low-pass, high-pass, band-pass or band-stop from the normalised prototype.
Roots transformPrototype(const std::vector<Complex>& prototype, uint32_t options, double w1, double w2) {
    // Geometric centre and width of the band; for low-pass and high-pass, alpha2 equals alpha1,
    // and these two values go unused.
    const double w0 = std::sqrt(w1 * w2);
    const double bw = w2 - w1;
    const size_t n = prototype.size();
    Roots s;
    if (options & OPT_LOW_PASS) {
        for (const Complex& p : prototype) s.poles.push_back({p.re * w1, p.im * w1});
    } else if (options & OPT_HIGH_PASS) {
        // High-pass poles are w1/p, with one zero at the origin per pole.
        for (const Complex& p : prototype) s.poles.push_back(complexDivide({w1, 0.0}, p));
        s.zeros.assign(n, Complex{0.0, 0.0});
    } else {
        const bool bandPass = (options & OPT_BAND_PASS) != 0;
        // Each prototype pole yields two poles, the roots of s² − 2hs + w0² = 0, that is h(1 ±
        // sqrt(1 − (w0/h)²)); the first n slots take the + root and the last n the − root.
        s.poles.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const Complex& p = prototype[i];
            Complex h;
            if (bandPass) {
                h = {p.re * bw / 2.0, p.im * bw / 2.0};
            } else {
                const Complex q = complexDivide({bw, 0.0}, p);
                h = {q.re / 2.0, q.im / 2.0};
            }
            const Complex ratio = complexDivide({w0, 0.0}, h);
            const Complex square = complexMultiply(ratio, ratio);
            const Complex t = complexSqrt({1.0 - square.re, -square.im});
            s.poles[i] = complexMultiply(h, {1.0 + t.re, t.im});
            s.poles[n + i] = complexMultiply(h, {1.0 - t.re, -t.im});
        }
        if (bandPass) {
            s.zeros.assign(n, Complex{0.0, 0.0});
        } else {
            // Band-stop puts n zeros at +j·w0 and n at −j·w0, so zeros and poles both number 2n.
            s.zeros.assign(n, Complex{0.0, w0});
            s.zeros.insert(s.zeros.end(), n, Complex{0.0, -w0});
        }
    }
    return s;
}

Roots toZPlane(const Roots& s, uint32_t options) {
    Roots z;
    // The matched transform is z = exp(s), with a sample period of 1; it adds no zeros at −1.
    if (options & OPT_MATCHED_Z) {
        for (const Complex& p : s.poles) z.poles.push_back(complexExp(p));
        for (const Complex& q : s.zeros) z.zeros.push_back(complexExp(q));
        return z;
    }
    // Bilinear transform with a sample period of 1, z = (2 + s)/(2 − s), so s = 0 maps to z = 1.
    auto bilinear = [](const Complex& v) { return complexDivide({2.0 + v.re, v.im}, {2.0 - v.re, -v.im}); };
    for (const Complex& p : s.poles) z.poles.push_back(bilinear(p));
    // Zeros are then padded at −1 (Nyquist) up to the pole count: a third-order low-pass with no
    // zeros gains three zeros at −1.
    for (const Complex& q : s.zeros) z.zeros.push_back(bilinear(q));
    while (z.zeros.size() < z.poles.size()) z.zeros.push_back({-1.0, 0.0});
    return z;
}

// The two z-plane poles whose response at the centre has zero phase, found
// by bisection on the pole angle.
void computeResonator(const DesignParameters& p, Roots& z) {
    // The centre angle in radians per sample; zeros at +1 and −1 are the band-pass case, replaced
    // below for notch and all-pass.
    const double theta = 2.0 * pi * p.alpha1;
    z.zeros = {{1.0, 0.0}, {-1.0, 0.0}};
    z.poles.assign(2, Complex{});
    if (p.infiniteQ) {
        z.poles[0] = expj(theta);
        z.poles[1] = expj(-theta);
    } else {
        Complex top[3], bot[3];
        expand(z.zeros.data(), 2, top);
        // Pole radius set by Q: alpha1 = 0.1 and Q = 10 give r = exp(−0.6283/20) = 0.96907.
        const double r = std::exp(-theta / (2.0 * p.Q));
        double angle = theta, lower = 0.0, upper = pi;
        bool converged = false;
        // Bisects the pole angle within [0, π], starting at theta, for at most 50 steps; phi is
        // the tangent of the response phase at the centre, and a positive phi lowers the upper
        // bound.
        for (int i = 0; i < 50 && !converged; ++i) {
            const Complex e = expj(angle);
            z.poles[0] = {r * e.re, r * e.im};
            z.poles[1] = {r * e.re, -(r * e.im)};
            expand(z.poles.data(), 2, bot);
            const Complex g = evaluate(top, 2, bot, 2, expj(theta));
            const double phi = g.im / g.re;
            if (phi > 0.0) upper = angle;
            else lower = angle;
            converged = std::fabs(phi) < 1e-10;
            angle = (lower + upper) / 2.0;
        }
        // Without convergence it throws before the caller's outputs are touched.
        if (!converged) throw std::runtime_error("failed to converge");
    }
    if (p.options & OPT_BAND_STOP) {
        // A notch puts its two zeros on the unit circle at the centre angle.
        z.zeros = {expj(theta), expj(-theta)};
    } else if (p.options & OPT_ALLPASS) {
        for (size_t i = 0; i < 2; ++i) {
            const Complex& pole = z.poles[i];
            const double norm = pole.re * pole.re + pole.im * pole.im;
            // Each all-pass zero is pole/|pole|², with the same angle and the reciprocal radius.
            z.zeros[i] = {pole.re / norm, pole.im / norm};
        }
    }
}

std::vector<Complex> realPolynomial(const std::vector<Complex>& roots) {
    // n roots give n + 1 coefficients.
    std::vector<Complex> coefficients(roots.size() + 1);
    expand(roots.data(), roots.size(), coefficients.data());
    // Any imaginary part above 1e-10 means the roots were not in conjugate pairs, and the
    // polynomial is refused.
    for (const Complex& c : coefficients)
        if (std::fabs(c.im) > 1e-10) throw std::runtime_error("poles/zeros not complex conjugates");
    return coefficients;
}

} // namespace

void design(DesignParameters& p) {
    validate(p);
    const uint32_t options = p.options;
    // Without OPT_POLE_MASK every mask bit is set, so every candidate pole is kept.
    const uint32_t mask = (options & OPT_POLE_MASK) ? p.poleMask : ~0u;
    const double alpha1 = p.alpha1;
    // alpha2 is read only for band types; otherwise both edges equal alpha1.
    const double alpha2 = (options & (OPT_BAND_PASS | OPT_BAND_STOP)) ? p.alpha2 : p.alpha1;

    // Everything is computed here first; the caller's outputs change only
    // once the whole design has succeeded.
    Roots z;
    if (options & OPT_RESONATOR) {
        computeResonator(p, z);
    } else {
        Roots s;
        if (options & OPT_INTEGRATOR) {
            // Integrator: a pole at s = 0, which the bilinear map sends to z = 1, and one zero at
            // −2π·prewarp(alpha1).
            s.poles = {{0.0, 0.0}};
            s.zeros = {{-2.0 * pi * prewarp(alpha1, options), 0.0}};
        } else {
            const std::vector<Complex> prototype = prototypePoles(p, mask);
            const double w1 = 2.0 * pi * prewarp(alpha1, options);
            const double w2 = 2.0 * pi * prewarp(alpha2, options);
            s = transformPrototype(prototype, options, w1, w2);
        }
        z = toZPlane(s, options);
    }

    if (options & OPT_EXTRA_ZERO) {
        // The new pair must still fit within maxRoots zeros.
        if (z.zeros.size() + 2 > static_cast<size_t>(maxRoots)) throw std::runtime_error("too many zeros");
        const double theta3 = 2.0 * pi * p.alpha3;
        // Adds a zero pair on the unit circle at ±2π·alpha3, then pads poles at the origin until
        // there are as many poles as zeros.
        z.zeros.push_back(expj(theta3));
        z.zeros.push_back(expj(-theta3));
        while (z.poles.size() < z.zeros.size()) z.poles.push_back({0.0, 0.0});
    }

    const std::vector<Complex> top = realPolynomial(z.zeros);
    const std::vector<Complex> bot = realPolynomial(z.poles);
    const size_t zeros = z.zeros.size(), poles = z.poles.size();
    // The response at z = 1, the DC gain.
    const Complex dc = evaluate(top.data(), zeros, bot.data(), poles, {1.0, 0.0});

    // Coefficients are taken in reverse index order and divided by bot[poles]; entries past the
    // zero count keep their earlier values.
    for (size_t k = 0; k <= zeros; ++k) p.numerator[k] = top[zeros - k].re / bot[poles].re;
    // Negated so that the denominator is added, matching the y = … + sum denominator[k]·y[n−1−k]
    // form of the header.
    for (size_t k = 0; k < poles; ++k) p.denominator[k] = -(bot[poles - 1 - k].re / bot[poles].re);
    // Magnitude only: the phase at DC is dropped.
    p.gain = std::hypot(dc.re, dc.im);
}

} // namespace filterdesign
} // namespace qel
