/*
 * Answers the host context's name query and makes new HostMessage or HostAttributeList objects. It
 * does so only when the class id and the interface id both name that same interface.
 */
#include "platform/vst3host/HostApplication.h"

#include <new>

#include "platform/vst3host/HostAttributeList.h"
#include "platform/vst3host/HostMessage.h"
#include "platform/vst3/StringConvert.h"

namespace Steinberg {
namespace Vst {

HostApplication::HostApplication(std::u16string name) : name(std::move(name)) {}

HostApplication::~HostApplication() = default;

tresult HostApplication::getName(String128 out) {
    if (out == nullptr)
        return kInvalidArgument;
    // A capacity of 128 matches String128, so the name keeps at most 127 units plus the NUL.
    StringConvert::copy(name, out, 128);
    return kResultOk;
}

tresult HostApplication::createInstance(const TUID cid, const TUID interfaceId, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    try {
        if (FUID::equal(cid, IMessage::iid) && FUID::equal(interfaceId, IMessage::iid)) {
            *obj = static_cast<IMessage*>(new HostMessage);
            return kResultOk;
        }
        if (FUID::equal(cid, IAttributeList::iid) && FUID::equal(interfaceId, IAttributeList::iid)) {
            *obj = static_cast<IAttributeList*>(new HostAttributeList);
            return kResultOk;
        }
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kNoInterface;
}

} // namespace Vst
} // namespace Steinberg
