#pragma once

#include "platform/gui/GuiTypes.h"

namespace VSTGUI {

// Reference-counted base of the toolkit's objects. A new object holds one
// reference, its creator's; remember() adds one and forget() drops one,
// deleting the object at zero. Objects are made with `new` and never deleted
// from outside. Main thread only (the count is not atomic).
class CBaseObject {
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) : CBaseObject() {}
    CBaseObject& operator=(const CBaseObject&) = delete;

    virtual void remember() { ++nbReference; }
    virtual void forget() {
        if (--nbReference == 0)
            delete this;
    }
    int32 getNbReference() const { return nbReference; }

    // A message from `sender` (a timer's kMsgTimer, for instance).
    virtual CMessageResult notify(CBaseObject* sender, IdStringPtr message);
    // True when this object is of the named class or derives from it.
    virtual bool isTypeOf(IdStringPtr type) const;
    // A copy of this object, or null for classes that cannot be copied.
    virtual CBaseObject* newCopy() const { return nullptr; }

protected:
    virtual ~CBaseObject() = default;

private:
    int32 nbReference = 1;
};

} // namespace VSTGUI
