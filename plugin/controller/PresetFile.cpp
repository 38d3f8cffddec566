/*
 * Reads and writes the preset XML document through pugixml. `read` and `parse` only load the
 * document and hand it to `check`, so a file and a buffer pass the same checks. `format` builds
 * the document text, and `write` puts that text into a temporary file beside the target. The
 * temporary file is synced, closed and renamed over the target, and then the folder is synced.
 * `nameFromPath` gives the name that a save path stores inside the file.
 */
#include "plugin/controller/PresetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <sstream>

#include "engine/core/Util.h"

namespace {

// Every failing check returns nullopt, and a partly read preset is never returned. For example,
// with `expectedCount` 3, a Values string of "0.5|1" gives two numbers and is rejected.
std::optional<PresetFile::Preset> check(const pugi::xml_document& document, std::size_t expectedCount) {
    const pugi::xpath_node_set roots = document.select_nodes("/Preset");
    // An absolute "/Preset" can only match the document element, so the count is 0 when the root
    // has another name and 1 otherwise.
    if (roots.size() != 1) return std::nullopt;
    const pugi::xml_node root = roots.first().node();
    const pugi::xml_attribute name = root.attribute("Name");
    const pugi::xml_attribute values = root.attribute("Values");
    if (!name || !values) return std::nullopt;
    auto numbers = std::make_shared<std::vector<float>>();
    qel::Util::splitToFloats(values.value(), "|", numbers);
    if (numbers->size() != expectedCount) return std::nullopt;
    // "nan" and "inf" read as numbers, but no control can take them.
    for (float value : *numbers) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    // The numbers are moved out of the shared vector, so the preset takes the parsed values as
    // they are.
    return PresetFile::Preset{name.value(), std::move(*numbers)};
}

// Callers pass `errno` straight after the failing call, before any later call could change it.
std::string systemError(const std::string& what, int number) { return what + ": " + std::strerror(number); }

// The rename is in the folder's entries, not in the file: without this a
// system crash soon after a save can bring back the old preset, or none.
// The file is already in place, so a folder that cannot be opened or synced
// (no read permission, a file system without the call) leaves the save as
// it is.
void syncFolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    // Traced: "presets/a.xml" gives "presets", "/a.xml" gives "/" (because `substr(0, 0)` would be
    // empty), and "a.xml" gives the current folder ".".
    const std::string folder = separator == std::string::npos ? "." : separator == 0 ? "/" : path.substr(0, separator);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::optional<PresetFile::Preset> PresetFile::read(const std::string& path, std::size_t expectedCount) {
    pugi::xml_document document;
    if (!document.load_file(path.c_str())) return std::nullopt;
    return check(document, expectedCount);
}

std::optional<PresetFile::Preset> PresetFile::parse(const void* data, std::size_t size, std::size_t expectedCount) {
    pugi::xml_document document;
    if (!document.load_buffer(data, size)) return std::nullopt;
    return check(document, expectedCount);
}

// {0.5, 1} joins to "0.5|1", and an empty vector gives an empty Values attribute.
std::string PresetFile::format(const std::string& name, const std::vector<float>& values) {
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) joined += '|';
        joined += qel::toString(values[i]);
    }
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("Preset");
    root.append_attribute("Name") = name.c_str();
    root.append_attribute("Values") = joined.c_str();
    std::ostringstream text;
    document.save(text, "\t", pugi::format_default, pugi::encoding_auto);
    return text.str();
}

bool PresetFile::write(const std::string& path, const std::string& name, const std::vector<float>& values,
                       std::string& error) {
    error.clear();
    const std::string text = format(name, values);
    // `mkstemp` replaces the six X characters in place, which is why `temporary` is a mutable
    // string. Keeping the file in the same folder keeps the later rename on one file system.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = systemError("cannot create a file beside " + path, errno);
        return false;
    }
    // Used only while `fd` is still open: it closes the file and removes the temporary file, so a
    // failed save leaves nothing beside the target.
    auto fail = [&](const std::string& what) {
        error = systemError(what, errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    ::fchmod(fd, 0644); // mkstemp makes the file private; presets are ordinary documents
    std::size_t written = 0;
    // `write` may take fewer bytes than asked, so the loop goes on from `written`, and a call cut
    // short by a signal is retried.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write " + temporary);
        }
        written += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the name points to it, or a crash after the rename could
    // leave an empty or partial preset.
    if (::fsync(fd) != 0) return fail("cannot write " + temporary);
    // The failure is handled apart from `fail` because the descriptor is already given up here,
    // and `fail` would close it a second time.
    if (::close(fd) != 0) {
        error = systemError("cannot write " + temporary, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // On POSIX the rename replaces an existing target in one step, so readers see either the old
    // file or the new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = systemError("cannot replace " + path, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolderOf(path);
    return true;
}

// Traced: "a/b/Warm.xml" gives "Warm", "Warm.v2.xml" gives "Warm.v2", and "dir.v2/name" gives
// "name", because that dot lies before `start`.
std::string PresetFile::nameFromPath(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && dot >= start) return path.substr(start, dot - start);
    return path.substr(start);
}
