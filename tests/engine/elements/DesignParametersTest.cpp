/*
 * Checks the Bessel pole table and the IIR design routine design(), which fills the numerator,
 * denominator and gain of DesignParameters from option bits, order, corner alpha1 and the other
 * settings. The Bessel tests expand each order's poles into a monic polynomial, compare it with
 * the closed-form reverse Bessel coefficients up to one frequency scale, and check half power at s
 * = j. The routine tests compare designed sections with analytic formulas, evaluating frequency
 * response through routineResponse. The refusal tests check each exception's type and text and
 * that a refused design leaves its outputs untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/elements/BesselPoles.h"
#include "engine/elements/DesignParameters.h"
#include "tests/engine/elements/IirTestSupport.h"

namespace {

using namespace qel::filterdesign;
using iirtest::throwsExactly;
using Cx = std::complex<double>;
using std::numbers::pi;

// ---- Bessel prototype table ------------------------------------------------

std::vector<Cx> besselPolesOf(int order) {
    // For odd orders the first table entry is a real pole, pushed once. Every later entry is the
    // upper half of a conjugate pair and is pushed together with its mirror, so order 3 reads 2
    // entries and yields 3 poles.
    std::vector<Cx> poles;
    int index = besselPoleStart(order);
    if (order % 2 == 1) {
        poles.push_back({besselPoles[index].re, besselPoles[index].im});
        ++index;
    }
    for (int pair = 0; pair < order / 2; ++pair, ++index) {
        poles.push_back({besselPoles[index].re, besselPoles[index].im});
        poles.push_back({besselPoles[index].re, -besselPoles[index].im});
    }
    return poles;
}

// Coefficients of s^k of the reverse Bessel polynomial, from its closed form.
std::vector<double> reverseBessel(int n) {
    auto factorial = [](int k) { return std::tgamma(k + 1.0); };
    std::vector<double> c;
    // The coefficient is c_k = (2n-k)! / (2^(n-k) k! (n-k)!), with tgamma(k+1) = k!. For example,
    // n = 2 gives 3, 3, 1, i.e. s^2 + 3s + 3.
    for (int k = 0; k <= n; ++k) c.push_back(factorial(2 * n - k) / (std::pow(2.0, n - k) * factorial(k) * factorial(n - k)));
    return c;
}

TEST(BesselPoles, StartWithTheTabulatedRows) {
    EXPECT_EQ(besselPoles[0].re, -1.0);
    EXPECT_EQ(besselPoles[0].im, 0.0);
    EXPECT_EQ(besselPoles[1].re, -1.10160133059);
    EXPECT_EQ(besselPoles[1].im, 0.636009824757);
    EXPECT_EQ(besselPoles[2].re, -1.32267579991);
    EXPECT_EQ(besselPoles[2].im, 0.0);
    EXPECT_EQ(besselPoles[3].re, -1.04740916101);
    EXPECT_EQ(besselPoles[3].im, 0.999264436281);
    // Order 10 takes five entries and ends exactly at besselPoleCount, so it is the last block in
    // the table.
    EXPECT_EQ(besselPoleStart(10) + 5, besselPoleCount);
}

TEST(BesselPoles, EveryOrderIsTheScaledBesselPolynomialWithHalfPowerAtOne) {
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE("order " + std::to_string(n));
        // Layout: a real pole first for odd orders, then upper halves by rising imaginary part.
        const int start = besselPoleStart(n), count = (n + 1) / 2;
        for (int i = 0; i < count; ++i) {
            const Complex& p = besselPoles[start + i];
            EXPECT_LT(p.re, 0.0);
            if (n % 2 == 1 && i == 0) {
                EXPECT_EQ(p.im, 0.0);
            } else {
                EXPECT_GT(p.im, 0.0);
            }
            if (i > 0) {
                EXPECT_GT(p.im, besselPoles[start + i - 1].im);
            }
        }

        // prod(s - p) = s^n + m[n-1] s^(n-1) + ... must equal theta(c s) / (theta_n c^n)
        // for one scale c: m[k] = theta_k / theta_n * c^(k - n).
        const std::vector<Cx> poles = besselPolesOf(n);
        std::vector<Cx> monic{1.0};
        for (const Cx& p : poles) {
            std::vector<Cx> next(monic.size() + 1, 0.0);
            for (size_t i = 0; i < monic.size(); ++i) {
                // Multiplying by (s - p) moves each coefficient up one power and subtracts p times
                // it at the same power. The index always equals the power of s.
                next[i + 1] += monic[i];
                next[i] -= p * monic[i];
            }
            monic = next;
        }
        const std::vector<double> theta = reverseBessel(n);
        // The scale c comes from matching s^(n-1): m[n-1] = theta_{n-1}/theta_n · c^-1, so c =
        // theta_{n-1}/(theta_n m[n-1]). All other powers must then agree.
        const double scale = theta[n - 1] / (theta[n] * monic[n - 1].real());
        for (int k = 0; k < n; ++k) {
            const double expected = theta[k] / theta[n] * std::pow(scale, k - n);
            EXPECT_NEAR(monic[k].real(), expected, 1e-10 * std::fabs(expected)) << "s^" << k;
            // The imaginary parts must cancel, because every complex pole comes with its
            // conjugate.
            EXPECT_NEAR(monic[k].imag(), 0.0, 1e-10 * std::fabs(expected));
        }

        // H(s) = prod(-p) / prod(s - p) is at half power at s = j.
        Cx h = 1.0;
        // A squared magnitude of 0.5 means the prototype is 3 dB down at unit frequency for every
        // order.
        for (const Cx& p : poles) h *= -p / (Cx(0.0, 1.0) - p);
        EXPECT_NEAR(std::norm(h), 0.5, 1e-10);
    }
}

// ---- The routine ------------------------------------------------------------

// |H(e^jw)| of a designed block, with the counts the caller knows.
Cx routineResponse(const DesignParameters& p, size_t zeros, size_t poles, double omega) {
    // This evaluates sum numerator[k] e^(-jωk) for k = 0..zeros, divided by 1 - sum denominator[k]
    // e^(-jω(k+1)). Denominator words hold the feedback coefficients with that sign, and callers
    // take std::abs or std::arg of the result.
    Cx top = 0.0, bot = 1.0;
    for (size_t k = 0; k <= zeros; ++k) top += p.numerator[k] * std::polar(1.0, -omega * static_cast<double>(k));
    for (size_t k = 0; k < poles; ++k) bot -= p.denominator[k] * std::polar(1.0, -omega * static_cast<double>(k + 1));
    return top / bot;
}

DesignParameters lowPassParameters(uint32_t family, int order, double corner) {
    DesignParameters p;
    p.options = family | OPT_LOW_PASS | OPT_CORNER | OPT_ORDER;
    p.order = order;
    p.alpha1 = corner;
    return p;
}

TEST(IirDesignRoutine, ButterworthSecondOrderIsThePrewarpedBilinearSection) {
    // fc = 0.12125 is the corner as a fraction of the sampling rate.
    const double fc = 0.485 / 4;
    DesignParameters p = lowPassParameters(OPT_BUTTERWORTH, 2, fc);
    design(p);
    // k = tan(π fc) is the prewarped corner. d1 and d2 are the bilinear Butterworth a1/a0 and
    // a2/a0 with their signs flipped, because the routine stores feedback terms.
    const double k = std::tan(pi * fc);
    const double a0 = 1.0 + std::sqrt(2.0) * k + k * k;
    EXPECT_NEAR(p.numerator[0], 1.0, 1e-12);
    EXPECT_NEAR(p.numerator[1], 2.0, 1e-12);
    EXPECT_NEAR(p.numerator[2], 1.0, 1e-12);
    const double d1 = -2.0 * (k * k - 1.0) / a0, d2 = -(1.0 - std::sqrt(2.0) * k + k * k) / a0;
    EXPECT_NEAR(p.denominator[0], d1, 1e-12);
    EXPECT_NEAR(p.denominator[1], d2, 1e-12);
    // The expected gain is the DC gain: the numerator sum 1 + 2 + 1 = 4 over 1 - d1 - d2.
    EXPECT_NEAR(p.gain, 4.0 / (1.0 - d1 - d2), 1e-9);
}

TEST(IirDesignRoutine, HighPassNumeratorAndZeroGainAtDc) {
    DesignParameters p = lowPassParameters(OPT_BUTTERWORTH, 2, 0.1);
    // Only the type bit changes; the family, corner and order stay the same.
    p.options = (p.options & ~OPT_LOW_PASS) | OPT_HIGH_PASS;
    design(p);
    EXPECT_DOUBLE_EQ(p.numerator[0], 1.0);
    EXPECT_DOUBLE_EQ(p.numerator[1], -2.0);
    EXPECT_DOUBLE_EQ(p.numerator[2], 1.0);
    // The numerator 1, -2, 1 sums to zero at z = 1, so a gain taken at DC is exactly 0.
    EXPECT_EQ(p.gain, 0.0);
}

TEST(IirDesignRoutine, MatchedZBesselHasNoZerosAndLeavesUnusedWordsAlone) {
    DesignParameters p = lowPassParameters(OPT_BESSEL | OPT_MATCHED_Z, 3, 0.05);
    // The sentinel 7s sit in words an order-3, zero-free design does not use: numerator[1] and
    // denominator[3].
    p.numerator[1] = 7.0;
    p.denominator[3] = 7.0;
    design(p);
    EXPECT_EQ(p.numerator[0], 1.0);
    EXPECT_EQ(p.numerator[1], 7.0);
    EXPECT_EQ(p.denominator[3], 7.0);
    // Poles e^(s): the DC gain is 1 / (1 - sum of the recurrence coefficients).
    EXPECT_NEAR(p.gain, 1.0 / std::fabs(1.0 - p.denominator[0] - p.denominator[1] - p.denominator[2]), 1e-12);
    // The s-plane poles 2 pi fc p_k map to e^(2 pi fc p_k): their product is the constant term.
    double sumOfPoles = 0.0;
    // The product of e^(a p_k) is e^(a Σ p_k). Conjugate pairs cancel the imaginary parts, so only
    // the real parts are summed. For z^3 - d0 z^2 - d1 z - d2, that product equals d2.
    for (const Cx& q : besselPolesOf(3)) sumOfPoles += q.real();
    EXPECT_NEAR(p.denominator[2], std::exp(2.0 * pi * 0.05 * sumOfPoles), 1e-12);
}

TEST(IirDesignRoutine, ResonatorsPutTheirPolesAndZerosWhereTheyBelong) {
    // θ = 2π · 0.1 is the centre frequency in radians per sample.
    const double alpha = 0.1, theta = 2.0 * pi * alpha;
    struct Case {
        uint32_t type;
        bool infinite;
    };
    for (const Case c : {Case{OPT_BAND_PASS, false}, Case{OPT_BAND_STOP, false}, Case{OPT_ALLPASS, false},
                         Case{OPT_BAND_PASS, true}}) {
        DesignParameters p;
        p.options = OPT_RESONATOR | c.type | OPT_CORNER;
        p.alpha1 = alpha;
        p.Q = 10.0;
        p.infiniteQ = c.infinite;
        design(p);
        const Cx centre = routineResponse(p, 2, 2, theta);
        if (c.infinite) {
            // With infinite Q the denominator z^2 - 2cosθ z + 1 puts the poles on the unit circle
            // at ±θ.
            EXPECT_NEAR(p.denominator[0], 2.0 * std::cos(theta), 1e-12);
            EXPECT_NEAR(p.denominator[1], -1.0, 1e-12);
            continue;
        }
        // Pole radius e^(-theta / 2Q); the bisection leaves zero phase at the centre.
        EXPECT_NEAR(-p.denominator[1], std::exp(-theta / 10.0), 1e-12);
        if (c.type == OPT_BAND_PASS) {
            EXPECT_NEAR(std::arg(centre), 0.0, 1e-9);
            // Zeros at z = ±1 give the numerator 1, 0, -1.
            EXPECT_NEAR(p.numerator[1], 0.0, 1e-12);
            EXPECT_NEAR(p.numerator[2], -1.0, 1e-12);
        } else if (c.type == OPT_BAND_STOP) {
            EXPECT_NEAR(std::abs(centre), 0.0, 1e-9);
        } else {
            for (double w : {0.0, 0.3, 1.0, 2.5})
                EXPECT_NEAR(std::abs(routineResponse(p, 2, 2, w)), p.gain, 1e-9 * p.gain) << w;
        }
    }
}

TEST(IirDesignRoutine, IntegratorHasItsPoleAtDcAndItsZeroFromTheCorner) {
    DesignParameters p;
    p.options = OPT_INTEGRATOR | OPT_ORDER | OPT_CORNER;
    p.order = 1;
    p.alpha1 = 0.01;
    design(p);
    // denominator[0] = 1 places the single pole at z = 1.
    EXPECT_DOUBLE_EQ(p.denominator[0], 1.0);
    const double w = 2.0 * std::tan(pi * 0.01); // prewarped s-plane zero at -w
    // The bilinear map sends the s-plane zero at -w to z = (2-w)/(2+w). The zero is read from the
    // ratio of the two numerator words.
    EXPECT_NEAR(-p.numerator[1] / p.numerator[0], (2.0 - w) / (2.0 + w), 1e-12);
}

TEST(IirDesignRoutine, ExtraZeroPairNullsItsFrequencyAndPadsPoles) {
    DesignParameters p = lowPassParameters(OPT_BUTTERWORTH, 2, 0.1);
    p.options |= OPT_EXTRA_ZERO;
    p.alpha3 = 0.3;
    design(p);
    // 4 zeros force 4 poles, the two new ones at the origin.
    EXPECT_EQ(p.denominator[2], 0.0);
    EXPECT_EQ(p.denominator[3], 0.0);
    EXPECT_NEAR(std::abs(routineResponse(p, 4, 4, 2.0 * pi * 0.3)), 0.0, 1e-9);
}

TEST(IirDesignRoutine, FullPoleMaskEqualsNoMask) {
    DesignParameters all = lowPassParameters(OPT_CHEBYSHEV, 3, 0.2), masked = all;
    all.ripple = masked.ripple = -1.0;
    masked.options |= OPT_POLE_MASK;
    // 0b111 selects all three poles of order 3, so the design must match the unmasked one bit for
    // bit. Ripple -1 satisfies the rule that ripple must be below 0.
    masked.poleMask = 0b111;
    design(all);
    design(masked);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(all.denominator[k], masked.denominator[k]);
}

// Each case carries a label, a setup that fills the parameters, and a check that runs design.
struct Refusal {
    const char* what;
    std::function<void(DesignParameters&)> setUp;
    std::function<bool(DesignParameters&)> check; // runs design and matches type and text
};

template <typename E>
std::function<bool(DesignParameters&)> refuses(const std::string& message) {
    // The message is captured by value because the returned check outlives this call. A failed
    // match is reported with the text from throwsExactly and also returned as false.
    return [message](DesignParameters& p) {
        auto result = throwsExactly<E>([&] { design(p); }, message);
        if (!result) ADD_FAILURE() << result.message();
        return static_cast<bool>(result);
    };
}

TEST(IirDesignRoutine, RefusalsCarryTheirTypeAndTextAndWriteNothing) {
    // butterworth starts from a valid order-n low-pass and ORs one extra bit. raw sets only
    // options, order and alpha1, leaving the rest at their defaults.
    auto butterworth = [](uint32_t extra, int order) {
        return [=](DesignParameters& p) {
            p = lowPassParameters(OPT_BUTTERWORTH, order, 0.1);
            p.options |= extra;
        };
    };
    auto raw = [](uint32_t options, int order) {
        return [=](DesignParameters& p) {
            p.options = options;
            p.order = order;
            p.alpha1 = 0.1;
        };
    };
    // The cases cover conflicting or missing method, type, order and corner bits, out-of-range
    // order and mask, bad ripple, a mask that splits a conjugate pair, and a resonator that cannot
    // converge.
    const Refusal cases[] = {
        {"two methods", butterworth(OPT_BESSEL, 2), refuses<std::invalid_argument>("missing filter design method")},
        {"no method", raw(OPT_LOW_PASS | OPT_CORNER | OPT_ORDER, 2),
         refuses<std::invalid_argument>("missing filter design method")},
        {"resonator without type", raw(OPT_RESONATOR | OPT_CORNER, 0),
         refuses<std::invalid_argument>("missing resonator type")},
        {"resonator with two types", raw(OPT_RESONATOR | OPT_BAND_PASS | OPT_BAND_STOP | OPT_CORNER, 0),
         refuses<std::invalid_argument>("missing resonator type")},
        {"resonator matched z", raw(OPT_RESONATOR | OPT_BAND_PASS | OPT_MATCHED_Z | OPT_CORNER, 0),
         refuses<std::invalid_argument>("options incompatible with 2-pole resonator filter")},
        {"resonator with order", raw(OPT_RESONATOR | OPT_ALLPASS | OPT_ORDER | OPT_CORNER, 2),
         refuses<std::invalid_argument>("options incompatible with 2-pole resonator filter")},
        {"integrator low-pass", raw(OPT_INTEGRATOR | OPT_LOW_PASS | OPT_ORDER | OPT_CORNER, 1),
         refuses<std::invalid_argument>("options incompatible with proportional integrator")},
        {"integrator order 2", raw(OPT_INTEGRATOR | OPT_ORDER | OPT_CORNER, 2),
         refuses<std::out_of_range>("proportional integrator allows only order of 1")},
        {"integrator without order", raw(OPT_INTEGRATOR | OPT_CORNER, 1),
         refuses<std::out_of_range>("proportional integrator allows only order of 1")},
        {"no type", raw(OPT_BUTTERWORTH | OPT_ORDER | OPT_CORNER, 2), refuses<std::invalid_argument>("missing filter type")},
        {"two types", butterworth(OPT_HIGH_PASS, 2), refuses<std::invalid_argument>("missing filter type")},
        {"low-pass and all-pass", butterworth(OPT_ALLPASS, 2), refuses<std::invalid_argument>("missing filter type")},
        {"all-pass alone", raw(OPT_BUTTERWORTH | OPT_ALLPASS | OPT_ORDER | OPT_CORNER, 2),
         refuses<std::invalid_argument>("allpass characteristic avaialable only with 2-pole resonator")},
        {"no order", raw(OPT_BESSEL | OPT_LOW_PASS | OPT_CORNER, 2), refuses<std::invalid_argument>("missing filter order")},
        {"order 0", butterworth(0, 0), refuses<std::out_of_range>("filter order out of range")},
        {"order 11", butterworth(0, 11), refuses<std::out_of_range>("filter order out of range")},
        {"mask beyond order", [](DesignParameters& p) {
             p = lowPassParameters(OPT_BUTTERWORTH, 2, 0.1);
             p.options |= OPT_POLE_MASK;
             // With order 2, bit 2 selects a third pole that does not exist.
             p.poleMask = 0b100;
         }, refuses<std::out_of_range>("selected poles out of range")},
        {"no corner", raw(OPT_BUTTERWORTH | OPT_LOW_PASS | OPT_ORDER, 2),
         refuses<std::invalid_argument>("missing normalized corner frequency")},
        {"ripple 0", [](DesignParameters& p) { p = lowPassParameters(OPT_CHEBYSHEV, 2, 0.1); },
         refuses<std::domain_error>("Chebyshev ripple must be < 0")},
        {"ripple NaN", [](DesignParameters& p) {
             p = lowPassParameters(OPT_CHEBYSHEV, 2, 0.1);
             // NaN fails the < 0 test just as 0 does, so both give the same message.
             p.ripple = std::nan("");
         }, refuses<std::domain_error>("Chebyshev ripple must be < 0")},
        {"ripple beyond double", [](DesignParameters& p) {
             p = lowPassParameters(OPT_CHEBYSHEV, 2, 0.1);
             // -1e4 passes the sign test but is rejected at the next stage with a different
             // message.
             p.ripple = -1e4;
         }, refuses<std::domain_error>("Chebyshev y must be > 0")},
        {"one pole of a pair", [](DesignParameters& p) {
             p = lowPassParameters(OPT_BUTTERWORTH, 2, 0.1);
             p.options |= OPT_POLE_MASK;
             // With order 2, bit 0 selects only one pole of the Butterworth pair.
             p.poleMask = 0b1;
         }, refuses<std::runtime_error>("poles/zeros not complex conjugates")},
        {"resonator with Q 0", [](DesignParameters& p) {
             // Q is never set on these default-constructed parameters, and the resonator's
             // bisection reports that it failed to converge.
             p = DesignParameters();
             p.options = OPT_RESONATOR | OPT_BAND_PASS | OPT_CORNER;
             p.alpha1 = 0.1;
         }, refuses<std::runtime_error>("failed to converge")},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        DesignParameters p;
        c.setUp(p);
        // The sentinels are written after setup and checked after the refusal. They prove a
        // refused design writes neither the numerator, the denominator nor the gain.
        p.numerator[0] = 11.0;
        p.denominator[0] = 12.0;
        p.gain = 13.0;
        c.check(p);
        EXPECT_EQ(p.numerator[0], 11.0);
        EXPECT_EQ(p.denominator[0], 12.0);
        EXPECT_EQ(p.gain, 13.0);
    }
}

} // namespace
