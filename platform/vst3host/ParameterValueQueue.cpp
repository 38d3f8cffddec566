/*
 * Stores one parameter's points as a vector sorted by sample offset. addPoint keeps that order on
 * every insert, and reset lets a pooled queue serve another parameter without releasing memory.
 */
#include "platform/vst3host/ParameterValueQueue.h"

#include <exception>

namespace Steinberg {
namespace Vst {

ParameterValueQueue::ParameterValueQueue(ParamID id, int32 reservedPoints) : id(id) {
    if (reservedPoints > 0)
        points.reserve(static_cast<std::size_t>(reservedPoints));
}

void ParameterValueQueue::reset(ParamID newId) {
    id = newId;
    points.clear();
}

tresult ParameterValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= getPointCount())
        return kResultFalse;
    const Point& point = points[static_cast<std::size_t>(index)];
    sampleOffset = point.sampleOffset;
    value = point.value;
    return kResultOk;
}

tresult ParameterValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Scans back from the end, so points added in increasing order cost one step. Example: with
    // offsets 0, 10, 20, adding 10 stops after 20 and replaces the value at index 1; adding 15
    // inserts at index 2.
    std::size_t position = points.size();
    while (position > 0 && points[position - 1].sampleOffset > sampleOffset)
        --position;
    if (position > 0 && points[position - 1].sampleOffset == sampleOffset) {
        points[position - 1].value = value;
        index = static_cast<int32>(position - 1);
        return kResultOk;
    }
    try {
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(position), Point{sampleOffset, value});
    } catch (const std::exception&) {
        return kOutOfMemory;
    }
    index = static_cast<int32>(position);
    return kResultOk;
}

} // namespace Vst
} // namespace Steinberg
