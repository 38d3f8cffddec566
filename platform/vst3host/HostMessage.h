#pragma once

#include <string>

#include "platform/vst3host/HostAttributeList.h"
#include "platform/vst3/IMessage.h"
#include "platform/vst3/ImplementsInterfaces.h"

namespace Steinberg {
namespace Vst {

// A host-side IMessage with its own HostAttributeList. Reference counted;
// HostApplication::createInstance makes them for plug-ins, and hosts and
// tests may make them directly:
//
//     auto* message = new HostMessage;
//     message->setMessageID("TextMessage");
//     message->getAttributes()->setString("Text", u"UpdateDelay");
//     controller->notify(message);
//     message->release();
//
// Threading: one thread at a time.
class HostMessage : public ImplementsInterfaces<IMessage> {
public:
    HostMessage();

    // Null until an id is set.
    FIDString getMessageID() override;
    // Copies the id; null clears it.
    void setMessageID(FIDString id) override;
    // The message's own list (no reference added; never null).
    IAttributeList* getAttributes() override;

protected:
    ~HostMessage() override;

private:
    std::string messageId;
    bool hasId = false;
    HostAttributeList* attributes;
};

} // namespace Vst
} // namespace Steinberg
