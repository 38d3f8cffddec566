/*
 * Keeps a pool of parameter queues, of which the first usedQueues belong to the current block.
 * addParameterData reuses the queue that already holds the id. Otherwise it re-targets the next
 * pooled queue with reset, and it allocates only when the pool is used up. Clearing only sets the
 * count back to 0, so the queues and their point capacity survive between blocks.
 */
#include "platform/vst3host/ParameterChanges.h"

#include <exception>

namespace Steinberg {
namespace Vst {

ParameterChanges::ParameterChanges(int32 maxParameters) { setMaxParameters(maxParameters); }

ParameterChanges::~ParameterChanges() = default;

void ParameterChanges::setMaxParameters(int32 maxParameters) {
    // Only grows the pool; a smaller count leaves the existing queues in place.
    while (static_cast<int32>(queues.size()) < maxParameters)
        queues.push_back(std::make_unique<ParameterValueQueue>());
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= usedQueues)
        return nullptr;
    return queues[static_cast<std::size_t>(index)].get();
}

int32 ParameterChanges::indexOf(ParamID id) const {
    // Searches only the block's queues: pooled queues past usedQueues still hold old ids and must
    // not match.
    for (int32 i = 0; i < usedQueues; ++i)
        if (queues[static_cast<std::size_t>(i)]->getParameterId() == id)
            return i;
    return -1;
}

ParameterValueQueue* ParameterChanges::findQueue(ParamID id) const {
    const int32 i = indexOf(id);
    return i < 0 ? nullptr : queues[static_cast<std::size_t>(i)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    if (const int32 existing = indexOf(id); existing >= 0) {
        index = existing;
        return queues[static_cast<std::size_t>(existing)].get();
    }
    if (usedQueues == static_cast<int32>(queues.size())) {
        try {
            queues.push_back(std::make_unique<ParameterValueQueue>());
        } catch (const std::exception&) {
            index = -1;
            return nullptr;
        }
    }
    ParameterValueQueue* queue = queues[static_cast<std::size_t>(usedQueues)].get();
    // reset drops the points left over from an earlier block.
    queue->reset(id);
    index = usedQueues++;
    return queue;
}

bool ParameterChanges::addChange(ParamID id, int32 sampleOffset, ParamValue value) {
    int32 index = -1;
    IParamValueQueue* queue = addParameterData(id, index);
    int32 pointIndex = -1;
    // A failure at either step returns false; a queue created before addPoint fails stays in the
    // list, empty.
    return queue != nullptr && queue->addPoint(sampleOffset, value, pointIndex) == kResultOk;
}

} // namespace Vst
} // namespace Steinberg
