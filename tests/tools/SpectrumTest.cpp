/*
 * Tests the render tool's real FFT, its spectrum analysis and its PNG spectrum plot. The FFT is
 * checked bin by bin against a direct double-precision DFT. The spectrum tests feed synthetic
 * sines from the sine helper through Spectrum::analyse, then check bin frequencies, dBFS levels,
 * channel averaging and the silence floor. The plot tests write a PNG into a TempDir, load it back
 * with cairo and count pixels in each curve colour.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tests/tools/TempDir.h"
#include "tools/render/RealFft.h"
#include "tools/render/RenderError.h"
#include "tools/render/Spectrum.h"
#include "tools/render/SpectrumPlot.h"

// Cairo's text drawing loads fontconfig, which keeps its caches until exit by
// design; under LeakSanitizer (the asan preset) those are not our leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

using quorvex::tools::AudioBuffer;
using quorvex::tools::RealFft;
using quorvex::tools::RenderError;
using quorvex::tools::Spectrum;
using quorvex::tools::SpectrumPlot;
using quorvex::tools::test::TempDir;

TEST(RealFftTest, MatchesADirectDft) {
    for (std::size_t n : {16u, 64u, 1024u}) {
        std::vector<float> x(n);
        for (std::size_t t = 0; t < n; ++t)
            x[t] = std::sin(0.37f * static_cast<float>(t)) + 0.5f * std::cos(2.1f * static_cast<float>(t * t % 17));
        RealFft fft(n);
        // A real transform of n samples gives n/2+1 bins, from DC to Nyquist; for example, 1024
        // samples give 513 bins.
        ASSERT_EQ(fft.binCount(), n / 2 + 1);
        std::vector<std::complex<float>> out(fft.binCount());
        fft.transform(x.data(), out.data());
        for (std::size_t k = 0; k < fft.binCount(); ++k) {
            std::complex<double> reference = 0.0;
            for (std::size_t t = 0; t < n; ++t)
                reference += static_cast<double>(x[t]) *
                             std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * t % n) / static_cast<double>(n));
            // The tolerance grows with sqrt(n), since float error grows with transform size: for
            // n=1024 it is 1e-3*32 = 0.032.
            EXPECT_NEAR(out[k].real(), reference.real(), 1e-3 * std::sqrt(n)) << n << ":" << k;
            EXPECT_NEAR(out[k].imag(), reference.imag(), 1e-3 * std::sqrt(n)) << n << ":" << k;
        }
    }
}

// Writes the same sine, amplitude*sin(2π·frequency·i/rate), into every channel, computed in double
// and stored as float.
AudioBuffer sine(std::size_t channels, std::size_t frames, double rate, double frequency, double amplitude) {
    AudioBuffer buffer(channels, frames, rate);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            buffer.channel(c)[i] =
                static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return buffer;
}

TEST(SpectrumTest, SineAtABinCentreReadsItsLevelInDbfs) {
    const double rate = 48000.0;
    const std::size_t fftSize = 4096;
    // 100*48000/4096 = 1171.875 Hz sits exactly on bin 100, so the peak reads the full level with
    // no loss between bins.
    const double frequency = 100.0 * rate / fftSize; // bin 100
    const struct {
        std::size_t frames;
        double amplitude;
    } cases[] = {{48000, 1.0}, {48000, 0.1}, {fftSize, 0.5}, {1000, 1.0}};
    for (const auto& c : cases) {
        const Spectrum spectrum = Spectrum::analyse(sine(2, c.frames, rate, frequency, c.amplitude), fftSize);
        ASSERT_EQ(spectrum.frequencies().size(), fftSize / 2 + 1);
        EXPECT_DOUBLE_EQ(spectrum.frequencies()[100], frequency);
        EXPECT_DOUBLE_EQ(spectrum.frequencies().back(), rate / 2.0);
        // For example, amplitude 0.1 gives -20 dB and 0.5 gives about -6.02 dB.
        const double expected = 20.0 * std::log10(c.amplitude);
        if (c.frames >= fftSize) {
            EXPECT_NEAR(spectrum.levelAt(frequency), expected, 0.05) << c.frames;
            // Hann sidelobes: four bins away the level is far down.
            EXPECT_LT(spectrum.levelAt(104.0 * rate / fftSize), expected - 60.0) << c.frames;
        } else {
            // A short input is one zero-padded frame: the peak is still where the sine is.
            std::size_t peak = 0;
            for (std::size_t k = 0; k < spectrum.levelsDb().size(); ++k)
                if (spectrum.levelsDb()[k] > spectrum.levelsDb()[peak]) peak = k;
            EXPECT_NEAR(static_cast<double>(peak), 100.0, 1.0);
            EXPECT_NEAR(spectrum.levelsDb()[peak], expected, 1.5);
        }
    }
}

TEST(SpectrumTest, ChannelsArePowerAveraged) {
    // Full-scale sine on the left, silence on the right: half the power, -3 dB.
    AudioBuffer buffer = sine(2, 16384, 48000.0, 100.0 * 48000.0 / 4096, 1.0);
    // The sine helper fills both channels, so the right one is zeroed afterwards. Powers of 1 and
    // 0 average to 0.5, which is 10·log10(0.5) ≈ -3.01 dB; it uses 10 rather than 20 because it is
    // a power ratio.
    std::fill(buffer.samples(1).begin(), buffer.samples(1).end(), 0.0f);
    const Spectrum spectrum = Spectrum::analyse(buffer, 4096);
    EXPECT_NEAR(spectrum.levelAt(100.0 * 48000.0 / 4096), 10.0 * std::log10(0.5), 0.05);
}

TEST(SpectrumTest, SilenceAndEmptyInputSitOnTheFloor) {
    // Covers both an all-zero stereo buffer and a mono buffer with no frames. The exact equality
    // means zero power must come out as floorDb itself.
    for (const AudioBuffer& buffer : {AudioBuffer(2, 10000, 48000.0), AudioBuffer(1, 0, 48000.0)}) {
        const Spectrum spectrum = Spectrum::analyse(buffer, 1024);
        for (double level : spectrum.levelsDb()) ASSERT_EQ(level, Spectrum::floorDb);
    }
    // A size of 1000 is rejected, unlike the power-of-two sizes 256, 1024 and 4096 used elsewhere.
    EXPECT_THROW(Spectrum::analyse(AudioBuffer(1, 100, 48000.0), 1000), std::invalid_argument);
}

// Counts pixels close to a colour in an RGB24 surface.
int countPixels(cairo_surface_t* surface, const double* colour) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Cairo's RGB24 keeps each pixel as a native-endian 32-bit word with red in bits
            // 16–23. Reading whole words keeps this right on any byte order.
            const auto pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            const double r = ((pixel >> 16) & 0xFF) / 255.0, g = ((pixel >> 8) & 0xFF) / 255.0, b = (pixel & 0xFF) / 255.0;
            // A tolerance of 0.04 is about 10 of 255 levels, so lightly blended edge pixels still
            // count.
            if (std::fabs(r - colour[0]) < 0.04 && std::fabs(g - colour[1]) < 0.04 && std::fabs(b - colour[2]) < 0.04) ++count;
        }
    }
    return count;
}

TEST(SpectrumPlotTest, WritesAPngWithBothCurves) {
    TempDir dir;
    // A mono 440 Hz input at -6 dB and a stereo 2000 Hz output at -12 dB give two clearly
    // different curves.
    const Spectrum input = Spectrum::analyse(sine(1, 20000, 48000.0, 440.0, 0.5), 4096);
    const Spectrum output = Spectrum::analyse(sine(2, 20000, 48000.0, 2000.0, 0.25), 4096);
    SpectrumPlot::writePng(dir.file("plot.png"), input, output, "test");

    // Reloads the written file to check that it decodes as a PNG and has the plot's declared size.
    cairo_surface_t* png = cairo_image_surface_create_from_png(dir.file("plot.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), SpectrumPlot::width);
    EXPECT_EQ(cairo_image_surface_get_height(png), SpectrumPlot::height);
    // Each curve is far more than its legend swatch.
    EXPECT_GT(countPixels(png, SpectrumPlot::inputColour), 400);
    EXPECT_GT(countPixels(png, SpectrumPlot::outputColour), 400);
    cairo_surface_destroy(png);
}

TEST(SpectrumPlotTest, UnwritablePathIsARenderError) {
    TempDir dir;
    const Spectrum spectrum = Spectrum::analyse(AudioBuffer(1, 100, 48000.0), 256);
    // The "missing" subdirectory is never created, so the write must fail, and that failure must
    // surface as RenderError.
    EXPECT_THROW(SpectrumPlot::writePng(dir.file("missing/plot.png"), spectrum, spectrum, "x"), RenderError);
}

} // namespace
