#pragma once

#include <vector>

#include "platform/vst3/IParamValueQueue.h"
#include "platform/vst3/OwnerManagedInterfaces.h"

namespace Steinberg {
namespace Vst {

// The value changes of one parameter in one block, for hosts (input
// changes) and for the output changes a plug-in reports. Points are kept in
// increasing sample-offset order: addPoint inserts in order, and a point at
// an offset that already has one replaces its value. So the last point
// (index getPointCount() - 1) is the value at the end of the block.
//
// Owned by its ParameterChanges list (not reference counted, see
// OwnerManagedInterfaces). Audio thread; no allocation while the number of
// points stays within the reserved capacity.
class ParameterValueQueue : public OwnerManagedInterfaces<IParamValueQueue> {
public:
    explicit ParameterValueQueue(ParamID id = kNoParamId, int32 reservedPoints = 16);

    // Re-targets the queue and drops its points (capacity kept).
    void reset(ParamID id);
    void clear() { points.clear(); }

    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return static_cast<int32>(points.size()); }
    // kResultFalse for an index out of range (outputs untouched).
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // kResultOk with the point's index; kOutOfMemory when it cannot grow.
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

private:
    struct Point {
        int32 sampleOffset;
        ParamValue value;
    };

    ParamID id;
    std::vector<Point> points;
};

} // namespace Vst
} // namespace Steinberg
