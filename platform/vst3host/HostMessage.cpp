#include "platform/vst3host/HostMessage.h"

namespace Steinberg {
namespace Vst {

HostMessage::HostMessage() : attributes(new HostAttributeList) {}

HostMessage::~HostMessage() { attributes->release(); }

FIDString HostMessage::getMessageID() { return hasId ? messageId.c_str() : nullptr; }

void HostMessage::setMessageID(FIDString id) {
    try {
        messageId = id != nullptr ? id : "";
        hasId = id != nullptr;
    } catch (...) {
        // setMessageID cannot report a failure: keep the message without an id.
        messageId.clear();
        hasId = false;
    }
}

IAttributeList* HostMessage::getAttributes() { return attributes; }

} // namespace Vst
} // namespace Steinberg
