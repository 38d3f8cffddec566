// Design records and the RBJ cookbook design, checked against the responses
// the cookbook promises (worked out here, not taken from the design).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <stdexcept>

#include "ElementTestSupport.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/elements/BiQuadDesign.h"
#include "engine/elements/BiQuadDesignContext.h"

using elemtest::throwsExactly;
using namespace qel::filterdesign;

namespace {

using Record = std::shared_ptr<BiQuadDesignContext>;

// Builds an RBJ record from type, gain in dB, bandwidth, Q, slope and frequency as a fraction of
// the sampling rate, then designs it; callers pass -1 for the forms they do not use.
Record cookbookDesign(int type, double gain, double bandwidth, double q, double slope, double frequency) {
    auto record = std::make_shared<BiQuadDesignContext>(RBJ, type, gain, bandwidth, q, slope, frequency);
    // The design fills the record's A and B in place.
    dsp::biquad_design(record);
    return record;
}

// H(e^{jw}) with the system's sign convention: A is subtracted.
std::complex<double> cookbookResponse(const BiQuadDesignContext& r, double w) {
    // z1 is z^-1 = e^{-jw} on the unit circle.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const auto& B = *r.B;
    const auto& A = *r.A;
    // A holds only a1 and a2 with the leading 1 left out; at w = 0, z1 = 1 and H is sum(B) / (1 +
    // A0 + A1), the DC form used in ProductBassLiftAt48k.
    return (double(B[0]) + double(B[1]) * z1 + double(B[2]) * z2) / (1.0 + double(A[0]) * z1 + double(A[1]) * z2);
}

double magnitude(const BiQuadDesignContext& r, double w) { return std::abs(cookbookResponse(r, w)); }

const double Pi = std::acos(-1.0);

struct TypeCase {
    const char* label;
    int type;
    double gainDb;
    double dc;      // |H| at DC
    double nyquist; // |H| at half the sampling rate
    double centre;  // |H| at the design frequency
};

class CookbookResponses : public ::testing::TestWithParam<TypeCase> {};

// Each type with Q = 2, 6 dB where a gain applies, at 1 kHz of 48 kHz.
TEST_P(CookbookResponses, GainAtDcNyquistAndCentre) {
    const TypeCase& c = GetParam();
    // 1 kHz at 48 kHz is about 0.0208 of the sampling rate.
    const double f = 1000.0 / 48000.0;
    const double q = 2.0;
    const Record r = cookbookDesign(c.type, c.gainDb, -1, q, -1, f);
    ASSERT_EQ(r->A->size(), 2u);
    ASSERT_EQ(r->B->size(), 3u);
    // Tolerances scale with the expected value: 1e-4 * (1 + expected) at the band edges.
    EXPECT_NEAR(magnitude(*r, 0.0), c.dc, 1e-4 * (1 + c.dc));
    EXPECT_NEAR(magnitude(*r, Pi), c.nyquist, 1e-4 * (1 + c.nyquist));
    // The centre check allows 2e-3 relative error.
    EXPECT_NEAR(magnitude(*r, 2 * Pi * f), c.centre, 2e-3 * (1 + c.centre));
}

const double G6 = std::pow(10.0, 6.0 / 20.0); // 6 dB as a linear gain
const double A6 = std::pow(10.0, 6.0 / 40.0); // its square root: the shelf midpoint

// With 6 dB, G6 is about 1.995 and A6 about 1.413, so the peaking centre reaches G6 and each shelf
// is at A6 at its design frequency.
INSTANTIATE_TEST_SUITE_P(
    Types, CookbookResponses,
    ::testing::Values(TypeCase{"LowPass", LOW_PASS, 0, 1, 0, 2.0},   // |H(w0)| = Q
                      TypeCase{"HighPass", HIGH_PASS, 0, 0, 1, 2.0}, // |H(w0)| = Q
                      TypeCase{"BandPass", BAND_PASS, 0, 0, 0, 1},   // constant 0 dB peak
                      TypeCase{"Notch", NOTCH, 0, 1, 1, 0},
                      TypeCase{"AllPass", ALLPASS, 0, 1, 1, 1},
                      TypeCase{"Peaking", PEAKING, 6, 1, 1, G6},
                      TypeCase{"LowShelf", LOW_SHELF, 6, G6, 1, A6},
                      TypeCase{"HighShelf", HIGH_SHELF, 6, 1, G6, A6}),
    [](const auto& info) { return std::string(info.param.label); });

// At its design frequency the all-pass has H = -1: magnitude 1 and half a cycle of phase.
TEST(CookbookDesign, AllPassTurnsPhaseByHalfACycleAtItsFrequency) {
    const double f = 0.1;
    const Record r = cookbookDesign(ALLPASS, 0, -1, 0.7, -1, f);
    const std::complex<double> h = cookbookResponse(*r, 2 * Pi * f);
    EXPECT_NEAR(h.real(), -1.0, 1e-4);
    EXPECT_NEAR(h.imag(), 0.0, 1e-3);
}

TEST(CookbookDesign, ProductBassLiftAt48k) {
    const Record r = cookbookDesign(LOW_SHELF, 10, -1, 0.55, -1, 80.0 / 48000.0);
    const auto& B = *r->B;
    const auto& A = *r->A;
    // A 10 dB low shelf has DC gain 10^(10/20) = sqrt(10), about 3.162.
    EXPECT_NEAR((B[0] + B[1] + B[2]) / (1 + A[0] + A[1]), std::pow(10.0, 0.5), 1e-3);
    // At Nyquist, z^-1 = -1, so H = (B0 - B1 + B2) / (1 - A0 + A1), which must be 1.
    EXPECT_NEAR((B[0] - B[1] + B[2]) / (1 - A[0] + A[1]), 1.0, 1e-5);
}

// The bandwidth form equals the Q form with 1/Q = 2 sinh(ln2/2 * bw * w0 / sin w0).
TEST(CookbookDesign, BandwidthFormMatchesEquivalentQ) {
    const double f = 0.05, bw = 1.5;
    const double w0 = 2 * Pi * f;
    // For bw = 1.5 at f = 0.05, w0 = 0.1π, and this gives the Q the bandwidth form must match.
    const double q = 1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * bw * w0 / std::sin(w0)));
    for (int type : {BAND_PASS, NOTCH, PEAKING, LOW_SHELF, HIGH_SHELF}) {
        const Record byBandwidth = cookbookDesign(type, 4, bw, -1, -1, f);
        const Record byQ = cookbookDesign(type, 4, -1, q, -1, f);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR((*byBandwidth->B)[i], (*byQ->B)[i], 1e-5) << type;
        for (size_t i = 0; i < 2; ++i) EXPECT_NEAR((*byBandwidth->A)[i], (*byQ->A)[i], 1e-5) << type;
    }
}

// Slope 1 is the steepest monotonic shelf: alpha = (s/2) sqrt(2), i.e. Q = 1/sqrt(2).
TEST(CookbookDesign, SlopeOneMatchesQOfRootHalf) {
    for (int type : {LOW_SHELF, HIGH_SHELF, PEAKING}) {
        // Slope 1 must give the same coefficients as Q = sqrt(0.5) for each of the three gain
        // types.
        const Record bySlope = cookbookDesign(type, -5, -1, -1, 1.0, 0.02);
        const Record byQ = cookbookDesign(type, -5, -1, std::sqrt(0.5), -1, 0.02);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR((*bySlope->B)[i], (*byQ->B)[i], 1e-6) << type;
        for (size_t i = 0; i < 2; ++i) EXPECT_NEAR((*bySlope->A)[i], (*byQ->A)[i], 1e-6) << type;
    }
}

TEST(CookbookDesign, GainOnlyShapesTheGainTypes) {
    // These types ignore the gain, so 0 dB and 12 dB give the same coefficients.
    for (int type : {LOW_PASS, HIGH_PASS, BAND_PASS, NOTCH, ALLPASS}) {
        const Record flat = cookbookDesign(type, 0, -1, 0.9, -1, 0.1);
        const Record loud = cookbookDesign(type, 12, -1, 0.9, -1, 0.1);
        EXPECT_EQ(*flat->B, *loud->B) << type;
        EXPECT_EQ(*flat->A, *loud->A) << type;
    }
    const Record peak = cookbookDesign(PEAKING, 0, -1, 0.9, -1, 0.1);
    // A 0 dB peak is exactly flat: B0 = 1 and B1, B2 equal A0, A1, so numerator and denominator
    // cancel.
    EXPECT_EQ((*peak->B)[0], 1.0f);
    EXPECT_EQ((*peak->B)[1], (*peak->A)[0]);
    EXPECT_EQ((*peak->B)[2], (*peak->A)[1]);
}

TEST(CookbookDesign, AlphaRulesAndTheirFailure) {
    // justBelow is the largest double under 0.001, the lowest Q that is accepted.
    const double justBelow = std::nextafter(0.001, 0.0);
    for (int type : {LOW_PASS, HIGH_PASS, BAND_PASS, NOTCH, ALLPASS, PEAKING, LOW_SHELF, HIGH_SHELF}) {
        EXPECT_NO_THROW(cookbookDesign(type, 3, -1, 0.001, -1, 0.1)) << "Q = 0.001 selects the Q rule, type " << type;
        auto record = std::make_shared<BiQuadDesignContext>(RBJ, type, 3, -1, justBelow, -1, 0.1);
        EXPECT_TRUE(throwsExactly<std::invalid_argument>([&] { dsp::biquad_design(record); },
                                                         "dsp::biquad_design(): q, bw, s not valid"));
    }
    // These types have no bandwidth or slope form.
    for (int type : {LOW_PASS, HIGH_PASS, ALLPASS}) {
        // A bandwidth of 2 and a slope of 1 with Q unset are refused for these types.
        auto record = std::make_shared<BiQuadDesignContext>(RBJ, type, 3, 2.0, -1, 1.0, 0.1);
        EXPECT_THROW(dsp::biquad_design(record), std::invalid_argument) << type;
    }
    // Slope applies to the gain types only.
    for (int type : {BAND_PASS, NOTCH}) {
        auto record = std::make_shared<BiQuadDesignContext>(RBJ, type, 3, -1, -1, 1.0, 0.1);
        EXPECT_THROW(dsp::biquad_design(record), std::invalid_argument) << type;
    }
}

TEST(DesignRecords, ConstructionAndChecks) {
    BiQuadDesignContext record(RBJ, PEAKING, 1, 2, 3, 4, 0.0);
    // An order-2 record starts with two zero A entries and three zero B entries.
    EXPECT_EQ(record.order, 2u);
    EXPECT_EQ(*record.A, std::vector<float>(2, 0.0f));
    EXPECT_EQ(*record.B, std::vector<float>(3, 0.0f));
    // options holds exactly two bits: the family and the type.
    EXPECT_TRUE(record.options.test(RBJ));
    EXPECT_TRUE(record.options.test(PEAKING));
    EXPECT_EQ(record.options.count(), 2u);
    EXPECT_EQ(record.gain, 1);
    EXPECT_EQ(record.bandwidth, 2);
    EXPECT_EQ(record.q, 3);
    EXPECT_EQ(record.slope, 4);

    // DesignContext(n) has n A entries and n + 1 B entries.
    DesignContext third(3);
    EXPECT_EQ(third.A->size(), 3u);
    EXPECT_EQ(third.B->size(), 4u);
    EXPECT_TRUE(third.options.none());
    DesignContext empty;
    EXPECT_EQ(empty.order, 0u);
    EXPECT_FALSE(empty.A);

    struct Case {
        int family, type;
        double frequency;
        std::string message;
    };
    const std::string types = "BiQuadDesignContext: type must be one of the following: LOW_PASS, HIGH_PASS, "
                              "BAND_PASS, LOW_SHELF, HIGH_SHELF, ALLPASS, NOTCH, PEAKING.";
    // The family must be RBJ, the type must come from the listed set, and the frequency must lie
    // in [0, 0.5), which also rejects NaN.
    const Case cases[] = {
        {BUTTERWORTH, LOW_PASS, 0.1, "BiQuadDesignContext: Filter type must be RBJ"},
        {RBJ, BAND_STOP, 0.1, types},
        {RBJ, MATCHED_Z, 0.1, types},
        {RBJ, -1, 0.1, types},
        {RBJ, LOW_PASS, 0.5, "BiQuadDesignContext: frequency outside [0, 0.5). frequency=0.5"},
        {RBJ, LOW_PASS, -0.01, "BiQuadDesignContext: frequency outside [0, 0.5). frequency=-0.01"},
        {RBJ, LOW_PASS, std::numeric_limits<double>::quiet_NaN(),
         "BiQuadDesignContext: frequency outside [0, 0.5). frequency=nan"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
            [&] { BiQuadDesignContext(c.family, c.type, 0, -1, 1, -1, c.frequency); }, c.message));
    // Order 0 is refused.
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([] { DesignContext(0); },
                                                             "DesignContext: Invalid filter order: 0"));
}

} // namespace
