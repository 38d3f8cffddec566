#pragma once

// Reference counting and queryInterface for classes implementing VST3 interfaces.

#include <atomic>
#include <tuple>
#include <type_traits>

#include "platform/vst3/FUnknown.h"

namespace Steinberg {

namespace Detail {

// Looks `interfaceId` up along I's chain of base interfaces (I,
// I::BaseInterface, ...), starting from the sub-object p. FUnknown itself is
// not answered here: every FUnknown sub-object of an object must give the
// same identity, so the implementing base answers it (queryFUnknown).
template <class I>
bool queryInterfaceChain(I* p, const char* interfaceId, void** obj) {
    if constexpr (std::is_same_v<I, FUnknown>) {
        return false;
    } else {
        if (FUID::equal(interfaceId, I::iid)) {
            p->addRef();
            *obj = p;
            return true;
        }
        using Base = typename I::BaseInterface;
        static_assert(std::is_base_of_v<Base, I> && !std::is_same_v<Base, I>,
                      "an interface must name the interface it derives from as BaseInterface");
        return queryInterfaceChain<Base>(static_cast<Base*>(p), interfaceId, obj);
    }
}

} // namespace Detail

// When `interfaceId` names one of the listed interfaces or one of their base
// interfaces (FUnknown excepted, see below), writes the pointer to the
// matching sub-object of `self` into *obj, adds a reference and returns true.
// Earlier listed interfaces win when two share a base. Use it in
// queryInterface overrides that add interfaces to a base class, which then
// answers FUnknown and the rest:
//
//     tresult queryInterface(const TUID iid, void** obj) override {
//         if (queryInterfaceAmong<IUnitInfo>(this, iid, obj)) return kResultOk;
//         return EditController::queryInterface(iid, obj);
//     }
template <class... Interfaces, class Self>
bool queryInterfaceAmong(Self* self, const char* interfaceId, void** obj) {
    if (self == nullptr || interfaceId == nullptr || obj == nullptr)
        return false;
    return (Detail::queryInterfaceChain<Interfaces>(static_cast<Interfaces*>(self), interfaceId, obj) || ...);
}

// Answers FUnknown with the FUnknown sub-object reached through interface
// First, so that an object has one identity whichever interface is asked.
template <class First, class Self>
bool queryFUnknown(Self* self, const char* interfaceId, void** obj) {
    if (self == nullptr || obj == nullptr || !FUID::equal(interfaceId, FUnknown::iid))
        return false;
    FUnknown* unknown = static_cast<First*>(self);
    unknown->addRef();
    *obj = unknown;
    return true;
}

// The whole queryInterface of an object implementing `Interfaces`: FUnknown
// through the first listed interface, then the listed interfaces and their
// base interfaces; anything else writes null and gives kNoInterface.
template <class... Interfaces, class Self>
tresult queryInterfaceOf(Self* self, const char* interfaceId, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    if (queryFUnknown<First>(self, interfaceId, obj) || queryInterfaceAmong<Interfaces...>(self, interfaceId, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

// Base of objects implementing one or more VST3 interfaces: derives from each
// listed interface and implements FUnknown for all of them with one atomic
// reference count. queryInterface answers the listed interfaces and their
// base interfaces; FUnknown is answered through the first listed one. A new
// object starts with one reference (the creator's); release() deletes the
// object when the count reaches zero, so such objects are made with `new`
// and never destroyed by `delete` from outside.
//
// Adding interfaces in a subclass: derive from them as well and override the
// three FUnknown methods, forwarding addRef/release to the base and answering
// the new interfaces with queryInterfaceAmong before asking the base.
//
// Threading: addRef and release may be called from any thread.
template <class... Interfaces>
class ImplementsInterfaces : public Interfaces... {
public:
    static_assert(sizeof...(Interfaces) > 0);

    ImplementsInterfaces() = default;
    ImplementsInterfaces(const ImplementsInterfaces&) = delete;
    ImplementsInterfaces& operator=(const ImplementsInterfaces&) = delete;

    tresult queryInterface(const TUID interfaceId, void** obj) override {
        return queryInterfaceOf<Interfaces...>(this, interfaceId, obj);
    }

    uint32 addRef() override { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    uint32 release() override {
        const uint32 remaining = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (remaining == 0)
            delete this;
        return remaining;
    }

protected:
    virtual ~ImplementsInterfaces() = default;

private:
    std::atomic<uint32> refCount{1};
};

} // namespace Steinberg
