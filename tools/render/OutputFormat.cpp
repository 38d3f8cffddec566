#include "tools/render/OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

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

bool writable(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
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
