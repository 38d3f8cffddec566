/*
 * Checks that elements refuse, with their own QELException, any size that would mean buffers of
 * gigabytes, whether it comes from a property, the sampling rate or the block size, and that a
 * run-time factor change is refused without touching the block size. Each row of the table runs as
 * its own parameterised case, named from its label. Outside AddressSanitizer the process's address
 * space is capped, so a missing bound shows up as a foreign exception from a failed allocation.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <exception>
#include <ostream>
#include <memory>
#include <string>

#include "engine/core/DSPContext.h"
#include "engine/core/Filter.h"
#include "engine/core/QELException.h"
#include "engine/elements/DSPElementFactory.h"

namespace {

// Sizes in a description that would mean buffers of gigabytes: each element
// refuses them with its own message, at init or when the block size reaches
// it, before anything of that size is allocated.
struct BoundCase {
    // Printed for the case by PrintTo and, with every non-alphanumeric character turned into an
    // underscore, used as the test name.
    const char* label;
    const char* type;
    qel::PropertyMap properties;
    // Rows that test an oversized property keep 64 here, so only init or the rate can refuse them.
    int64_t blockSize;
};

// Each row has either one enormous property with a modest block, or modest properties with a block
// of about a billion samples.
const BoundCase boundCases[] = {
    {"Fir2 order", "Fir2", {{"Order", "2147483647"}}, 64},
    {"Fir2 block", "Fir2", {{"Order", "3"}}, int64_t{1} << 30},
    {"decimator order", "PolyphaseFirDecimator", {{"Order", "2147483647"}, {"Factor", "4"}}, 64},
    {"decimator block", "PolyphaseFirDecimator", {{"Order", "8"}, {"Factor", "4"}}, int64_t{1} << 30},
    {"interpolator factor", "PolyphaseFirInterpolator", {{"Order", "8"}, {"Factor", "2147483647"}}, 64},
    {"interpolator order", "PolyphaseFirInterpolator", {{"Order", "2147483647"}, {"Factor", "4"}}, 64},
    {"interpolator block", "PolyphaseFirInterpolator", {{"Order", "8"}, {"Factor", "4"}}, int64_t{1} << 28},
    {"windowed-sinc interpolator factor", "WindowedSincInterpolator",
     {{"Order", "44"}, {"Factor", "100000000"}, {"Attenuation", "48"}, {"RelativeCornerFrequency", "0.45"}}, 64},
    {"windowed-sinc decimator order", "WindowedSincDecimator",
     {{"Order", "2147483646"}, {"Factor", "4"}, {"Attenuation", "48"}, {"RelativeCornerFrequency", "0.45"}}, 64},
    {"IIR interpolator factor", "IirInterpolator",
     {{"Order", "4"}, {"Factor", "1000000000"}, {"RelativeCornerFrequency", "0.45"}, {"Type", "Butterworth"}}, 64},
    {"IIR interpolator block", "IirInterpolator",
     {{"Order", "4"}, {"Factor", "4"}, {"RelativeCornerFrequency", "0.45"}, {"Type", "Butterworth"}}, int64_t{1} << 23},
    {"IIR decimator block", "IirDecimator",
     {{"Order", "4"}, {"Factor", "4"}, {"RelativeCornerFrequency", "0.45"}, {"Type", "Butterworth"}},
     int64_t{1} << 30},
    {"delay line tap", "DelayLine", {{"Taps", "2147483647"}}, 64},
    {"polyphase upsampler factor", "PolyphaseUpsampler", {{"Factor", "1000000000"}, {"Order", "8"}}, 64},
    {"resampling upsampler factor", "ResamplingUpsampler",
     {{"Factor", "1000000000"}, {"Order", "8"}, {"RelativeCornerFrequency", "0.45"}, {"Attenuation", "48"}}, 64},
    {"gain block", "Gain", {{"Gain", "1"}}, int64_t{1} << 30},
};

// Lets gtest print the label for a failing case instead of the struct's bytes.
void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.label; }

class ElementBufferBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ElementBufferBounds, RefusesSizesBeyondTheBound) {
#ifndef __SANITIZE_ADDRESS__
    // Should a bound be missing, the test fails on a refused allocation
    // rather than taking the machine's memory.
    const rlimit limit{size_t{3} << 30, size_t{3} << 30};
    // Both the soft and hard limits are lowered, so the cap holds for the rest of the test
    // process.
    setrlimit(RLIMIT_AS, &limit);
#endif
    const BoundCase& c = GetParam();
    qel::DSPElementFactory factory;
    std::unique_ptr<qel::Filter> element(factory.create(c.type));
    ASSERT_NE(element, nullptr);
    auto context = std::make_shared<qel::DSPContext>();
    // Init, rate and block size are applied in this order, and a refusal at any step lands in a
    // handler; FAIL is reached only if all three are accepted.
    try {
        element->init("e", c.properties, context);
        context->setSamplingRate(48000.0f);
        element->samplingRateChanged(48000.0f);
        element->setMaxBlockSize(c.blockSize);
        FAIL() << "accepted";
    } catch (const qel::QELException& e) {
        // Any QELException with a non-empty message passes; its text is not compared.
        EXPECT_FALSE(e.getMessage().empty());
    } catch (const std::exception& e) {
        // Tried after the QELException handler, so this one catches only other exceptions, such as
        // one from an allocation refused by the address-space cap.
        FAIL() << "not the element's own refusal: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ElementBufferBounds, ::testing::ValuesIn(boundCases),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Found by fuzzing: a control moving an interpolator's Factor to about a
// billion would ask for 250 GB of output buffer in the middle of a block.
TEST(ElementBufferBounds, ARunTimeFactorBeyondTheBoundIsRefusedAndChangesNothing) {
    qel::DSPElementFactory factory;
    std::unique_ptr<qel::Filter> element(factory.create("PolyphaseFirInterpolator"));
    auto context = std::make_shared<qel::DSPContext>();
    element->init("up", {{"Order", "8"}, {"Factor", "4"}}, context);
    element->setMaxBlockSize(64);
    try {
        // As a float, 979965946 rounds to 979965952 (floats that large are 64 apart), and that
        // rounded number is what the message shows.
        element->propertyChanged("Factor", 979965946.0f);
        FAIL() << "accepted";
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "PolyphaseFirInterpolator: Invalid factor979965952 PolyphaseFirInterpolator name=up");
    }
    // 256 is the 64 set above times the factor 4 from init, so the refused factor left the element
    // as it was.
    EXPECT_EQ(element->getMaxBlockSize(), 256);
}

} // namespace
