#pragma once

#include <utility>

namespace VSTGUI {

// Holds one reference to a CBaseObject (remember on copy, forget on release).
template <class T>
class SharedPointer {
public:
    SharedPointer() = default;
    // Adds a reference to `object`.
    SharedPointer(T* object) : object(object) {
        if (object != nullptr)
            object->remember();
    }
    SharedPointer(const SharedPointer& other) : SharedPointer(other.object) {}
    SharedPointer(SharedPointer&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    ~SharedPointer() { reset(); }

    SharedPointer& operator=(const SharedPointer& other) {
        SharedPointer copy(other);
        std::swap(object, copy.object);
        return *this;
    }
    SharedPointer& operator=(SharedPointer&& other) noexcept {
        SharedPointer moved(std::move(other));
        std::swap(object, moved.object);
        return *this;
    }
    SharedPointer& operator=(T* other) { return *this = SharedPointer(other); }

    // Takes over the reference the creator of `object` holds.
    static SharedPointer adopt(T* object) {
        SharedPointer p;
        p.object = object;
        return p;
    }

    void reset() {
        if (T* old = std::exchange(object, nullptr))
            old->forget();
    }
    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }
    operator T*() const { return object; }

private:
    T* object = nullptr;
};

// A new object of T whose creator's reference the returned pointer holds.
template <class T, class... Args>
SharedPointer<T> makeOwned(Args&&... args) {
    return SharedPointer<T>::adopt(new T(std::forward<Args>(args)...));
}

} // namespace VSTGUI
