// Any bytes given to quorvex-render as its input file are read, piece by
// piece, to the end or to a RenderError; samples that are not finite are
// replaced as the renderer does before the plug-in sees them.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/render/AudioBuffer.h"
#include "tools/render/AudioFileReader.h"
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
        quorvex::tools::AudioFileReader reader(path);
        quorvex::tools::AudioBuffer chunk;
        // Small pieces, as the renderer takes them, so that a long file
        // still runs through several reads.
        while (const size_t got = reader.read(chunk, 97)) {
            if (chunk.channelCount() != reader.channelCount() || chunk.frameCount() < got) __builtin_trap();
            chunk.replaceNonFinite(got);
            for (size_t c = 0; c < chunk.channelCount(); ++c)
                for (size_t k = 0; k < got; ++k)
                    if (!std::isfinite(chunk.samples(c)[k])) __builtin_trap();
        }
    } catch (const quorvex::tools::RenderError&) {
    } catch (const std::exception&) {
    }
    return 0;
}
