/*
 * Tests the handler that turns a biquad's Type, Gain, Frequency and Q into B and A coefficients,
 * by attaching it to a recording filter and checking what it writes against cookbook formulas and
 * a frequency response computed here. The fixture inits the filter from a property map, then
 * attaches the handler. Designs appear only after samplingRateChanged, and later control changes
 * through the filter redesign. Other tests check refused input and its messages, and that
 * redesigns avoid the heap under RealTimeGuard.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "engine/core/SingleOutputFilter.h"
#include "plugin/processor/BiquadRBJPropertiesHandler.h"
#include "tests/support/RealTimeGuard.h"

namespace {

// Stands in for a biquad: keeps its description properties and records every
// coefficient vector the handler writes into it.
class RecordingBiquad : public qel::SingleOutputFilter {
public:
    using qel::SingleOutputFilter::init;
    using qel::SingleOutputFilter::propertyChanged;

    RecordingBiquad() : qel::SingleOutputFilter("RecordingBiquad") {}
    void init(const std::string& elementName, const qel::PropertyMap& props,
              const std::shared_ptr<qel::DSPContext>& ctx) override {
        qel::SingleOutputFilter::init(elementName, props, ctx);
    }
    std::shared_ptr<qel::ElementMeta> getMeta() const override { return nullptr; }
    void propertyChanged(const std::string& propertyName,
                         const std::shared_ptr<std::vector<qel::scalar>>& values) override {
        // The order of names lets tests check that A precedes B and count redesigns; any name
        // other than A overwrites b.
        writes.push_back(propertyName);
        (propertyName == "A" ? a : b) = *values;
    }

    std::vector<std::string> writes;
    std::vector<qel::scalar> a, b;
};

struct Fixture {
    explicit Fixture(const qel::PropertyMap& props) {
        biquad.init("Peak", props, nullptr);
        // Attaching after init is where the Type string gets read: a bad type throws from
        // setPropertiesHandler, as the refusal test shows.
        handler = std::make_shared<BiquadRBJPropertiesHandler>(&biquad);
        biquad.setPropertiesHandler(handler);
    }
    RecordingBiquad biquad;
    std::shared_ptr<BiquadRBJPropertiesHandler> handler;
};

// B holds three feedforward values and A only a1 and a2, since a0 is normalised to 1.
const qel::PropertyMap PeakAt5k{{"Type", "Peaking"}, {"Gain", "0"}, {"Frequency", "5000"}, {"Q", "0.707"},
                                {"B", "0.0|0.0|0.0"}, {"A", "0.0|0.0"}};

// |H(e^jw)| of b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2.
double magnitude(const std::vector<qel::scalar>& b, const std::vector<qel::scalar>& a, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    const double b0 = b[0], b1 = b[1], b2 = b[2], a1 = a[0], a2 = a[1];
    // At w = 0 both z terms are 1, so this is the DC gain |b0+b1+b2| / |1+a1+a2|.
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

} // namespace

TEST(BiquadRBJPropertiesHandler, DesignsNothingUntilTheSamplingRateIsKnown) {
    Fixture f(PeakAt5k);
    EXPECT_TRUE(f.biquad.writes.empty());
    EXPECT_EQ(f.handler->getTypeCode(), 12);
    // A control change before the first rate is stored, not designed.
    f.handler->propertyChanged("Gain", 6.0f);
    EXPECT_TRUE(f.biquad.writes.empty());
    f.biquad.samplingRateChanged(48000.0f);
    EXPECT_EQ(f.biquad.writes, (std::vector<std::string>{"A", "B"}));
    // At its centre a peaking filter's gain equals the set gain: 6 dB gives 10^(6/20) ≈ 1.995,
    // proving the stored Gain was used.
    EXPECT_NEAR(magnitude(f.biquad.b, f.biquad.a, 2.0 * M_PI * 5000.0 / 48000.0), std::pow(10.0, 6.0 / 20.0),
                1e-4);
}

TEST(BiquadRBJPropertiesHandler, ZeroDecibelPeakPassesTheSignalUnchanged) {
    Fixture f(PeakAt5k);
    f.biquad.samplingRateChanged(48000.0f);
    ASSERT_EQ(f.biquad.b.size(), 3u);
    ASSERT_EQ(f.biquad.a.size(), 2u);
    // At 0 dB the amplitude A is 1, so numerator and denominator match: b0 = 1, b1 = a1, b2 = a2,
    // an identity filter.
    EXPECT_FLOAT_EQ(f.biquad.b[0], 1.0f);
    EXPECT_FLOAT_EQ(f.biquad.b[1], f.biquad.a[0]);
    EXPECT_FLOAT_EQ(f.biquad.b[2], f.biquad.a[1]);
}

TEST(BiquadRBJPropertiesHandler, GainChangesMatchTheCookbookPeakingFormula) {
    Fixture f(PeakAt5k);
    f.biquad.samplingRateChanged(48000.0f);
    for (const float gainDb : {6.0f, -10.0f, 10.0f, 2.5f}) {
        f.biquad.propertyChanged("Gain", gainDb);
        // The cookbook peaking EQ, worked here independently.
        const double A = std::pow(10.0, gainDb / 40.0);
        const double w0 = 2.0 * M_PI * 5000.0 / 48000.0;
        // w0 = 2π·5000/48000 ≈ 0.6545 rad, sin ≈ 0.6088, so alpha ≈ 0.6088/1.414 ≈ 0.4305.
        const double alpha = std::sin(w0) / (2.0 * 0.707);
        const double a0 = 1.0 + alpha / A;
        EXPECT_NEAR(f.biquad.b[0], (1.0 + alpha * A) / a0, 1e-6) << gainDb;
        EXPECT_NEAR(f.biquad.b[1], -2.0 * std::cos(w0) / a0, 1e-6) << gainDb;
        EXPECT_NEAR(f.biquad.b[2], (1.0 - alpha * A) / a0, 1e-6) << gainDb;
        EXPECT_NEAR(f.biquad.a[0], -2.0 * std::cos(w0) / a0, 1e-6) << gainDb;
        EXPECT_NEAR(f.biquad.a[1], (1.0 - alpha / A) / a0, 1e-6) << gainDb;
        EXPECT_NEAR(20.0 * std::log10(magnitude(f.biquad.b, f.biquad.a, w0)), gainDb, 1e-3);
    }
}

TEST(BiquadRBJPropertiesHandler, ShelvesAndRateChangesFollowTheNewSettings) {
    Fixture f({{"Type", "HighShelf"}, {"Gain", "0"}, {"Frequency", "7000"}, {"Q", "0.6"}});
    f.biquad.samplingRateChanged(192000.0f);
    f.biquad.propertyChanged("Gain", 10.0f);
    // A high shelf: +10 dB near Nyquist, 0 dB at DC.
    EXPECT_NEAR(20.0 * std::log10(magnitude(f.biquad.b, f.biquad.a, M_PI * 0.999)), 10.0, 0.05);
    EXPECT_NEAR(20.0 * std::log10(magnitude(f.biquad.b, f.biquad.a, 0.0)), 0.0, 1e-3);
    // Moving the corner: at the corner a shelf sits at half its gain in dB.
    for (const float hz : {3000.0f, 7000.0f}) {
        f.biquad.propertyChanged("Frequency", hz);
        // Half of 10 dB is 5 dB, checked at the corner converted to radians per sample.
        EXPECT_NEAR(20.0 * std::log10(magnitude(f.biquad.b, f.biquad.a, 2.0 * M_PI * hz / 192000.0)), 5.0, 0.05);
    }
    // A new rate redesigns for the same corner.
    f.biquad.samplingRateChanged(48000.0f);
    // Frequency is still 7000 from the loop's last pass, so the new rate alone must move the
    // corner to 2π·7000/48000.
    EXPECT_NEAR(20.0 * std::log10(magnitude(f.biquad.b, f.biquad.a, 2.0 * M_PI * 7000.0 / 48000.0)), 5.0, 0.05);
}

TEST(BiquadRBJPropertiesHandler, RefusesBadInputWithItsMessages) {
    Fixture f(PeakAt5k);
    f.biquad.samplingRateChanged(48000.0f);
    const std::vector<qel::scalar> goodB = f.biquad.b;

    try {
        // A numeric change to Type is refused with the handler's own unknown-property message.
        f.handler->propertyChanged("Type", 1.0f);
        FAIL() << "unknown property accepted";
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "BiquadRBJPropertiesHandler: Unknown property Type");
    }

    RecordingBiquad other;
    // Type names must match in case; the refusal leaves the type code at NoType.
    other.init("x", {{"Type", "Lowshelf"}, {"Q", "0.5"}}, nullptr);
    auto handler = std::make_shared<BiquadRBJPropertiesHandler>(&other);
    try {
        other.setPropertiesHandler(handler);
        FAIL() << "wrong-case type accepted";
    } catch (const qel::InvalidArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "Unknown filter type Lowshelf");
    }
    EXPECT_EQ(handler->getTypeCode(), BiquadRBJPropertiesHandler::NoType);

    // Half the sampling rate is outside the design's range; the biquad
    // keeps its previous coefficients.
    EXPECT_THROW(f.biquad.propertyChanged("Frequency", 24000.0f), qel::InvalidArgumentException);
    EXPECT_EQ(f.biquad.b, goodB);
    // A valid frequency afterwards designs again.
    f.biquad.propertyChanged("Frequency", 5000.0f);
    // Returning to 5000 Hz gives identical coefficients, so the failed change left no state
    // behind.
    EXPECT_EQ(f.biquad.b, goodB);

    // Both per-sample calculate overloads are refused, in line with calculatesPerSample returning
    // false.
    EXPECT_THROW(f.handler->calculate(0.0f, 0.0f), qel::OperationNotSupportedException);
    EXPECT_THROW(f.handler->calculate(1, 0.0f, 0.0f), qel::OperationNotSupportedException);
    EXPECT_FALSE(f.handler->calculatesPerSample());
}

TEST(BiquadRBJPropertiesHandler, BandStopAndMissingWidthAreRefusedByTheDesign) {
    Fixture bandStop({{"Type", "BandStop"}, {"Frequency", "1000"}, {"Q", "1"}});
    // BandStop is refused by the design with InvalidArgumentException before anything is written.
    EXPECT_THROW(bandStop.biquad.samplingRateChanged(48000.0f), qel::InvalidArgumentException);
    EXPECT_TRUE(bandStop.biquad.writes.empty());

    Fixture noWidth({{"Type", "LowPass"}, {"Frequency", "1000"}});
    // A missing Q throws std::invalid_argument instead, a different type from the BandStop
    // refusal.
    EXPECT_THROW(noWidth.biquad.samplingRateChanged(48000.0f), std::invalid_argument);
    EXPECT_TRUE(noWidth.biquad.writes.empty());
    // Once Q arrives the record designs.
    noWidth.biquad.propertyChanged("Q", 0.7071f);
    // A low-pass passes DC at unit gain.
    EXPECT_NEAR(magnitude(noWidth.biquad.b, noWidth.biquad.a, 0.0), 1.0, 1e-5);
}

// Control changes reach the handler on the audio thread: once the first
// design has been made, later ones must not touch the heap.
TEST(BiquadRBJPropertiesHandler, RedesignsWithoutAllocating) {
    Fixture f(PeakAt5k);
    // Reserving first keeps the recording vector from growing inside the guarded span.
    f.biquad.writes.reserve(1000);
    f.biquad.samplingRateChanged(192000.0f);
    const std::vector<qel::scalar> before = f.biquad.b;
    // Everything between here and stop() is the span realTimeVerdict judges.
    RealTimeGuard guard;
    for (int k = 0; k < 100; ++k) {
        f.biquad.propertyChanged("Gain", static_cast<float>(k % 21) - 10.0f);
        // Frequencies run from 3000 to 6960 Hz and gains from -10 to 10 dB, all valid at both
        // rates.
        f.biquad.propertyChanged("Frequency", 3000.0f + 40.0f * static_cast<float>(k));
    }
    f.biquad.samplingRateChanged(176400.0f);
    guard.stop();
    EXPECT_TRUE(realTimeVerdict(guard));
    EXPECT_NE(f.biquad.b, before);
    // Two writes from the first design, plus two for each of 200 control changes and the rate
    // change: 2 + 2·201 = 404.
    EXPECT_EQ(f.biquad.writes.size(), 2u + 2u * 201u);
}
