/*
 * Computes one second-order section from a design record. typeOf picks the filter type from the
 * option bits, and alpha comes from Q, bandwidth or slope. The type's six raw coefficients are
 * then formed, and each is divided by a0 into the record's B and A.
 */
#include "engine/elements/BiQuadDesign.h"

#include <cmath>
#include <stdexcept>

namespace dsp {

namespace {

using qel::filterdesign::Options;

// 2 pi as a float, used as a double: the designs are defined with this value.
constexpr double TwoPi = 6.2831854820251465;
// (ln 2 / 2) * TwoPi, for the bandwidth form of alpha.
constexpr double HalfLn2TwoPi = 2.1775861509004555;
// Q, bandwidth and slope below this count as not given.
constexpr double Unset = 0.001;

Options typeOf(const qel::filterdesign::BiQuadDesignContext& context) {
    // The first set bit in this order wins, so a record with both LOW_PASS and PEAKING set is
    // designed as a low pass.
    for (Options type : {Options::LOW_PASS, Options::HIGH_PASS, Options::BAND_PASS, Options::ALLPASS,
                         Options::NOTCH, Options::LOW_SHELF, Options::HIGH_SHELF, Options::PEAKING}) {
        if (context.options.test(static_cast<std::size_t>(type))) return type;
    }
    throw std::invalid_argument("dsp::biquad_design(): record has no biquad type");
}

bool isGainType(Options type) {
    return type == Options::LOW_SHELF || type == Options::HIGH_SHELF || type == Options::PEAKING;
}

} // namespace

void biquad_design(std::shared_ptr<qel::filterdesign::BiQuadDesignContext>& context) {
    qel::filterdesign::BiQuadDesignContext& record = *context;
    const Options type = typeOf(record);
    const bool gainType = isGainType(type);

    const double w0 = TwoPi * record.frequency;
    const double c = std::cos(w0);
    const double s = std::sin(w0);
    // gain * 0.025 is gain / 40: a gain of 6 gives Ag = 10^0.15 ≈ 1.413. A gain of 0 gives 1, for
    // which PEAKING makes b equal a and passes the signal unchanged.
    const double Ag = gainType ? std::pow(10.0, record.gain * 0.025) : 1.0;

    double alpha;
    // Q takes priority over bandwidth, and bandwidth over slope. Example: frequency 0.25 gives w0
    // = pi/2 and s ≈ 1, so a Q of 0.7071 gives alpha ≈ 0.7071.
    if (record.q >= Unset) {
        alpha = s / (2.0 * record.q);
    } else if (record.bandwidth >= Unset &&
               (type == Options::BAND_PASS || type == Options::NOTCH || gainType)) {
        // HalfLn2TwoPi * frequency is ln 2 / 2 * w0; bandwidth is honoured only for band pass,
        // notch and the gain types.
        alpha = s * std::sinh(HalfLn2TwoPi * record.frequency * record.bandwidth / s);
    } else if (gainType && record.slope >= Unset) {
        // Slope applies only to shelving and peaking; a slope of 1 gives alpha = s / sqrt(2).
        alpha = (s / 2.0) * std::sqrt((Ag + 1.0 / Ag) * (1.0 / record.slope - 1.0) + 2.0);
    } else {
        throw std::invalid_argument("dsp::biquad_design(): q, bw, s not valid");
    }

    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;
    switch (type) {
    case Options::LOW_PASS:
        b0 = (1.0 - c) / 2.0;
        b1 = 1.0 - c;
        b2 = (1.0 - c) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
        break;
    case Options::HIGH_PASS:
        b0 = (1.0 + c) / 2.0;
        b1 = -(1.0 + c);
        b2 = (1.0 + c) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
        break;
    case Options::BAND_PASS: // constant 0 dB peak gain
        b0 = alpha;
        b1 = 0.0;
        b2 = -alpha;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
        break;
    case Options::NOTCH:
        b0 = 1.0;
        b1 = -2.0 * c;
        b2 = 1.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
        break;
    case Options::ALLPASS:
        b0 = 1.0 - alpha;
        b1 = -2.0 * c;
        b2 = 1.0 + alpha;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
        break;
    case Options::PEAKING:
        b0 = 1.0 + alpha * Ag;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha * Ag;
        a0 = 1.0 + alpha / Ag;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha / Ag;
        break;
    case Options::LOW_SHELF: {
        const double r = 2.0 * std::sqrt(Ag) * alpha;
        b0 = Ag * ((Ag + 1.0) - (Ag - 1.0) * c + r);
        b1 = 2.0 * Ag * ((Ag - 1.0) - (Ag + 1.0) * c);
        b2 = Ag * ((Ag + 1.0) - (Ag - 1.0) * c - r);
        a0 = (Ag + 1.0) + (Ag - 1.0) * c + r;
        a1 = -2.0 * ((Ag - 1.0) + (Ag + 1.0) * c);
        a2 = (Ag + 1.0) + (Ag - 1.0) * c - r;
        break;
    }
    case Options::HIGH_SHELF: {
        const double r = 2.0 * std::sqrt(Ag) * alpha;
        b0 = Ag * ((Ag + 1.0) + (Ag - 1.0) * c + r);
        b1 = -2.0 * Ag * ((Ag - 1.0) + (Ag + 1.0) * c);
        b2 = Ag * ((Ag + 1.0) + (Ag - 1.0) * c - r);
        a0 = (Ag + 1.0) - (Ag - 1.0) * c + r;
        a1 = 2.0 * ((Ag - 1.0) - (Ag + 1.0) * c);
        a2 = (Ag + 1.0) - (Ag - 1.0) * c - r;
        break;
    }
    default:
        break;
    }

    // B must already hold three entries and A two, since operator[] does not check. Continuing the
    // low-pass example (c ≈ 0, alpha ≈ 0.7071): a0 ≈ 1.7071 gives B ≈ 0.2929, 0.5858, 0.2929 and A
    // ≈ 0, 0.1716.
    std::vector<qel::scalar>& B = *record.B;
    std::vector<qel::scalar>& A = *record.A;
    B[0] = static_cast<qel::scalar>(b0 / a0);
    B[1] = static_cast<qel::scalar>(b1 / a0);
    B[2] = static_cast<qel::scalar>(b2 / a0);
    A[0] = static_cast<qel::scalar>(a1 / a0);
    A[1] = static_cast<qel::scalar>(a2 / a0);
}

} // namespace dsp
