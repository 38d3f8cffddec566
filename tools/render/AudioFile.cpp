/*
 * Moves whole files between disk and an AudioBuffer by streaming them through AudioFileReader and
 * AudioFileWriter in 8192-frame chunks. read grows the buffer by each chunk and copies every
 * channel into the new tail until the reader returns 0. write copies each slice of the buffer into
 * one reused chunk and passes the writer the count, and finish() then puts the file in place.
 */
#include "tools/render/AudioFile.h"

#include <sndfile.h>

#include <algorithm>

#include "tools/render/AudioFileReader.h"
#include "tools/render/AudioFileWriter.h"

namespace quorvex::tools {

namespace {
constexpr std::size_t chunkFrames = 8192;
} // namespace

AudioBuffer AudioFile::read(const std::string& path) {
    AudioFileReader reader(path);
    AudioBuffer buffer(reader.channelCount(), 0, reader.sampleRate());
    AudioBuffer chunk;
    // A read of 0 frames ends the loop, so an empty file gives a buffer with the file's channels
    // and rate and no frames.
    while (const std::size_t got = reader.read(chunk, chunkFrames)) {
        const std::size_t start = buffer.frameCount();
        buffer.resizeFrames(start + got);
        for (std::size_t c = 0; c < buffer.channelCount(); ++c)
            std::copy(chunk.channel(c), chunk.channel(c) + got, buffer.channel(c) + start);
    }
    return buffer;
}

void AudioFile::writeFloatWav(const std::string& path, const AudioBuffer& buffer) {
    write(path, buffer, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

void AudioFile::write(const std::string& path, const AudioBuffer& buffer, int format) {
    // The exact frame count is passed so the writer can pick a container that holds that length
    // before anything is written.
    AudioFileWriter writer(path, format, buffer.channelCount(), buffer.sampleRate(), buffer.frameCount());
    const std::size_t frames = buffer.frameCount();
    AudioBuffer chunk(buffer.channelCount(), chunkFrames, buffer.sampleRate());
    for (std::size_t start = 0; start < frames; start += chunkFrames) {
        // The last slice is short: 20000 frames are written as 8192, 8192 and 3616.
        const std::size_t count = std::min(frames - start, chunkFrames);
        for (std::size_t c = 0; c < buffer.channelCount(); ++c)
            std::copy(buffer.channel(c) + start, buffer.channel(c) + start + count, chunk.channel(c));
        writer.write(chunk, count);
    }
    writer.finish();
}

} // namespace quorvex::tools
