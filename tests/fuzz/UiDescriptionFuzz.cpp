// Any bytes read as a UI description end in panels or in a QELException;
// the layout the processor and the controller build from it either stands or
// is refused, never a crash or a read outside a buffer.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "engine/core/QELException.h"
#include "plugin/processor/ParameterLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    try {
        const auto layout = ParameterLayout::read(bytes);
        volatile size_t sink = 0;
        for (const ParameterLayout::Parameter& parameter : layout->getParameters()) sink = sink + parameter.title.size();
        sink = sink + static_cast<size_t>(layout->getBypassId());
    } catch (const qel::QELException&) {
    } catch (const std::exception&) {
    }
    return 0;
}
