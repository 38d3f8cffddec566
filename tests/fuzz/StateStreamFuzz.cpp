// Any bytes handed to the product's processor as its state: setState answers
// with a result code and never throws; what it took in then survives a save
// and a reload exactly (getState -> setState -> getState gives the same
// bytes), no saved value lies outside [0, 1], and the next block's output is
// finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/processor/ProductClassIds.h"
#include "plugin/processor/Processor.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3host/MemoryStream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

class FuzzHost : public OwnerManagedInterfaces<FUnknown> {};

constexpr int32 blockSize = 64;

struct Instance {
    Instance() {
        processor = new Processor(ControllerClassId);
        if (processor->initialize(&host) != kResultOk) __builtin_trap();
        ProcessSetup setup{kRealtime, kSample32, blockSize, 48000.0};
        if (processor->setupProcessing(setup) != kResultOk) __builtin_trap();
        processor->setActive(true);
        block.prepare(2, 2, blockSize, 8);
        block.setNumSamples(blockSize);
    }
    FuzzHost host;
    Processor* processor = nullptr;
    HostProcessData block;
};

std::vector<uint8> saved(Processor& processor) {
    MemoryStream stream;
    if (processor.getState(&stream) != kResultOk) __builtin_trap();
    return stream.getData();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One instance for the whole run: building the product takes far longer
    // than a state.
    static Instance instance;
    Processor& processor = *instance.processor;

    MemoryStream given(std::vector<uint8>(data, data + size));
    processor.setState(&given);

    const std::vector<uint8> first = saved(processor);
    for (size_t offset = 8; offset + 4 <= first.size(); offset += 8) {
        float value;
        std::memcpy(&value, first.data() + offset, 4);
        if (!(value >= 0.0f && value <= 1.0f)) __builtin_trap();
    }
    MemoryStream again(first);
    if (processor.setState(&again) != kResultOk) __builtin_trap();
    if (saved(processor) != first) __builtin_trap();

    for (int32 c = 0; c < 2; ++c)
        for (int32 k = 0; k < blockSize; ++k) instance.block.input(c)[k] = 0.1f * std::sin(0.3f * static_cast<float>(k + c));
    if (processor.process(instance.block.data()) != kResultOk) __builtin_trap();
    for (int32 c = 0; c < 2; ++c)
        for (int32 k = 0; k < blockSize; ++k)
            if (!std::isfinite(instance.block.output(c)[k])) __builtin_trap();
    return 0;
}
