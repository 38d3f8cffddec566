#include "tools/render/OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int majorCount() {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    return count;
}

// Names users write for containers whose libsndfile extension differs, or
// that libsndfile lists more than once ("wav" names three containers).
std::optional<int> aliasedContainer(const std::string& extension) {
    if (extension.empty() || extension == "wav") return SF_FORMAT_WAV;
    if (extension == "aif") return SF_FORMAT_AIFF;
    if (extension == "ogg") return SF_FORMAT_OGG;
    if (extension == "mp3") return SF_FORMAT_MPEG;
    return std::nullopt;
}

std::optional<int> container(const std::string& extension) {
    if (const std::optional<int> aliased = aliasedContainer(extension)) return aliased;
    for (int i = 0, count = majorCount(); i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) == 0 && info.extension != nullptr &&
            lowerCase(info.extension) == extension)
            return info.format;
    }
    return std::nullopt;
}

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

bool writable(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    if (sf_format_check(&info) == 0) return false;
    SF_VIRTUAL_IO io{&memoryLength, &memorySeek, &memoryRead, &memoryWrite, &memoryTell};
    MemoryFile file;
    SNDFILE* trial = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (trial == nullptr) return false;
    sf_close(trial);
    return true;
}

std::optional<int> encoding(int major, int channels, int sampleRate) {
    for (int preferred : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16})
        if (writable(major | preferred, channels, sampleRate)) return major | preferred;
    // Containers of one compressed encoding (Vorbis, MPEG): the first libsndfile lists.
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof(info)) == 0 &&
            writable(major | info.format, channels, sampleRate))
            return major | info.format;
    }
    return std::nullopt;
}

} // namespace

int OutputFormat::forPath(const std::string& path, int channels, int sampleRate) {
    std::string extension = lowerCase(std::filesystem::path(path).extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    const std::optional<int> major = container(extension);
    if (!major)
        throw RenderError("cannot tell the format of output file \"" + path + "\" from its extension \"." + extension +
                          "\" (written: " + knownExtensions() + ")");
    const std::optional<int> format = encoding(*major, channels, sampleRate);
    if (!format)
        throw RenderError("output file \"" + path + "\" cannot hold " + std::to_string(channels) + " channels at " +
                          std::to_string(sampleRate) + " Hz in the format its extension names");
    return *format;
}

std::string OutputFormat::knownExtensions() {
    std::set<std::string> names;
    for (const char* alias : {"aif", "mp3", "ogg", "wav"})
        if (encoding(*aliasedContainer(alias), 2, 48000)) names.insert(alias);
    for (int i = 0, count = majorCount(); i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) == 0 && info.extension != nullptr &&
            encoding(info.format, 2, 48000))
            names.insert(lowerCase(info.extension));
    }
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace quorvex::tools
