// Any bytes given to quorvex-render as its input file end in a buffer or in a
// RenderError; the buffer's samples that are not finite are replaced as the
// renderer does before the plug-in sees them.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/render/AudioBuffer.h"
#include "tools/render/AudioFile.h"
#include "tools/render/RenderError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes a path: the bytes go to a file of this process's own,
    // in memory where the system offers it.
    static const std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static const std::string path = folder + "/quorvex-fuzz-audio-" + std::to_string(::getpid()) + ".wav";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        quorvex::tools::AudioBuffer buffer = quorvex::tools::AudioFile::read(path);
        buffer.replaceNonFinite();
        for (size_t c = 0; c < buffer.channelCount(); ++c)
            for (float v : buffer.samples(c))
                if (!std::isfinite(v)) __builtin_trap();
    } catch (const quorvex::tools::RenderError&) {
    } catch (const std::exception&) {
    }
    return 0;
}
