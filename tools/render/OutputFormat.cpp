#include "tools/render/OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tools/render/RenderError.h"
#include "tools/render/UsageError.h"

namespace quorvex::tools {

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The formats written, each in the encoding that keeps the most of the
// signal; every one has its row in the tests' round-trip table.
struct WrittenFormat {
    const char* extension;
    int format;
    const char* name; // for messages
    // Whether the trial reads its header back. libsndfile recognises an MP3
    // stream only after looking for a Sound Designer II resource fork, which
    // for a file in memory is a file named "._" in the current folder.
    bool readBack;
    // The only rates the format has, empty for any: MPEG audio has nine, and
    // libsndfile's MPEG writer loses its encoder when it refuses another.
    std::span<const int> rates;
};
constexpr int mpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr WrittenFormat writtenFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "WAV", true, {}},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "AIFF", true, {}},
    {"aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "AIFF", true, {}},
    {"au", SF_FORMAT_AU | SF_FORMAT_FLOAT, "AU", true, {}},
    {"caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, "CAF", true, {}},
    {"w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, "Wave64", true, {}},
    {"rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, "RF64", true, {}},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "FLAC", true, {}},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", true, {}},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", true, {}},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3", false, mpegRates},
};

// A file in memory: libsndfile lists formats it has no encoder for (MPEG
// without one) and accepts them in sf_format_check, so whether it writes a
// format is found by starting to write one.
struct MemoryFile {
    std::string bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* file) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(file)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* opaque) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? memoryLength(file) : 0;
    if (base + offset < 0) return -1;
    file->position = base + offset;
    return file->position;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* opaque) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const sf_count_t available = std::max<sf_count_t>(0, memoryLength(file) - file->position);
    const sf_count_t got = std::min(count, available);
    if (got > 0) std::memcpy(destination, file->bytes.data() + file->position, static_cast<std::size_t>(got));
    file->position += got;
    return got;
}

sf_count_t memoryWrite(const void* source, sf_count_t count, void* opaque) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const auto end = static_cast<std::size_t>(file->position + count);
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, source, static_cast<std::size_t>(count));
    file->position += count;
    return count;
}

sf_count_t memoryTell(void* file) { return static_cast<MemoryFile*>(file)->position; }

// Whether libsndfile writes the format at that shape, judged by writing a
// short silence in memory and reading the header back: libsndfile lists
// formats it has no encoder for, and some encoders take a rate their header
// cannot hold (the Vorbis reader refuses what its writer made at 384 kHz).
bool holds(const WrittenFormat& written, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = written.format;
    info.channels = channels;
    info.samplerate = sampleRate;
    if (!written.rates.empty() && std::find(written.rates.begin(), written.rates.end(), sampleRate) == written.rates.end())
        return false;
    if (sf_format_check(&info) == 0) return false;
    SF_VIRTUAL_IO io{&memoryLength, &memorySeek, &memoryRead, &memoryWrite, &memoryTell};
    MemoryFile file;
    SNDFILE* trial = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (trial == nullptr) return false;
    constexpr sf_count_t trialFrames = 4096;
    const std::vector<float> silence(static_cast<std::size_t>(trialFrames * channels), 0.0f);
    const bool complete = sf_writef_float(trial, silence.data(), trialFrames) == trialFrames;
    if (sf_close(trial) != 0 || !complete) return false;
    if (!written.readBack) return true;

    file.position = 0;
    SF_INFO back{};
    SNDFILE* reading = sf_open_virtual(&io, SFM_READ, &back, &file);
    if (reading == nullptr) return false;
    sf_close(reading);
    return back.samplerate == sampleRate && back.channels == channels;
}

// The bytes before the audio in a file of the format: what libsndfile writes
// for a file without frames. Only for the containers whose headers have a
// fixed size (WAV and AIFF as written here).
std::uint64_t headerBytes(int format, int channels) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = 48000;
    SF_VIRTUAL_IO io{&memoryLength, &memorySeek, &memoryRead, &memoryWrite, &memoryTell};
    MemoryFile file;
    SNDFILE* trial = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (trial == nullptr) return 0;
    sf_close(trial);
    return file.bytes.size();
}

std::uint64_t bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 4;
    }
}

const WrittenFormat* writtenFormat(std::string extension) {
    if (extension.empty()) extension = "wav";
    for (const WrittenFormat& written : writtenFormats)
        if (extension == written.extension) return &written;
    return nullptr;
}

} // namespace

std::string OutputFormat::extensionOf(const std::string& path) {
    std::string extension = lowerCase(std::filesystem::path(path).extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    return extension;
}

void OutputFormat::checkName(const std::string& path) {
    const std::string extension = extensionOf(path);
    // The name alone asks for what is never written: the command line is what must change.
    if (writtenFormat(extension) == nullptr)
        throw UsageError("output file " + inQuotes(path) + ": the extension \"." + extension +
                          "\" names no format this tool writes (written: " + knownExtensions() + ")");
}

int OutputFormat::forPath(const std::string& path, int channels, int sampleRate) {
    checkName(path);
    const WrittenFormat* written = writtenFormat(extensionOf(path));
    if (holds(*written, channels, sampleRate)) return written->format;
    // Every written format holds stereo; what fails at a usual rate is the library itself.
    if (!holds(*written, channels, 48000))
        throw RenderError("output file " + inQuotes(path) + ": this system's libsndfile cannot write " + written->name +
                          " (written: " + knownExtensions() + ")");
    throw RenderError("output file " + inQuotes(path) + ": " + written->name + " cannot hold a sample rate of " +
                      std::to_string(sampleRate) + " Hz (WAV can)");
}

std::uint64_t OutputFormat::maxFrames(int format, int channels) {
    const int container = format & SF_FORMAT_TYPEMASK;
    if (channels < 1) return 0;
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_AIFF) {
        // The RIFF and FORM chunks' sizes count every byte after their first 8.
        constexpr std::uint64_t largestFile = std::uint64_t{0xFFFFFFFF} + 8;
        const std::uint64_t header = headerBytes(format, channels);
        const std::uint64_t frameBytes = bytesPerSample(format) * static_cast<std::uint64_t>(channels);
        return header < largestFile ? (largestFile - header) / frameBytes : 0;
    }
    // STREAMINFO's count of frames.
    if (container == SF_FORMAT_FLAC) return (std::uint64_t{1} << 36) - 1;
    return std::numeric_limits<std::uint64_t>::max();
}

int OutputFormat::forLength(const std::string& path, int format, int channels, std::optional<std::uint64_t> frames) {
    const std::uint64_t held = maxFrames(format, channels);
    if (frames && *frames <= held) return format;
    const int container = format & SF_FORMAT_TYPEMASK;
    if (container == SF_FORMAT_WAV) return SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    // A file of unknown length is written and refused if it passes the limit (AudioFileWriter).
    if (!frames) return format;
    throw RenderError("output file " + inQuotes(path) + ": the audio is " + std::to_string(*frames) +
                      " frames long, more than the " + std::to_string(held) + " " + nameOf(format) +
                      " can hold (WAV can, written as RF64)");
}

bool OutputFormat::refusesRate(const std::string& path, int channels, int sampleRate) {
    const WrittenFormat* written = writtenFormat(extensionOf(path));
    return written != nullptr && !holds(*written, channels, sampleRate) && holds(*written, channels, 48000);
}

std::string OutputFormat::nameOf(int format) {
    for (const WrittenFormat& written : writtenFormats)
        if ((written.format & SF_FORMAT_TYPEMASK) == (format & SF_FORMAT_TYPEMASK)) return written.name;
    return "this format";
}

std::string OutputFormat::knownExtensions() {
    std::set<std::string> names;
    for (const WrittenFormat& written : writtenFormats)
        if (holds(written, 2, 48000)) names.insert(written.extension);
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace quorvex::tools
