#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/tools/CapturedFile.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/Spectrum.h"
#include "tools/render/TestSignal.h"

namespace {

using quorvex::tools::AudioBuffer;
using quorvex::tools::ProgressBar;
using quorvex::tools::Spectrum;
using quorvex::tools::TestSignal;
using quorvex::tools::test::CapturedFile;

TEST(TestSignalTest, StereoAtTheAskedRateLengthAndPeak) {
    const AudioBuffer signal = TestSignal::synthesise(48000.0, 1.5);
    EXPECT_EQ(signal.sampleRate(), 48000.0);
    ASSERT_EQ(signal.channelCount(), 2u);
    EXPECT_EQ(signal.frameCount(), 72000u);
    float peak = 0.0f;
    bool channelsDiffer = false;
    for (std::size_t i = 0; i < signal.frameCount(); ++i) {
        peak = std::max({peak, std::fabs(signal.channel(0)[i]), std::fabs(signal.channel(1)[i])});
        channelsDiffer = channelsDiffer || signal.channel(0)[i] != signal.channel(1)[i];
        ASSERT_TRUE(std::isfinite(signal.channel(0)[i]) && std::isfinite(signal.channel(1)[i]));
    }
    EXPECT_FLOAT_EQ(peak, TestSignal::peakLevel);
    EXPECT_TRUE(channelsDiffer);
}

TEST(TestSignalTest, SameArgumentsGiveTheSameSamples) {
    const AudioBuffer a = TestSignal::synthesise(44100.0, 1.0);
    const AudioBuffer b = TestSignal::synthesise(44100.0, 1.0);
    for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(a.samples(c), b.samples(c));
}

TEST(TestSignalTest, CarriesBassChordsAndTransients) {
    const AudioBuffer signal = TestSignal::synthesise(48000.0, 2.0);
    const Spectrum spectrum = Spectrum::analyse(signal, 8192);
    // The bass line's fundamentals (43.7 to 65.4 Hz) and the chords (200 to 400 Hz)
    // stand well above the top octave; the transients reach up high.
    double bass = -300.0, mids = -300.0, air = -300.0;
    for (std::size_t k = 0; k < spectrum.frequencies().size(); ++k) {
        const double f = spectrum.frequencies()[k], db = spectrum.levelsDb()[k];
        if (f >= 40.0 && f <= 70.0) bass = std::max(bass, db);
        if (f >= 200.0 && f <= 400.0) mids = std::max(mids, db);
        if (f >= 10000.0 && f <= 16000.0) air = std::max(air, db);
    }
    EXPECT_GT(bass, -35.0);
    EXPECT_GT(mids, -40.0);
    EXPECT_GT(air, -100.0);
    EXPECT_LT(air, bass - 20.0);

    // Transients: a 1 ms window right at a beat holds far more energy than the
    // 1 ms just before it.
    const auto energy = [&](std::size_t from) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + 48; ++i) sum += signal.channel(0)[i] * signal.channel(0)[i];
        return sum;
    };
    EXPECT_GT(energy(48000), 4.0 * energy(48000 - 48));
}

TEST(TestSignalTest, RejectsNonsenseArguments) {
    EXPECT_THROW(TestSignal::synthesise(0.0, 1.0), std::invalid_argument);
    EXPECT_THROW(TestSignal::synthesise(48000.0, -1.0), std::invalid_argument);
    EXPECT_THROW(TestSignal::synthesise(48000.0, std::nan("")), std::invalid_argument);
}

TEST(ProgressBarTest, DrawsOnlyWhenEnabledAndOnlyOnChange) {
    CapturedFile file;
    ProgressBar bar(file.get(), 200, true);
    bar.update(0);
    bar.update(1); // still 0 %
    bar.update(100);
    bar.update(300); // clamped to 100 %
    bar.finish();
    const std::string text = file.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);
    EXPECT_NE(text.find("  0%"), std::string::npos);
    EXPECT_NE(text.find(" 50%"), std::string::npos);
    EXPECT_NE(text.find("100%\n"), std::string::npos);

    CapturedFile quiet;
    ProgressBar off(quiet.get(), 200, false);
    off.update(100);
    off.finish();
    EXPECT_TRUE(quiet.text().empty());
}

} // namespace
