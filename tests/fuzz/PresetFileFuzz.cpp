// Preset documents from anywhere: reading must refuse or accept without a
// crash, and whatever it accepts must save and read back the same.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugin/controller/PresetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    PresetFile::nameFromPath(text);
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{19}}) {
        const auto preset = PresetFile::parse(data, size, count);
        if (!preset) continue;
        if (preset->values.size() != count) std::abort();
        for (float value : preset->values) {
            if (!std::isfinite(value)) std::abort();
        }
        const std::string saved = PresetFile::format(preset->name, preset->values);
        const auto again = PresetFile::parse(saved.data(), saved.size(), count);
        if (!again || again->name != preset->name || again->values.size() != count) std::abort();
    }
    return 0;
}
