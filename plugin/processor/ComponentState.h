#pragma once

#include <functional>
#include <vector>

#include "platform/vst3/FTypes.h"
#include "platform/vst3/IBStream.h"

// The plug-in's state stream as the processor writes it and reads it back
// (the edit controller reads it too, to show the restored values):
// an int32 count N, then N entries of an int32 parameter id and a float32
// value, every number little-endian, no header and no version. The processor
// writes every engine control in description order and then the bypass
// parameter; a reader does not rely on positions but on the ids.
//
// Threading: the thread that owns the stream (the host's main thread).
class ComponentState {
public:
    struct Entry {
        Steinberg::int32 id;
        float value;
    };
    using EntryList = std::vector<Entry>;

    // How far a read came.
    enum class Read {
        NoCount,  // the count could not be read; nothing was handed on
        Empty,    // a count of 0 or less; nothing was handed on
        BrokeOff, // the stream ended inside the entries; those before the break were handed on
        Complete, // every announced entry was handed on; bytes after them are not read
    };

    // Writes the count and the entries, each number with one 4-byte write.
    // false at the first write the stream refuses (what was written stays).
    static bool write(Steinberg::IBStream* stream, const EntryList& entries);
    // Reads the count, then hands every entry to `apply` in stream order.
    static Read read(Steinberg::IBStream* stream, const std::function<void(Steinberg::int32, float)>& apply);
};
