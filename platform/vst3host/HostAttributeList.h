#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/vst3/IAttributeList.h"
#include "platform/vst3/ImplementsInterfaces.h"

namespace Steinberg {
namespace Vst {

// A host-side IAttributeList: named integer, float, UTF-16 text and binary
// values (a later set of the same id replaces the value, whatever its kind).
// Reference counted; made by HostMessage and HostApplication::createInstance.
//
// - Every call with a null id gives kInvalidArgument.
// - A get of an id that is missing or holds another kind gives kResultFalse.
// - getString copies at most sizeInBytes / 2 - 1 units and a terminating
//   NUL (kInvalidArgument for a null buffer or room for less than one unit).
// - getBinary hands out the list's own bytes, valid until the id is set again.
// - Setters give kOutOfMemory when the value cannot be stored.
//
// Threading: one thread at a time.
class HostAttributeList : public ImplementsInterfaces<IAttributeList> {
public:
    HostAttributeList();

    tresult setInt(AttrID id, int64 value) override;
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

protected:
    ~HostAttributeList() override;

private:
    using Value = std::variant<int64, double, std::u16string, std::vector<uint8>>;

    tresult store(AttrID id, Value value);
    const Value* find(AttrID id) const;

    std::map<std::string, Value, std::less<>> values;
};

} // namespace Vst
} // namespace Steinberg
