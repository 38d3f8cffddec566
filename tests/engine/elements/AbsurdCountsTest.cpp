// Counts that a system description sets (ports, taps, faders, orders,
// factors, stages, response lengths) are refused beyond the engine's buffer
// bound with the element's own message, before anything is sized for them.
// Under the address sanitizer an allocation beyond the fuzz targets' limit
// (2 GiB) ends the program rather than failing quietly.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/Driver.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Types.h"

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=2048"; }

namespace {

// One graph holding the element on the system input.
std::string describe(const std::string& type, const std::string& properties, const std::string& port = "in") {
    return R"(<System><Graphs><Graph Name="G" Type="DSP"><Inputs><Input Graph="System" Node="0"/></Inputs>)"
           R"(<Element Type=")" +
           type + R"(" Name="X"><Properties )" + properties + R"(/><Inputs><Input Port=")" + port +
           R"(" Element="Graph" Output="0"/></Inputs></Element><Output><Node Name="out" Element="X" Port="out"/>)"
           R"(</Output></Graph></Graphs><Outputs><Output Graph="G" Node="out"/></Outputs></System>)";
}

// What building the description raised: the message of a QELException, or
// a mark for anything else (std::bad_alloc above all).
std::string refusal(const std::string& description) {
    try {
        auto driver = qel::Driver::create();
        std::istringstream stream(description);
        driver->init(stream);
        driver->setMaxBlockSize(64);
        driver->setSamplingRate(48000.0f);
    } catch (const qel::QELException& e) {
        return e.getMessage();
    } catch (const std::exception& e) {
        return std::string("not a QELException: ") + e.what();
    }
    return "accepted";
}

// n copies of item joined by "|".
std::string list(const std::string& item, size_t n) {
    std::string text;
    text.reserve(n * (item.size() + 1));
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) text += '|';
        text += item;
    }
    return text;
}

const std::string int32Max = "2147483647";
const std::string past = std::to_string(qel::MaxBufferSamples + 1);
const std::string fortyTwoDigits = "123456789012345678901234567890123456789012";

TEST(AbsurdCounts, NumbersBeyondTheBoundAreRefusedWithTheElementsOwnMessage) {
    const std::string halfBand = R"( B="1|2|3|4|4|3|2|1" Order="7")";
    const struct {
        std::string type, properties, port, message;
    } cases[] = {
        {"Switch", R"(NumberOfInputs=")" + int32Max + R"(")", "in_0", "Switch: Invalid NumberOfInputs 2147483647"},
        {"Switch", R"(NumberOfInputs=")" + fortyTwoDigits + R"(")", "in_0",
         "Switch: Invalid NumberOfInputs 2147483647"},
        {"Switch", R"(NumberOfInputs=")" + past + R"(")", "in_0", "Switch: Invalid NumberOfInputs " + past},
        {"Iir", R"(Order=")" + past + R"(" A="0.1" B="1|0")", "in", "Iir: Invalid order" + past},
        {"Iir", R"(Order=")" + fortyTwoDigits + R"(" A="0.1" B="1|0")", "in", "Iir: Invalid order2147483647"},
        {"Convolver", R"(MaxIRSize=")" + int32Max + R"(")", "in",
         "Convolver: Invalid MaxIRSize 2147483647. Convolver name=X"},
        {"WaveConvolver", R"(MaxIRSize=")" + past + R"(" ImpulseResponses="a" Location="Memory")", "in",
         "Convolver: Invalid MaxIRSize " + past + ". Convolver name=X"},
        {"PolyphaseFirDecimator", R"(Factor=")" + int32Max + R"(")" + halfBand, "in",
         "PolyphaseFirDecimator: Invalid factor2147483647 PolyphaseFirDecimator name=X"},
        {"WindowedSincDecimator",
         R"(Factor=")" + past + R"(" Order="31" RelativeCornerFrequency="0.45" Attenuation="80")", "in",
         "PolyphaseFirDecimator: Invalid factor" + past + " PolyphaseFirDecimator name=X"},
        {"IirInterpolator",
         R"(Cascade=")" + int32Max + R"(" Factor="4" Order="2" Type="Butterworth" RelativeCornerFrequency="0.4")",
         "in", "IirInterpolator: Invalid Cascade 2147483647"},
        {"IirDecimator",
         R"(Cascade="1025" Factor="4" Order="2" Type="Butterworth" RelativeCornerFrequency="0.4")", "in",
         "IirDecimator: Invalid Cascade 1025"},
        {"PolyphaseDownsampler", R"(Factor=")" + int32Max + R"(" Coefficients="0.5|0.5|0.25")", "in",
         "PolyphaseDownsampler: Invalid factor 2147483647 PolyphaseDownsampler name=X"},
        {"ResamplingDecimator",
         R"(Factor=")" + fortyTwoDigits + R"(" Order="31" AbsoluteCornerFrequency="20000" Attenuation="60")", "in",
         "ResamplingDecimator: Invalid factor 2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.properties);
        EXPECT_EQ(refusal(describe(c.type, c.properties, c.port)), c.message);
    }
}

// Lists of 2^24 + 1 entries: each entry would be a port of the element.
TEST(AbsurdCounts, ListsLongerThanTheBoundAreRefusedWithTheElementsOwnMessage) {
    const size_t n = static_cast<size_t>(qel::MaxBufferSamples) + 1;
    EXPECT_EQ(refusal(describe("Mixer", R"(Faders=")" + list("0", n) + R"(")", "in_0")),
              "Mixer: Invalid number of Faders " + past + " Mixer name=X");
    EXPECT_EQ(refusal(describe("DelayLine", R"(Taps=")" + list("1", n) + R"(")")),
              "DelayLine: Invalid number of taps " + past + " DelayLine name=X");
}

} // namespace
