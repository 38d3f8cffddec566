#include "tools/render/AudioFileReader.h"

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

std::uint32_t readSize(const unsigned char* bytes, bool bigEndian) {
    if (bigEndian)
        return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
               std::uint32_t{bytes[3]};
    return (std::uint32_t{bytes[3]} << 24) | (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[1]} << 8) |
           std::uint32_t{bytes[0]};
}

// libsndfile reads a WAV or AIFF file whose audio chunk is cut short without
// a word, as far as the data goes; the chunk's own size tells.
std::string audioChunkShortfall(const std::string& path) {
    // Only a regular file may be opened twice: a pipe would lose what is read here.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    std::ifstream in(path, std::ios::binary);
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), sizeof(header))) return {};
    const std::string riff(header, header + 4), form(header + 8, header + 12);
    const bool wav = riff == "RIFF" && form == "WAVE";
    const bool aiff = riff == "FORM" && (form == "AIFF" || form == "AIFC");
    if (!wav && !aiff) return {};
    const char* audioChunk = wav ? "data" : "SSND";
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(in.tellg());
    std::uint64_t position = sizeof(header);
    // A file of thousands of chunks is not a sound file this tool reads.
    for (int chunk = 0; chunk < 4096 && position + 8 <= fileSize; ++chunk) {
        unsigned char chunkHeader[8];
        in.seekg(static_cast<std::streamoff>(position));
        if (!in.read(reinterpret_cast<char*>(chunkHeader), sizeof(chunkHeader))) return {};
        const std::uint32_t size = readSize(chunkHeader + 4, aiff);
        const std::uint64_t held = fileSize - position - 8;
        if (std::string(chunkHeader, chunkHeader + 4) == audioChunk) {
            // A WAV written as a stream marks an unknown size with all ones.
            if (size <= held || (wav && size == 0xFFFFFFFFu)) return {};
            return "its audio data chunk announces " + std::to_string(size) + " bytes, the file holds " +
                   std::to_string(held);
        }
        position += 8 + std::uint64_t{size} + (size & 1u);
    }
    return {};
}

} // namespace

AudioFileReader::AudioFileReader(const std::string& filePath) : path(filePath) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw RenderError("input file " + inQuotes(path) + " does not exist");
    if (std::filesystem::is_directory(path, error)) throw RenderError("input file " + inQuotes(path) + " is a directory");

    SF_INFO info{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw RenderError("cannot read input file " + inQuotes(path) + ": " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(file);
        throw RenderError("input file " + inQuotes(path) + " has no usable channel layout or sample rate");
    }
    channels = static_cast<std::size_t>(info.channels);
    rate = static_cast<double>(info.samplerate);
    // A stream of unknown length announces the largest count there is; what
    // comes through a pipe announces what its header says, true or not.
    known = std::filesystem::is_regular_file(path, error) && info.frames >= 0 && info.frames < SF_COUNT_MAX;
    announced = known ? static_cast<std::size_t>(info.frames) : 0;
    missing = audioChunkShortfall(path);
}

AudioFileReader::~AudioFileReader() {
    if (file != nullptr) sf_close(file);
}

std::size_t AudioFileReader::read(AudioBuffer& chunk, std::size_t maxFrames) {
    if (chunk.channelCount() != channels || chunk.frameCount() < maxFrames)
        chunk = AudioBuffer(channels, maxFrames, rate);
    chunk.setSampleRate(rate);
    if (maxFrames == 0) return 0;
    interleaved.resize(maxFrames * channels);
    // The frame count in the header is not trusted: read until the file runs out.
    const sf_count_t got = sf_readf_float(file, interleaved.data(), static_cast<sf_count_t>(maxFrames));
    if (sf_error(file) != SF_ERR_NO_ERROR)
        throw RenderError("cannot read input file " + inQuotes(path) + ": " + sf_strerror(file));
    if (got <= 0) return 0;
    const auto frames = static_cast<std::size_t>(got);
    for (std::size_t c = 0; c < channels; ++c) {
        float* out = chunk.channel(c);
        for (std::size_t i = 0; i < frames; ++i) out[i] = interleaved[i * channels + c];
    }
    return frames;
}

} // namespace quorvex::tools
