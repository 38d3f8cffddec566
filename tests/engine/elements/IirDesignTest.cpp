/*
 * Checks the IIR design routine and its context record against independent math. Each design is
 * built through a shared IirDesignContext, filled in by dsp::iir_design, and then judged three
 * ways: by its poles, taken as eigenvalues of an Eigen companion matrix; by its numerator shape,
 * compared with polynomial products; and by its magnitude response from the iirtest helpers. A
 * parameterised table crosses four family settings with four response types and several orders,
 * and separate tests cover matched-z, no-prewarp and oversampling designs. The last tests pin the
 * exact refusal messages of the context constructor and of the design routine.
 */
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/InvalidArgumentException.h"
#include "engine/elements/IirDesign.h"
#include "engine/elements/IirDesignContext.h"
#include "tests/engine/elements/IirTestSupport.h"

namespace {

using namespace qel::filterdesign;
using iirtest::throwsExactly;
using qel::InvalidArgumentException;
using Cx = std::complex<double>;
using std::numbers::pi;

using IirRecord = std::shared_ptr<IirDesignContext>;

// Sets the MATCHED_Z option bit before designing when asked. The routine fills the shared record's
// A and B, so the returned pointer carries the coefficients the tests read.
IirRecord designed(int family, int type, size_t order, double fc1, double fc2, double ripple, bool matchedZ = false) {
    IirRecord record = std::make_shared<IirDesignContext>(family, type, order, fc1, fc2, ripple);
    if (matchedZ) record->options.set(MATCHED_Z);
    dsp::iir_design(record);
    return record;
}

// H(e^jw) = sum B[k] z^-k / (1 + sum A[k] z^-(k+1)), evaluated in double.
Cx iirResponse(const IirRecord& r, double cyclesPerSample) {
    // Converts cycles per sample to radians, so 0.25 becomes pi/2. It then passes a one-element
    // list made from A and B to the shared response helper.
    return iirtest::response({{*r->A, *r->B}}, 2.0 * pi * cyclesPerSample);
}

// A magnitude of 1/sqrt(2) gives about -3.01 dB, the edge level the table expects of Bessel and
// Butterworth designs.
double dB(const IirRecord& r, double f) { return 20.0 * std::log10(std::abs(iirResponse(r, f))); }

// Roots of z^n + A[0] z^(n-1) + ... + A[n-1].
std::vector<Cx> poles(const IirRecord& r) {
    const int n = static_cast<int>(r->A->size());
    // The matrix has ones on the subdiagonal and the negated coefficients in its last column, last
    // coefficient at the top. For A = {a0, a1} it is [[0, -a1], [1, -a0]], whose characteristic
    // polynomial z^2 + a0 z + a1 is the denominator, so its eigenvalues are the poles.
    Eigen::MatrixXd companion = Eigen::MatrixXd::Zero(n, n);
    for (int i = 1; i < n; ++i) companion(i, i - 1) = 1.0;
    for (int i = 0; i < n; ++i) companion(i, n - 1) = -static_cast<double>((*r->A)[static_cast<size_t>(n - 1 - i)]);
    // The false argument skips the eigenvectors. The eigenvalues come back complex even though the
    // matrix is real.
    Eigen::EigenSolver<Eigen::MatrixXd> solver(companion, false);
    std::vector<Cx> result;
    for (int i = 0; i < n; ++i) result.push_back(solver.eigenvalues()(i));
    return result;
}

// Coefficients of the product of the given polynomials in z^-1.
std::vector<double> product(const std::vector<double>& factor, size_t times) {
    // Starts from the constant 1, so times zero leaves {1}. Each pass convolves the factor in, so
    // {1, 1} three times gives 1, 3, 3, 1.
    std::vector<double> result{1.0};
    for (size_t t = 0; t < times; ++t) {
        // Each convolution grows the length by the factor's length less one.
        std::vector<double> next(result.size() + factor.size() - 1, 0.0);
        for (size_t i = 0; i < result.size(); ++i)
            for (size_t j = 0; j < factor.size(); ++j) next[i + j] += result[i] * factor[j];
        result = next;
    }
    return result;
}

// The digital frequency (cycles per sample) where a prewarped bilinear band
// transform puts the prototype's DC.
double geometricCentre(double f1, double f2) { return std::atan(std::sqrt(std::tan(pi * f1) * std::tan(pi * f2))) / pi; }

// One row of the design table. For band types the coefficient count is twice the order.
struct IirDesignCase {
    int family;
    double ripple; // Chebyshev only
    int type;
    size_t order;
};

// Families are indexed by their own value, with entry zero left blank. Types are indexed by their
// offset from LOW_PASS, so the four types must follow LOW_PASS in the listed order.
std::string describeDesign(const IirDesignCase& c) {
    static const char* families[] = {"", "Bessel", "Butterworth", "Chebyshev"};
    static const char* types[] = {"LP", "HP", "BP", "BS"};
    return std::string(families[c.family]) + " " + types[c.type - LOW_PASS] + " order " + std::to_string(c.order);
}

class IirDesignTable : public ::testing::TestWithParam<IirDesignCase> {};

TEST_P(IirDesignTable, CoefficientsHaveTheirFamilysProperties) {
    const IirDesignCase& c = GetParam();
    SCOPED_TRACE(describeDesign(c));
    // Fixed corners in cycles per sample; low and high pass use only f1.
    const double f1 = 0.1, f2 = 0.2;
    const bool band = c.type == BAND_PASS || c.type == BAND_STOP;
    const IirRecord r = designed(c.family, c.type, c.order, f1, f2, c.ripple);
    // Band types double the order, so a band pass of order 3 has 6 A coefficients and 7 B.
    const size_t count = band ? 2 * c.order : c.order;
    ASSERT_EQ(r->A->size(), count);
    ASSERT_EQ(r->B->size(), count + 1);

    // Every pole strictly inside the unit circle means the design is stable.
    for (const Cx& p : poles(r)) EXPECT_LT(std::abs(p), 1.0) << p;

    // Numerator shapes: all zeros at -1, at +1, at +-1, or on the notch frequency.
    std::vector<double> shape;
    // For 0.1 and 0.2 this centre is about 0.144 cycles per sample, a little below the arithmetic
    // middle 0.15.
    const double centre = geometricCentre(f1, f2);
    switch (c.type) {
    case LOW_PASS: shape = product({1.0, 1.0}, c.order); break;
    case HIGH_PASS: shape = product({1.0, -1.0}, c.order); break;
    case BAND_PASS: shape = product({1.0, 0.0, -1.0}, c.order); break;
    // Band stop zeros sit on the unit circle at the centre angle w0, so each factor is 1 -
    // 2cos(w0) z^-1 + z^-2.
    default: shape = product({1.0, -2.0 * std::cos(2.0 * pi * centre), 1.0}, c.order); break;
    }
    const double b0 = (*r->B)[0];
    // Dividing B by b0 removes the overall gain. The tolerance scales with each coefficient's
    // size, 1e-4 times one plus its magnitude.
    for (size_t k = 0; k <= count; ++k) EXPECT_NEAR((*r->B)[k] / b0, shape[k], 1e-4 * (1.0 + std::fabs(shape[k]))) << k;

    // Unity gain where the response passes (the prototype's DC).
    const double reference = c.type == HIGH_PASS ? 0.5 : c.type == BAND_PASS ? centre : 0.0;
    // The reference point is DC for low pass and band stop, Nyquist 0.5 for high pass, and the
    // prewarped centre for band pass.
    EXPECT_NEAR(dB(r, reference), 0.0, 0.01);
    if (c.type == BAND_STOP) {
        // Band stop must also pass Nyquist at unity, the other end of its split pass band.
        EXPECT_NEAR(dB(r, 0.5), 0.0, 0.01);
    }

    // Band edges: -3.01 dB for Bessel and Butterworth, the ripple floor for Chebyshev.
    const std::vector<double> edges = band ? std::vector<double>{f1, f2} : std::vector<double>{f1};
    if (c.family != CHEBYSHEV) {
        // -10 log10(2) is about -3.0103 dB, half power; non-Chebyshev rows end after this check.
        for (double edge : edges) EXPECT_NEAR(dB(r, edge), -10.0 * std::log10(2.0), 0.01) << edge;
        return;
    }
    // Chebyshev: the pass band swings over exactly the ripple, and the edge
    // sits at its bottom (DC is the top for odd orders, the bottom for even).
    double lowest = 1e9, highest = -1e9;
    const double from = c.type == LOW_PASS ? 0.0 : f1;
    // The pass band to scan runs from 0 to f1 for low pass, f1 to 0.5 for high pass, and f1 to f2
    // for band pass.
    const double to = c.type == LOW_PASS ? f1 : c.type == HIGH_PASS ? 0.5 : f2;
    if (c.type == BAND_STOP) return; // the pass band is split; its edges are checked below
    // 4001 evenly spaced points; the 0.02 dB tolerance relies on this grid landing close to the
    // ripple peaks.
    for (int i = 0; i <= 4000; ++i) {
        const double level = dB(r, from + (to - from) * i / 4000.0);
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
    }
    // The ripple is negative, so -ripple is the expected swing: 1 dB for the -1.0 rows.
    EXPECT_NEAR(highest - lowest, -c.ripple, 0.02);
    // Both edges must sit at the lowest level found in the pass band.
    for (double edge : edges) EXPECT_NEAR(dB(r, edge), lowest, 0.01) << edge;
}

// Each family setting adds 10 low and high pass rows and 6 band rows, 16 per setting and 64 in
// all.
std::vector<IirDesignCase> designCases() {
    std::vector<IirDesignCase> cases;
    // Chebyshev appears twice, with 1 dB and 0.5 dB ripple. The zero type and order here are
    // overwritten for each row.
    const IirDesignCase families[] = {{BESSEL, 0.0, 0, 0}, {BUTTERWORTH, 0.0, 0, 0}, {CHEBYSHEV, -1.0, 0, 0},
                                      {CHEBYSHEV, -0.5, 0, 0}};
    for (const IirDesignCase& f : families) {
        for (int type : {LOW_PASS, HIGH_PASS})
            for (size_t order : {1, 2, 3, 4, 6}) cases.push_back({f.family, f.ripple, type, order});
        for (int type : {BAND_PASS, BAND_STOP})
            for (size_t order : {1, 2, 3}) cases.push_back({f.family, f.ripple, type, order});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FamiliesResponsesOrders, IirDesignTable, ::testing::ValuesIn(designCases()),
                         [](const ::testing::TestParamInfo<IirDesignCase>& info) {
                             std::string name = describeDesign(info.param);
                             // Without a ripple tag the two Chebyshev settings would produce the
                             // same name. -0.75 separates -1.0 from -0.5.
                             if (info.param.family == CHEBYSHEV) name += info.param.ripple < -0.75 ? " 1dB" : " half dB";
                             // gtest names may hold only letters, digits and underscores, so
                             // spaces become underscores.
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

TEST(IirDesign, ChebyshevBandStopKeepsItsEdgesOnTheRippleFloor) {
    for (size_t order : {1, 2, 3}) {
        // The table returns early for Chebyshev band stop, whose pass band is split, so its two
        // edges are checked here.
        const IirRecord r = designed(CHEBYSHEV, BAND_STOP, order, 0.1, 0.2, -1.0);
        const double floorDb = order % 2 == 1 ? -1.0 : 0.0; // normalised at DC: the top for odd, the bottom for even
        EXPECT_NEAR(dB(r, 0.1), floorDb, 0.01) << order;
        EXPECT_NEAR(dB(r, 0.2), floorDb, 0.01) << order;
    }
}

TEST(IirDesign, ProductsOversamplingSectionIsUnityAtDcWithBinomialNumerator) {
    // A second-order Butterworth low pass at 0.485/4 cycles per sample, the design the
    // oversampling pair in the converter tests uses.
    const IirRecord r = designed(BUTTERWORTH, LOW_PASS, 2, 0.485 / 4, 0.0, 0.0);
    const std::vector<float>& b = *r->B;
    const std::vector<float>& a = *r->A;
    // The numerator must be the binomial 1, 2, 1 up to scale.
    EXPECT_NEAR(b[1] / b[0], 2.0f, 1e-6f);
    EXPECT_NEAR(b[2] / b[0], 1.0f, 1e-6f);
    // At z = 1 every power of z^-1 is 1, so the DC gain is the sum of B over one plus the sum of
    // A.
    EXPECT_NEAR((b[0] + b[1] + b[2]) / (1.0f + a[0] + a[1]), 1.0f, 1e-6f);
}

TEST(IirDesign, MatchedZBesselLowPassHasOnlyB0) {
    for (size_t order : {2, 3, 5}) {
        // A Bessel low pass has no finite analogue zeros. Under matched z every B past b0 must
        // therefore be exactly zero, while DC stays at 0 dB and the poles stay stable.
        const IirRecord r = designed(BESSEL, LOW_PASS, order, 0.485 / 4, 0.0, 0.0, true);
        ASSERT_EQ(r->B->size(), order + 1);
        EXPECT_NE((*r->B)[0], 0.0f);
        for (size_t k = 1; k <= order; ++k) EXPECT_EQ((*r->B)[k], 0.0f) << k;
        EXPECT_NEAR(dB(r, 0.0), 0.0, 0.001);
        for (const Cx& p : poles(r)) EXPECT_LT(std::abs(p), 1.0);
    }
}

TEST(IirDesign, NoPrewarpMovesTheCornerButNotTheDcGain) {
    auto record = std::make_shared<IirDesignContext>(BUTTERWORTH, LOW_PASS, 2, 0.2, 0.0, 0.0);
    record->options.set(NO_PREWARP);
    dsp::iir_design(record);
    // DC gain stays at 0 dB without prewarping. Only the half-power point moves, to
    // atan(0.628)/pi, about 0.179 instead of 0.2.
    EXPECT_NEAR(dB(record, 0.0), 0.0, 0.001);
    // The analogue corner 0.2 lands at atan(pi 0.2) / pi after the bilinear transform.
    EXPECT_NEAR(dB(record, std::atan(pi * 0.2) / pi), -10.0 * std::log10(2.0), 0.01);
}

TEST(IirDesign, MatchedZBandPassIsNormalisedAtItsCentre) {
    const IirRecord r = designed(BUTTERWORTH, BAND_PASS, 2, 0.02, 0.04, 0.0, true);
    // Unity is expected at the plain geometric mean sqrt(0.02 × 0.04), about 0.0283 cycles per
    // sample, not at the prewarped centre the table uses.
    EXPECT_NEAR(dB(r, std::sqrt(0.02 * 0.04)), 0.0, 0.01);
}

// One argument set for the constructor and the exact message its refusal must carry.
struct RecordRefusal {
    int family, type;
    size_t order;
    double fc1, fc2, ripple;
    std::string message;
};

TEST(IirDesignContext, RefusesBadRecordsInItsOrderOfChecks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string family = "IirDesignContext: family must be one of the following: BESSEL, BUTTERWORTH, CHEBYSHEV.";
    const std::string type = "IirDesignContext: type must be one of the following: LOW_PASS, HIGH_PASS, BAND_PASS, "
                             "BAND_STOP, ALLPASS.";
    // Some rows swap constants between roles: a type passed as a family, a family passed as a
    // type. In the all-wrong row the family is reported first. The NOTCH row has order 0 and fc1
    // 0.7 too, yet reports the type, so the type is checked before both. A NaN ripple and a NaN
    // fc1 are refused like out-of-range values.
    const RecordRefusal cases[] = {
        {RBJ, LOW_PASS, 2, 0.1, 0.0, 0.0, family},
        {LOW_PASS, LOW_PASS, 2, 0.1, 0.0, 0.0, family},
        {-1, 99, 0, -1.0, -1.0, 1.0, family}, // everything wrong: the family is reported
        {BESSEL, CHEBYSHEV, 2, 0.1, 0.0, 0.0, type},
        {BESSEL, NOTCH, 0, 0.7, 0.0, 0.0, type},
        {CHEBYSHEV, LOW_PASS, 2, 0.1, 0.0, 0.0, "IirDesignContext: ripple must be less than zero."},
        {CHEBYSHEV, LOW_PASS, 2, 0.1, 0.0, nan, "IirDesignContext: ripple must be less than zero."},
        {BUTTERWORTH, LOW_PASS, 2, 0.0, 0.0, 0.0, "IirDesignContext: fc1 must be (0, 0.5)."},
        {BUTTERWORTH, LOW_PASS, 2, 0.5, 0.0, 0.0, "IirDesignContext: fc1 must be (0, 0.5)."},
        {BUTTERWORTH, HIGH_PASS, 2, nan, 0.0, 0.0, "IirDesignContext: fc1 must be (0, 0.5)."},
        {BUTTERWORTH, BAND_PASS, 2, 0.1, 0.0, 0.0, "IirDesignContext: fc2 must be (0, 0.5)."},
        {BESSEL, BAND_STOP, 2, 0.1, 0.5, 0.0, "IirDesignContext: fc2 must be (0, 0.5)."},
        {BUTTERWORTH, LOW_PASS, 0, 0.1, 0.0, 0.0, "DesignContext: Invalid filter order: 0"},
    };
    for (const RecordRefusal& c : cases) {
        // Each construction must throw exactly InvalidArgumentException with the listed text. The
        // family and type are streamed so failing rows can be told apart.
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
            [&] { IirDesignContext(c.family, c.type, c.order, c.fc1, c.fc2, c.ripple); }, c.message))
            << c.family << " " << c.type;
    }
    // Ripple matters to Chebyshev only; fc2 to the band types only.
    EXPECT_NO_THROW(IirDesignContext(BESSEL, LOW_PASS, 2, 0.1, 0.0, 0.0));
    // A positive ripple is accepted when the family is not Chebyshev.
    EXPECT_NO_THROW(IirDesignContext(BUTTERWORTH, HIGH_PASS, 2, 0.1, 0.0, 5.0));
    // ALLPASS passes the constructor; the design routine refuses it later.
    EXPECT_NO_THROW(IirDesignContext(BUTTERWORTH, ALLPASS, 2, 0.1, 0.0, 0.0));
    const IirDesignContext fresh(BUTTERWORTH, LOW_PASS, 3, 0.1, 0.0, 0.0);
    EXPECT_EQ(fresh.order, 3u);
    // A fresh record holds no coefficients yet.
    EXPECT_FALSE(fresh.A);
    EXPECT_FALSE(fresh.B);
    EXPECT_TRUE(fresh.options.test(BUTTERWORTH) && fresh.options.test(LOW_PASS));
    // Exactly two option bits are set, family and type, so MATCHED_Z and NO_PREWARP start cleared.
    EXPECT_EQ(fresh.options.count(), 2u);
}

TEST(IirDesign, RoutineRefusalsPassThroughAndLeaveTheRecordEmpty) {
    auto allpass = std::make_shared<IirDesignContext>(BUTTERWORTH, ALLPASS, 2, 0.1, 0.0, 0.0);
    // The routine's own exception types and messages pass through unchanged, and A stays unset
    // after the refusal.
    EXPECT_TRUE(throwsExactly<std::invalid_argument>([&] { dsp::iir_design(allpass); },
                                                     "allpass characteristic avaialable only with 2-pole resonator"));
    EXPECT_FALSE(allpass->A);
    auto tooHigh = std::make_shared<IirDesignContext>(BESSEL, LOW_PASS, 11, 0.1, 0.0, 0.0);
    // Order 11 is refused with out_of_range, and B stays unset.
    EXPECT_TRUE(throwsExactly<std::out_of_range>([&] { dsp::iir_design(tooHigh); }, "filter order out of range"));
    EXPECT_FALSE(tooHigh->B);
    // An order that would not even fit the routine's 32-bit field is out of range, not wrapped.
    auto huge = std::make_shared<IirDesignContext>(BESSEL, LOW_PASS, (size_t{1} << 32) + 2, 0.1, 0.0, 0.0);
    // Truncating 2^32 + 2 to 32 bits would leave 2, an order the table designs, so this refusal
    // shows the full value is checked.
    EXPECT_TRUE(throwsExactly<std::out_of_range>([&] { dsp::iir_design(huge); }, "filter order out of range"));
}

} // namespace
