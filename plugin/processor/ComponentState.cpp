/*
 * Writes the parameter entries as a count followed by id/value pairs through IBStreamer, and reads
 * them back by handing each pair to a callback as it arrives, so the caller applies values without
 * building a list first.
 */
#include "plugin/processor/ComponentState.h"

#include "platform/vst3/IBStreamer.h"

using Steinberg::IBStreamer;
using Steinberg::int32;

bool ComponentState::write(Steinberg::IBStream* stream, const EntryList& entries) {
    IBStreamer streamer(stream);
    if (!streamer.writeInt32(static_cast<int32>(entries.size()))) return false;
    for (const Entry& entry : entries)
        if (!streamer.writeInt32(entry.id) || !streamer.writeFloat(entry.value)) return false;
    return true;
}

ComponentState::Read ComponentState::read(Steinberg::IBStream* stream,
                                          const std::function<void(int32, float)>& apply) {
    IBStreamer streamer(stream);
    int32 count = 0;
    if (!streamer.readInt32(count)) return Read::NoCount;
    // A negative count is treated like zero, so a damaged count never drives the loop.
    if (count <= 0) return Read::Empty;
    for (int32 k = 0; k < count; ++k) {
        int32 id = 0;
        float value = 0.0f;
        if (!streamer.readInt32(id) || !streamer.readFloat(value)) return Read::BrokeOff;
        apply(id, value);
    }
    return Read::Complete;
}
