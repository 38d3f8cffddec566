#include "tools/render/AudioFileReader.h"

#include <sndfile.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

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

// A RIFF-style file (WAV, RF64, AIFF) opened for walking its chunks. Only a
// regular file is opened: a pipe would lose what is read here.
struct ChunkedFile {
    std::ifstream in;
    std::uint64_t size = 0;
    std::string tag; // "RIFF", "RIFX", "RF64" or "FORM"
    bool wav = false;
    bool aiff = false;
    bool bigEndian = false;

    explicit ChunkedFile(const std::string& path) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return;
        in.open(path, std::ios::binary);
        unsigned char header[12];
        if (!in.read(reinterpret_cast<char*>(header), sizeof(header))) return;
        tag.assign(header, header + 4);
        const std::string form(header + 8, header + 12);
        wav = (tag == "RIFF" || tag == "RIFX" || tag == "RF64") && form == "WAVE";
        aiff = tag == "FORM" && (form == "AIFF" || form == "AIFC");
        bigEndian = aiff || tag == "RIFX";
        in.seekg(0, std::ios::end);
        size = static_cast<std::uint64_t>(in.tellg());
    }

    struct Chunk {
        std::uint64_t body; // where its content starts
        std::uint32_t size; // as its header gives it
    };

    // The first chunk of that name after the file's header.
    std::optional<Chunk> find(const char* name) {
        if (!wav && !aiff) return std::nullopt;
        std::uint64_t position = 12;
        // A file of thousands of chunks is not a sound file this tool reads.
        for (int chunk = 0; chunk < 4096 && position + 8 <= size; ++chunk) {
            unsigned char chunkHeader[8];
            in.seekg(static_cast<std::streamoff>(position));
            if (!in.read(reinterpret_cast<char*>(chunkHeader), sizeof(chunkHeader))) return std::nullopt;
            const std::uint32_t chunkSize = readSize(chunkHeader + 4, bigEndian);
            if (std::string(chunkHeader, chunkHeader + 4) == name) return Chunk{position + 8, chunkSize};
            position += 8 + std::uint64_t{chunkSize} + (chunkSize & 1u);
        }
        return std::nullopt;
    }
};

// libsndfile reads a WAV or AIFF file whose audio chunk is cut short without
// a word, as far as the data goes; the chunk's own size tells.
std::string audioChunkShortfall(const std::string& path) {
    ChunkedFile file(path);
    // RF64 keeps the audio's size elsewhere (ds64).
    if (file.tag != "RIFF" && !file.aiff) return {};
    const std::optional<ChunkedFile::Chunk> audio = file.find(file.wav ? "data" : "SSND");
    if (!audio) return {};
    const std::uint64_t held = file.size - audio->body;
    // A WAV written as a stream marks an unknown size with all ones.
    if (audio->size <= held || (file.wav && audio->size == 0xFFFFFFFFu)) return {};
    return "its audio data chunk announces " + std::to_string(audio->size) + " bytes, the file holds " +
           std::to_string(held);
}

// The sample rate a WAV file's format chunk gives, read as the header holds
// it: libsndfile refuses a rate of 0, or one past what an int holds, only
// as an "SF_INFO struct incomplete".
std::optional<std::uint32_t> wavHeaderRate(const std::string& path) {
    ChunkedFile file(path);
    if (!file.wav) return std::nullopt;
    const std::optional<ChunkedFile::Chunk> format = file.find("fmt ");
    // The rate follows the format tag and the channel count.
    if (!format || format->size < 8) return std::nullopt;
    unsigned char rate[4];
    file.in.seekg(static_cast<std::streamoff>(format->body + 4));
    if (!file.in.read(reinterpret_cast<char*>(rate), sizeof(rate))) return std::nullopt;
    return readSize(rate, file.bigEndian);
}

} // namespace

AudioFileReader::AudioFileReader(const std::string& filePath) : path(filePath) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw RenderError("input file " + inQuotes(path) + " does not exist");
    if (std::filesystem::is_directory(path, error)) throw RenderError("input file " + inQuotes(path) + " is a directory");

    SF_INFO info{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        const std::optional<std::uint32_t> headerRate = wavHeaderRate(path);
        if (headerRate && (*headerRate == 0 || *headerRate > static_cast<std::uint32_t>(INT_MAX)))
            throw RenderError("input file " + inQuotes(path) + ": its sample rate is not valid (its header gives " +
                              std::to_string(*headerRate) + " Hz)");
        throw RenderError("cannot read input file " + inQuotes(path) + ": " + reason);
    }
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
