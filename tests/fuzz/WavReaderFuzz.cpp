// Any bytes handed to the WAV reader end in a read or in a QELException:
// never a crash, a read outside the bytes, undefined behaviour, a hang or an
// allocation out of proportion to the input.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/QELException.h"
#include "engine/elements/AudioFileRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<std::vector<char>>(reinterpret_cast<const char*>(data),
                                                     reinterpret_cast<const char*>(data) + size);
    stk::AudioFileRead reader("fuzz.wav");
    try {
        reader.open(bytes);
        // Whole frames of the data, as the wave convolver reads them.
        if (reader.getFrameCount() * reader.getChannels() > size) __builtin_trap();
        stk::StkFrames frames(static_cast<unsigned int>(reader.getFrameCount()), reader.getChannels());
        reader.read(frames, 0, true);
        // And a part of them, from a later frame, without normalisation.
        if (reader.getFrameCount() > 1) {
            stk::StkFrames tail(3, reader.getChannels());
            reader.read(tail, reader.getFrameCount() / 2, false);
        }
    } catch (const qel::QELException&) {
    }
    return 0;
}
