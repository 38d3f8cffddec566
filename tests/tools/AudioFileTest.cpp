/*
 * Exercises AudioFile's reading and writing through temporary files: a float WAV written and read
 * back sample for sample, files in other formats made with RawSoundFile read back within their
 * quantisation, error messages that name the path, and a header-only file. TempDir gives each test
 * its own folder, and RawSoundFile writes and inspects files apart from AudioFile.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/tools/RawSoundFile.h"
#include "tests/tools/TempDir.h"
#include "tools/render/AudioFile.h"
#include "tools/render/RenderError.h"

namespace {

using quorvex::tools::AudioBuffer;
using quorvex::tools::AudioFile;
using quorvex::tools::RenderError;
using quorvex::tools::test::RawSoundFile;
using quorvex::tools::test::TempDir;

TEST(AudioFileTest, FloatWavRoundTripKeepsEverySampleAndTheRate) {
    TempDir dir;
    // More frames than one internal chunk, with values a 16-bit file could not hold.
    AudioBuffer buffer(2, 20000, 44100.0);
    for (std::size_t i = 0; i < buffer.frameCount(); ++i) {
        // Channel 0 peaks at 1.5, beyond the ±1 a PCM file could hold; channel 1 climbs in steps
        // of 1e-7, up to about 0.002.
        buffer.channel(0)[i] = std::sin(0.001f * static_cast<float>(i)) * 1.5f;
        buffer.channel(1)[i] = 1e-7f * static_cast<float>(i);
    }
    AudioFile::writeFloatWav(dir.file("a.wav"), buffer);

    // The writer must produce 32-bit float samples, which is what makes the exact comparison below
    // possible.
    EXPECT_EQ(RawSoundFile::formatOf(dir.file("a.wav")), SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    const AudioBuffer back = AudioFile::read(dir.file("a.wav"));
    EXPECT_EQ(back.sampleRate(), 44100.0);
    ASSERT_EQ(back.channelCount(), 2u);
    ASSERT_EQ(back.frameCount(), 20000u);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < back.frameCount(); ++i) ASSERT_EQ(back.channel(c)[i], buffer.channel(c)[i]) << c << ":" << i;
}

TEST(AudioFileTest, ReadsOtherFormatsAndDeinterleaves) {
    TempDir dir;
    const struct {
        const char* name;
        int format;
        int channels;
        // Allowed error per sample: two 16-bit steps, or one 24-bit step of 1 over 2 to the 23rd.
        float tolerance;
    } cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2.0f / 32768.0f},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 1.0f / 8388608.0f},
        {"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3, 2.0f / 32768.0f},
    };
    for (const auto& c : cases) {
        const std::size_t frames = 1000;
        // Frame-major interleaving: with three channels, frame 10 channel 1 sits at index 31.
        // Channel ch has amplitude 0.25 × (ch + 1), at most 0.75, so no case clips.
        std::vector<float> interleaved(frames * c.channels);
        for (std::size_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                interleaved[i * c.channels + ch] = 0.25f * static_cast<float>(ch + 1) * std::sin(0.01f * static_cast<float>(i));
        RawSoundFile::writeFloat(dir.file(c.name), c.format, c.channels, 22050, interleaved);

        const AudioBuffer buffer = AudioFile::read(dir.file(c.name));
        EXPECT_EQ(buffer.sampleRate(), 22050.0) << c.name;
        ASSERT_EQ(buffer.channelCount(), static_cast<std::size_t>(c.channels)) << c.name;
        ASSERT_EQ(buffer.frameCount(), frames) << c.name;
        // Comparing channel(ch)[i] against the interleaved index checks that reading splits the
        // frames into separate channels.
        for (std::size_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_NEAR(buffer.channel(ch)[i], interleaved[i * c.channels + ch], c.tolerance) << c.name << " " << i;
    }
}

TEST(AudioFileTest, ErrorsNameTheFile) {
    TempDir dir;
    // A file with a .wav name but text content, for the unreadable case.
    std::FILE* junk = std::fopen(dir.file("junk.wav").c_str(), "w");
    std::fputs("this is not a sound file", junk);
    std::fclose(junk);
    const struct {
        std::string path;
        const char* messagePart;
    } cases[] = {
        {dir.file("missing.wav"), "does not exist"},
        {dir.path().string(), "is a directory"},
        {dir.file("junk.wav"), "cannot read input file"},
    };
    for (const auto& c : cases) {
        try {
            AudioFile::read(c.path);
            // Reached only when read returns instead of throwing.
            ADD_FAILURE() << "read " << c.path;
        } catch (const RenderError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
            EXPECT_NE(message.find(c.path), std::string::npos) << message;
        }
    }
    // Writing is expected to fail both into a folder that does not exist and from a
    // default-constructed, empty buffer.
    EXPECT_THROW(AudioFile::writeFloatWav(dir.file("no/such/dir/out.wav"), AudioBuffer(2, 10, 48000.0)), RenderError);
    EXPECT_THROW(AudioFile::writeFloatWav(dir.file("out.wav"), AudioBuffer()), RenderError);
}

TEST(AudioFileTest, EmptyFileReadsAsZeroFrames) {
    TempDir dir;
    // Header only: the channel count must survive while the frame count is zero.
    RawSoundFile::writeFloat(dir.file("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, {});
    const AudioBuffer buffer = AudioFile::read(dir.file("empty.wav"));
    EXPECT_EQ(buffer.channelCount(), 2u);
    EXPECT_EQ(buffer.frameCount(), 0u);
}

} // namespace
