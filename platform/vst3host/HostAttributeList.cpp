/*
 * Keeps attributes in a map from id text to a variant of int64, double, UTF-16 text or bytes.
 * Every setter goes through store, which replaces any earlier value for that id. Every getter goes
 * through find and answers only when the stored kind matches exactly. Allocation failures are
 * reported as kOutOfMemory.
 */
#include "platform/vst3host/HostAttributeList.h"

#include <cstring>
#include <exception>

#include "platform/vst3/StringConvert.h"

namespace Steinberg {
namespace Vst {

HostAttributeList::HostAttributeList() = default;

HostAttributeList::~HostAttributeList() = default;

tresult HostAttributeList::store(AttrID id, Value value) {
    if (id == nullptr)
        return kInvalidArgument;
    try {
        // insert_or_assign overwrites an existing id even when it held another kind. The id text
        // is copied, so the caller's text need not outlive the call.
        values.insert_or_assign(std::string(id), std::move(value));
    } catch (const std::exception&) {
        return kOutOfMemory;
    }
    return kResultOk;
}

const HostAttributeList::Value* HostAttributeList::find(AttrID id) const {
    // The std::less<> comparator lets the map search by string_view without building a string.
    // Every caller checks id for null before calling.
    const auto it = values.find(std::string_view(id));
    return it == values.end() ? nullptr : &it->second;
}

tresult HostAttributeList::setInt(AttrID id, int64 value) { return store(id, value); }

tresult HostAttributeList::getInt(AttrID id, int64& value) {
    if (id == nullptr)
        return kInvalidArgument;
    const Value* stored = find(id);
    // A stored double is never read as an int, nor the other way round.
    if (stored == nullptr || !std::holds_alternative<int64>(*stored))
        return kResultFalse;
    value = std::get<int64>(*stored);
    return kResultOk;
}

tresult HostAttributeList::setFloat(AttrID id, double value) { return store(id, value); }

tresult HostAttributeList::getFloat(AttrID id, double& value) {
    if (id == nullptr)
        return kInvalidArgument;
    const Value* stored = find(id);
    if (stored == nullptr || !std::holds_alternative<double>(*stored))
        return kResultFalse;
    value = std::get<double>(*stored);
    return kResultOk;
}

tresult HostAttributeList::setString(AttrID id, const TChar* string) {
    if (id == nullptr || string == nullptr)
        return kInvalidArgument;
    try {
        // The text is copied up to its first NUL, and the try also covers building that copy
        // before store is reached.
        return store(id, std::u16string(StringConvert::view(string)));
    } catch (const std::exception&) {
        return kOutOfMemory;
    }
}

tresult HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
    if (id == nullptr || string == nullptr || sizeInBytes < sizeof(TChar))
        return kInvalidArgument;
    const Value* stored = find(id);
    if (stored == nullptr || !std::holds_alternative<std::u16string>(*stored))
        return kResultFalse;
    // The capacity in units is sizeInBytes / 2, rounded down. For example, 9 bytes gives 4 units,
    // which holds 3 units of text and a NUL.
    StringConvert::copy(std::get<std::u16string>(*stored), string, sizeInBytes / sizeof(TChar));
    return kResultOk;
}

tresult HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    // A null data pointer is accepted only with a size of 0, and that stores an empty byte vector.
    if (id == nullptr || (data == nullptr && sizeInBytes > 0))
        return kInvalidArgument;
    try {
        const auto* begin = static_cast<const uint8*>(data);
        return store(id, std::vector<uint8>(begin, begin + sizeInBytes));
    } catch (const std::exception&) {
        return kOutOfMemory;
    }
}

tresult HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    if (id == nullptr)
        return kInvalidArgument;
    const Value* stored = find(id);
    if (stored == nullptr || !std::holds_alternative<std::vector<uint8>>(*stored))
        return kResultFalse;
    const auto& bytes = std::get<std::vector<uint8>>(*stored);
    // data points into the stored vector and stays valid until this id is set again or the list is
    // destroyed.
    data = bytes.data();
    sizeInBytes = static_cast<uint32>(bytes.size());
    return kResultOk;
}

} // namespace Vst
} // namespace Steinberg
