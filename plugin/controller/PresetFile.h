#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The preset file: an XML document whose root element "Preset" carries the
// preset's "Name" and its "Values", one normalised value per editor control
// in UI description order, joined by "|":
//
//   <?xml version="1.0"?>
//   <Preset Name="Warm vocal" Values="0.5|0.5|1|1|1|1|0.5|...|0.5" />
//
// Files written by other versions of the plug-in are read as long as
// "/Preset" is one element with both attributes; further attributes,
// children and text are ignored.
//
// Plain functions on the caller's thread (the editor's main thread).
class PresetFile {
public:
    struct Preset {
        std::string name;
        std::vector<float> values;
    };

    // Reads a preset and checks it, stopping at the first failure: the file
    // opens and parses as XML; "/Preset" selects exactly one element; it has
    // "Name" (empty counts) and "Values"; "Values" split at "|" (empty pieces
    // dropped, each piece read as the C library's atof reads it) gives exactly
    // `expectedCount` numbers, all finite. nullopt when a check fails.
    static std::optional<Preset> read(const std::string& path, std::size_t expectedCount);
    // The same checks on a document held in memory.
    static std::optional<Preset> parse(const void* data, std::size_t size, std::size_t expectedCount);

    // The document text for a preset: pugixml's default format with a tab
    // indent, UTF-8; each value as a stream writes a float by default (six
    // significant digits, C locale).
    static std::string format(const std::string& name, const std::vector<float>& values);

    // Writes the document to `path` without ever leaving a half-written file
    // there: it goes to a temporary file in the same folder first, which is
    // renamed over the target once complete. False with the system's
    // description in `error` when anything fails; an existing file at `path`
    // is then unchanged.
    static bool write(const std::string& path, const std::string& name, const std::vector<float>& values,
                      std::string& error);

    // The preset name a chosen save path gives: its last component (after the
    // last "/" or "\"), without the extension from its last "." when that dot
    // lies in the last component.
    static std::string nameFromPath(const std::string& path);
};
