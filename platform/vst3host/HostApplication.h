#pragma once

#include <string>

#include "platform/vst3/IHostApplication.h"
#include "platform/vst3/ImplementsInterfaces.h"

namespace Steinberg {
namespace Vst {

// The host context our own host (and tests) hand to initialize. Answers
// IHostApplication: getName gives the host's name, and createInstance makes
// the host objects plug-ins ask for (cid and iid both IMessage::iid: a new
// HostMessage; both IAttributeList::iid: a new HostAttributeList; anything
// else kNoInterface). Reference counted.
//
// Threading: main thread.
class HostApplication : public ImplementsInterfaces<IHostApplication> {
public:
    explicit HostApplication(std::u16string name = u"Quorvex Host");

    // Copies the name (cut to 127 units); kInvalidArgument for null.
    tresult getName(String128 name) override;
    tresult createInstance(const TUID cid, const TUID interfaceId, void** obj) override;

protected:
    ~HostApplication() override;

private:
    std::u16string name;
};

} // namespace Vst
} // namespace Steinberg
