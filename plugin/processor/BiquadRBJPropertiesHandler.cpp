/*
 * Turns a property map and single property updates into the fields of a cookbook biquad design and
 * hands the resulting A and B coefficients to the wrapped filter. propertiesChanged only stores
 * the values and the type; propertyChanged and samplingRateChanged store and then redesign, which
 * does nothing until a sampling rate has arrived. The design record is kept and edited in place
 * while the type is unchanged and the normalised frequency is usable, and is rebuilt otherwise.
 */
#include "plugin/processor/BiquadRBJPropertiesHandler.h"

#include <array>
#include <utility>

#include "engine/core/Filter.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/elements/BiQuadDesign.h"
#include "engine/elements/BiQuadDesignContext.h"
#include "engine/elements/FilterDesignOptions.h"

namespace {

using qel::filterdesign::Options;

// Compared in this order; "BandStop" is recognised although the cookbook
// design has no such type, so every design with it fails there.
const std::array<std::pair<const char*, int32_t>, 9> FilterTypes{{
    {"HighPass", Options::HIGH_PASS},
    {"LowPass", Options::LOW_PASS},
    {"BandPass", Options::BAND_PASS},
    {"BandStop", Options::BAND_STOP},
    {"AllPass", Options::ALLPASS},
    {"Notch", Options::NOTCH},
    {"LowShelf", Options::LOW_SHELF},
    {"HighShelf", Options::HIGH_SHELF},
    {"Peaking", Options::PEAKING},
}};

// A key absent from the map leaves its field as it was.
void readDouble(const qel::PropertyMap& properties, const char* key, double& field) {
    const auto it = properties.find(key);
    if (it != properties.end()) field = qel::Util::stringToDouble(it->second);
}

} // namespace

BiquadRBJPropertiesHandler::BiquadRBJPropertiesHandler(qel::Filter* biquad) : filter(biquad) {}

BiquadRBJPropertiesHandler::~BiquadRBJPropertiesHandler() = default;

void BiquadRBJPropertiesHandler::propertiesChanged(const qel::PropertyMap& properties) {
    readDouble(properties, "Q", q);
    readDouble(properties, "Bandwidth", bandwidth);
    readDouble(properties, "Slope", slope);
    readDouble(properties, "Gain", gain);
    readDouble(properties, "Frequency", frequency);

    // A map without "Type" compares as an empty string, matches no entry and throws; the numeric
    // fields read above stay updated either way.
    const auto it = properties.find("Type");
    const std::string type = it == properties.end() ? std::string() : it->second;
    for (const auto& [text, code] : FilterTypes) {
        if (type == text) {
            typeCode = code;
            return;
        }
    }
    throw qel::InvalidArgumentException("Unknown filter type " + type);
}

// The float is widened to double. An unknown name throws before any field changes or redesign
// runs, and the filter type cannot be set here.
void BiquadRBJPropertiesHandler::propertyChanged(const std::string& name, float value) {
    const double v = value;
    if (name == "Q") {
        q = v;
    } else if (name == "Bandwidth") {
        bandwidth = v;
    } else if (name == "Slope") {
        slope = v;
    } else if (name == "Gain") {
        gain = v;
    } else if (name == "Frequency") {
        frequency = v;
    } else {
        throw qel::QELException("BiquadRBJPropertiesHandler: Unknown property " + name);
    }
    redesign();
}

void BiquadRBJPropertiesHandler::samplingRateChanged(float samplingRate) {
    sampleRate = samplingRate;
    sampleRateKnown = true;
    redesign();
}

// No per-sample work: both calculate overloads refuse with OperationNotSupportedException.
bool BiquadRBJPropertiesHandler::calculatesPerSample() { return false; }

void BiquadRBJPropertiesHandler::calculate(qel::scalar, qel::scalar) {
    throw qel::OperationNotSupportedException("BiquadRBJPropertiesHandler: calculate is not supported.");
}

void BiquadRBJPropertiesHandler::calculate(int32_t, qel::scalar, qel::scalar) {
    throw qel::OperationNotSupportedException("BiquadRBJPropertiesHandler: calculate is not supported.");
}

void BiquadRBJPropertiesHandler::redesign() {
    // Without a rate there is nothing to normalise the frequency by; the
    // stored parameters are used by the first rate notification.
    if (!sampleRateKnown) return;

    // The frequency is normalised by the rate: 1000 Hz at 48000 gives about 0.0208, while 24000 Hz
    // gives 0.5, which is outside the in-place range below.
    const double f = frequency / sampleRate;
    // A NaN frequency also fails the range test, since every comparison with NaN is false, and so
    // goes to a new record.
    if (!design || designType != typeCode || !(f >= 0.0 && f < 0.5)) {
        // A new record checks the type and the frequency itself and refuses
        // them with its own messages; the old record stays in use on failure.
        auto fresh = std::make_shared<qel::filterdesign::BiQuadDesignContext>(
            Options::RBJ, typeCode, gain, bandwidth, q, slope, f);
        design = std::move(fresh);
        designType = typeCode;
    } else {
        design->gain = gain;
        design->bandwidth = bandwidth;
        design->q = q;
        design->slope = slope;
        design->frequency = f;
    }
    dsp::biquad_design(design);
    // The new coefficients reach the filter as the properties "A" and then "B".
    filter->propertyChanged("A", design->A);
    filter->propertyChanged("B", design->B);
}

