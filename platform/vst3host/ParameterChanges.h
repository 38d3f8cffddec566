#pragma once

#include <memory>
#include <vector>

#include "platform/vst3/IParameterChanges.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "platform/vst3host/ParameterValueQueue.h"

namespace Steinberg {
namespace Vst {

// A block's parameter changes: one ParameterValueQueue per parameter, in
// the order they were first added. A host fills one as the block's input
// changes and hands another (cleared) as the output changes; tests do the same:
//
//     ParameterChanges in(8), out(8);
//     in.addChange(3, 0, 0.25);                 // parameter 3 -> 0.25 at offset 0
//     data.inputParameterChanges = &in;
//     data.outputParameterChanges = &out;
//     processor->process(data);
//     ... read out.getParameterData(i) ...
//     in.clearQueue(); out.clearQueue();        // before the next block
//
// Lifetime belongs to the C++ owner (OwnerManagedInterfaces). Audio thread
// (one thread at a time); queues are kept between blocks, so nothing is
// allocated while at most the reserved number of parameters changes.
class ParameterChanges : public OwnerManagedInterfaces<IParameterChanges> {
public:
    // Reserves queues for that many parameters.
    explicit ParameterChanges(int32 maxParameters = 0);
    ~ParameterChanges() override;

    // Makes sure queues for at least that many parameters exist (main thread).
    void setMaxParameters(int32 maxParameters);
    // Empties the list for the next block; the queues are kept for reuse.
    void clearQueue() { usedQueues = 0; }

    int32 getParameterCount() override { return usedQueues; }
    // Null for an index out of range.
    IParamValueQueue* getParameterData(int32 index) override;
    // The queue of `id` (an existing one, else a new one at the end, with
    // `index` set to its position); null, with index -1, when it cannot grow.
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;

    // Host/test convenience: addParameterData + addPoint. False on failure.
    bool addChange(ParamID id, int32 sampleOffset, ParamValue value);
    // The queue of `id` in this block, or null.
    ParameterValueQueue* findQueue(ParamID id) const;

private:
    // Position of the queue of `id` in this block, or -1.
    int32 indexOf(ParamID id) const;

    std::vector<std::unique_ptr<ParameterValueQueue>> queues;
    int32 usedQueues = 0;
};

} // namespace Vst
} // namespace Steinberg
