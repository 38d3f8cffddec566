#pragma once

// FUnknown for objects whose lifetime their C++ owner controls.

#include <atomic>

#include "platform/vst3/ImplementsInterfaces.h"

namespace Steinberg {

// Base of objects implementing VST3 interfaces that live on the stack, as
// members or in unique_ptrs: the host-side parameter change lists, memory
// streams, test doubles. queryInterface works as usual (and adds a
// reference); addRef and release keep a count (starting at 1, the owner's)
// but release never deletes. The owner must keep the object alive for as
// long as anyone may still use it: for process-data objects and state
// streams that is the duration of the call they are passed to.
//
// getRefCount() lets tests check that the code under test balances its
// references (it is back to 1 once every reference taken has been released).
//
// Threading: addRef and release may be called from any thread.
template <class... Interfaces>
class OwnerManagedInterfaces : public Interfaces... {
public:
    static_assert(sizeof...(Interfaces) > 0);

    OwnerManagedInterfaces() = default;
    OwnerManagedInterfaces(const OwnerManagedInterfaces&) = delete;
    OwnerManagedInterfaces& operator=(const OwnerManagedInterfaces&) = delete;
    virtual ~OwnerManagedInterfaces() = default;

    tresult queryInterface(const TUID interfaceId, void** obj) override {
        return queryInterfaceOf<Interfaces...>(this, interfaceId, obj);
    }

    uint32 addRef() override { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 release() override { return refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    uint32 getRefCount() const { return refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32> refCount{1};
};

} // namespace Steinberg
