/*
 * Builds the table of example rows, one per built-in element type, that the tests running every
 * type read, and the helpers that turn a row's properties into a property map or into description
 * attributes. Two hooks install an impulse response before the rate is set. elementExamples builds
 * the table once in a function-local static and returns a reference to it, so every caller reads
 * the same rows. The test checks the table against the registry of built-in creators in both
 * directions: no type listed twice, no row for an unknown type, and no built-in type without a
 * row.
 */
#include "tests/engine/elements/ElementExamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "engine/elements/BuiltInElementTypes.h"
#include "engine/elements/WaveConvolver.h"

namespace elemtest {

namespace {

// Each call makes a fresh vector of n taps with an exp(-0.02 i) envelope: even taps keep their
// sign and odd taps are scaled by -0.5. For example, tap 0 is 1 and tap 1 is about -0.49.
std::shared_ptr<std::vector<qel::scalar>> decayingResponse(size_t n) {
    auto h = std::make_shared<std::vector<qel::scalar>>(n);
    for (size_t i = 0; i < n; ++i) (*h)[i] = std::exp(-0.02f * static_cast<float>(i)) * (i % 2 == 0 ? 1.0f : -0.5f);
    return h;
}

// The 300 taps fit within the MaxIRSize of 1000 given in the Convolver row.
void installResponse(qel::Filter& convolver) { convolver.propertyChanged("ImpulseResponse", decayingResponse(300)); }

// Recorded at another rate than the system's, so the load resamples it.
void addRoomResponse(qel::Filter& element) {
    // The reference dynamic_cast throws std::bad_cast for any other kind of element, so only the
    // WaveConvolver row can use this hook.
    dynamic_cast<qel::WaveConvolver&>(element).addImpulseResponse("room", 44100.0f, decayingResponse(300));
}

// Order 7 with eight B values, that is order plus one taps. The polyphase interpolator and
// decimator rows share it.
const std::vector<std::pair<const char*, const char*>> halfBand{
    {"Order", "7"}, {"Factor", "2"}, {"B", "0.1|0.2|0.3|0.4|0.4|0.3|0.2|0.1"}};
// Gives no taps, only the order, corner, factor and attenuation to design them from. Both
// windowed-sinc rows share it.
const std::vector<std::pair<const char*, const char*>> sinc{
    {"Order", "31"}, {"Factor", "2"}, {"RelativeCornerFrequency", "0.45"}, {"Attenuation", "80"}};

} // namespace

// Copies the row's pairs in their listed order.
qel::PropertyMap ElementExample::propertyMap() const {
    qel::PropertyMap map;
    for (const auto& [key, value] : properties) map.emplace(key, value);
    return map;
}

std::string ElementExample::attributes() const {
    std::string text;
    // Each pair becomes a leading space, the key and the value in double quotes, so Gain 0.5 gives
    // ` Gain="0.5"` and the result can follow a tag name directly.
    for (const auto& [key, value] : properties) text += std::string(" ") + key + "=\"" + value + "\"";
    return text;
}

const std::vector<ElementExample>& elementExamples() {
    // Any field a row leaves out keeps its default from the header: input "in", output "out", rate
    // factor 1 and no change. The DifferentialFilter row feeds only "plus" because its minus port
    // is a constant, and the DelayLine row is heard from "out_0".
    static const std::vector<ElementExample> examples{
        {.type = "Gain", .properties = {{"Gain", "0.5"}}, .changed = "Gain", .changedValue = 0.25f},
        {.type = "BiQuad", .properties = {{"A", "-0.5|0.1"}, {"B", "0.3|0.2|0.1"}}},
        {.type = "FirstOrderIIR", .properties = {{"A", "-0.9"}, {"B", "1|-1"}}},
        {.type = "ThirdOrderIIR", .properties = {{"A", "-0.5|0.1|0"}, {"B", "0.25|0.25|0.25|0.25"}}},
        {.type = "Iir", .properties = {{"Order", "2"}, {"A", "-0.3|0.2"}, {"B", "1|0.5|0.25"}}},
        {.type = "DelayLine", .properties = {{"Taps", "3|30"}}, .output = "out_0"},
        {.type = "LookupTableFilter",
         .properties = {{"VinMin", "-1"}, {"VinMax", "1"}, {"DeltaV", "0.5"}, {"Vout", "10|20|20|40|50"}}},
        {.type = "Mixer",
         .properties = {{"Faders", "0.1|0.2|0.3"}},
         .inputs = {"in_0", "in_1", "in_2"},
         .changed = "1",
         .changedValue = 0.7f},
        {.type = "Switch",
         .properties = {{"NumberOfInputs", "3"}, {"Position", "2"}},
         .inputs = {"in_0", "in_1", "in_2"},
         .changed = "Position",
         .changedValue = 1.0f},
        {.type = "Fir2", .properties = {{"Order", "3"}, {"B", "0.1|0.2|0.3|0.4"}}},
        {.type = "Fir", .properties = {{"Coefficients", "0.1|0.2|0.3|0.4|0.5"}}},
        {.type = "DifferentialFilter",
         .properties = {{"Gain", "2"}, {"ConstantValueNode", "minus"}, {"ConstantValue", "0.5"}},
         .inputs = {"plus"},
         .changed = "Gain",
         .changedValue = 0.5f},
        {.type = "Relaxation", .properties = {{"Relaxation", "0.5"}}, .iterated = true},
        {.type = "Convolver", .properties = {{"MaxIRSize", "1000"}}, .prepare = installResponse},
        {.type = "WaveConvolver",
         .properties = {{"ImpulseResponses", "room"}, {"Location", "Memory"}, {"MaxIRSize", "1000"}},
         .prepare = addRoomResponse},
        {.type = "PolyphaseFirInterpolator", .properties = halfBand, .rateFactor = 2.0, .changed = "Off"},
        {.type = "PolyphaseFirDecimator", .properties = halfBand, .rateFactor = 0.5, .changed = "Off"},
        {.type = "WindowedSincInterpolator", .properties = sinc, .rateFactor = 2.0},
        {.type = "WindowedSincDecimator", .properties = sinc, .rateFactor = 0.5},
        {.type = "IirInterpolator",
         .properties = {{"RelativeCornerFrequency", "0.4"}, {"Factor", "2"}, {"Order", "2"}, {"Type", "Butterworth"}},
         .rateFactor = 2.0,
         .changed = "Off"},
        {.type = "IirDecimator",
         .properties = {{"RelativeCornerFrequency", "0.4"}, {"Factor", "2"}, {"Order", "3"}, {"Type", "Bessel"}},
         .rateFactor = 0.5,
         .changed = "Off"},
        {.type = "PolyphaseDownsampler",
         .properties = {{"Factor", "2"}, {"Coefficients", "0.5|0.5|0.25"}},
         .rateFactor = 0.5},
        {.type = "PolyphaseUpsampler", .properties = {{"Factor", "2"}, {"Coefficients", "1|1|0.5"}}, .rateFactor = 2.0},
        {.type = "ResamplingUpsampler",
         .properties = {{"RelativeCornerFrequency", "0.45"}, {"Factor", "2"}, {"Order", "31"}, {"Attenuation", "60"}},
         .rateFactor = 2.0},
        {.type = "ResamplingDecimator",
         .properties = {{"AbsoluteCornerFrequency", "20000"}, {"Factor", "2"}, {"Order", "31"}, {"Attenuation", "60"}},
         .rateFactor = 0.5},
    };
    return examples;
}

namespace {

// The tests that run every type take their rows from here.
TEST(ElementExamples, EveryBuiltInTypeHasARow) {
    std::set<std::string> listed;
    for (const ElementExample& example : elementExamples()) {
        // insert returns false in .second when the type is already in the set, which flags a
        // second row for it.
        EXPECT_TRUE(listed.insert(example.type).second) << example.type << " has two rows";
        EXPECT_EQ(qel::builtInElementCreators().count(example.type), 1u)
            << example.type << " has a row in tests/engine/elements/ElementExamples.cpp but is no built-in type";
    }
    // The reverse check: every registered type must appear among the listed rows.
    for (const auto& [type, create] : qel::builtInElementCreators())
        EXPECT_EQ(listed.count(type), 1u)
            << "element type " << type << " has no row in tests/engine/elements/ElementExamples.cpp";
}

} // namespace

} // namespace elemtest
