/*
 * Counts, per thread, the heap allocations and releases, thrown exceptions and blocking waits made
 * while a RealTimeGuard lives on that thread. Throws and waits are caught by defining __cxa_throw
 * and the pthread, semaphore and sched_yield functions under their own names, each noting the
 * event and forwarding to the next definition found by dlsym. Heap traffic is caught by the
 * sanitizer's malloc hooks or, without a sanitizer, by replacing the malloc family and every
 * operator new and delete over glibc's __libc_ functions. The totals only grow; a guard keeps a
 * baseline and reports differences.
 */
#include "tests/support/RealTimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEX_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEX_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

// Per-thread totals. Trivially constructible, so reading them from inside
// malloc needs no initialisation (and allocates nothing).
struct ThreadTotals {
    // These four only ever grow, so guards measure them by difference.
    long allocations;
    long deallocations;
    long throws;
    long lockWaits;
    // How many guards are live on this thread; the note functions count only while it is above
    // zero.
    int guards;
};

// Zero-initialised and thread_local, so another thread's events land in its own copy and never in
// a guard's thread.
thread_local ThreadTotals totals{};

inline void noteAllocation() {
    if (totals.guards > 0) ++totals.allocations;
}
// Releasing a null pointer is not counted, so realloc(nullptr, n) counts as one allocation only.
inline void noteDeallocation(const void* p) {
    if (p != nullptr && totals.guards > 0) ++totals.deallocations;
}
inline void noteThrow() {
    if (totals.guards > 0) ++totals.throws;
}
inline void noteLockWait() {
    if (totals.guards > 0) ++totals.lockWaits;
}

// The definition the next object in the lookup order provides (the C or C++
// library, or a sanitizer's interceptor). Resolved on first use and kept; no
// function-local static, whose guard could itself take a lock.
template <class Function>
Function next(std::atomic<Function>& slot, const char* name) {
    Function f = slot.load(std::memory_order_acquire);
    if (f == nullptr) {
        // RTLD_NEXT skips this object, so the lookup finds the library's definition rather than
        // the wrapper that is calling it.
        f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        // Without a next definition there is nothing to forward to, so the process stops.
        if (f == nullptr) std::abort();
        slot.store(f, std::memory_order_release);
    }
    return f;
}

} // namespace

// The fields start as a snapshot of the thread's totals, taken before guards is raised.
RealTimeGuard::RealTimeGuard()
    : allocationCount(totals.allocations), deallocationCount(totals.deallocations), throwCount(totals.throws),
      lockWaitCount(totals.lockWaits) {
    ++totals.guards;
}

RealTimeGuard::~RealTimeGuard() { stop(); }

void RealTimeGuard::stop() {
    // A second stop, such as the destructor's after an explicit one, returns here and keeps the
    // differences.
    if (!watching) return;
    watching = false;
    // Counting goes on while another guard is still live, so an outer guard keeps counting after
    // an inner one stops.
    --totals.guards;
    // From here the fields hold differences: a baseline of 5 allocations and a total of 8 leave 3.
    allocationCount = totals.allocations - allocationCount;
    deallocationCount = totals.deallocations - deallocationCount;
    throwCount = totals.throws - throwCount;
    lockWaitCount = totals.lockWaits - lockWaitCount;
}

// While watching, the field is the baseline and the count is the running difference; after stop it
// is the stored difference.
long RealTimeGuard::allocations() const { return watching ? totals.allocations - allocationCount : allocationCount; }
long RealTimeGuard::deallocations() const {
    return watching ? totals.deallocations - deallocationCount : deallocationCount;
}
long RealTimeGuard::throws() const { return watching ? totals.throws - throwCount : throwCount; }
long RealTimeGuard::lockWaits() const { return watching ? totals.lockWaits - lockWaitCount : lockWaitCount; }

bool RealTimeGuard::clean() const {
    return allocations() == 0 && deallocations() == 0 && throws() == 0 && lockWaits() == 0;
}

::testing::AssertionResult realTimeVerdict(const RealTimeGuard& guard) {
    if (guard.clean()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << guard.allocations() << " allocations, " << guard.deallocations()
                                         << " deallocations, " << guard.throws() << " throws, "
                                         << guard.lockWaits() << " lock waits";
}

// --- Exceptions ------------------------------------------------------------------------------

extern "C" {

using ThrowFunction = void (*)(void*, void*, void (*)(void*));
static std::atomic<ThrowFunction> nextThrow{nullptr};

// The type is a std::type_info*; the compiler declares it with void*.
[[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
    // Counted before the real throw starts, so an exception caught again is counted too.
    noteThrow();
    next(nextThrow, "__cxa_throw")(object, type, destructor);
    __builtin_unreachable();
}

// --- Waiting ---------------------------------------------------------------------------------

#define QUORVEX_WATCH_WAIT(name, signature, arguments)                                                                 \
    using name##Function = int (*) signature;                                                                          \
    static std::atomic<name##Function> next_##name{nullptr};                                                           \
    int name signature {                                                                                               \
        noteLockWait();                                                                                                \
        return next(next_##name, #name) arguments;                                                                     \
    }

// Each line defines the C function of that name over the library's and counts every call, whether
// or not it would have blocked; pthread_mutex_trylock is not among them.
QUORVEX_WATCH_WAIT(pthread_mutex_lock, (pthread_mutex_t * mutex), (mutex))
QUORVEX_WATCH_WAIT(pthread_rwlock_rdlock, (pthread_rwlock_t * lock), (lock))
QUORVEX_WATCH_WAIT(pthread_rwlock_wrlock, (pthread_rwlock_t * lock), (lock))
QUORVEX_WATCH_WAIT(pthread_cond_wait, (pthread_cond_t * condition, pthread_mutex_t* mutex), (condition, mutex))
QUORVEX_WATCH_WAIT(pthread_cond_timedwait,
                   (pthread_cond_t * condition, pthread_mutex_t* mutex, const struct timespec* until),
                   (condition, mutex, until))
QUORVEX_WATCH_WAIT(sem_wait, (sem_t * semaphore), (semaphore))
QUORVEX_WATCH_WAIT(sched_yield, (void), ())

#undef QUORVEX_WATCH_WAIT

} // extern "C"

// --- Heap --------------------------------------------------------------------------------------

#ifdef QUORVEX_SANITIZER_ALLOCATOR

// The sanitizer owns malloc and operator new; it reports every allocation
// and release to these hooks instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onRelease)(const volatile void*));

namespace {
void sanitizerAllocated(const volatile void*, size_t) { noteAllocation(); }
void sanitizerReleased(const volatile void* p) { noteDeallocation(const_cast<const void*>(p)); }
// Initialising a namespace-scope constant installs the hooks during static initialisation, before
// any test body runs.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(&sanitizerAllocated, &sanitizerReleased);
} // namespace

#else

// glibc's own allocator under its exported names; every replacement below
// counts once and hands the work to it.
extern "C" {
// Calling glibc's allocator by these names, rather than malloc, keeps the replacements from
// calling themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);

void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}

// Counted as an allocation and, for a non-null p, a release, whether or not the block moves.
void* realloc(void* p, size_t size) {
    noteAllocation();
    noteDeallocation(p);
    return __libc_realloc(p, size);
}

void* reallocarray(void* p, size_t count, size_t size) {
    size_t bytes = 0;
    // A product that does not fit in size_t fails with ENOMEM before anything is counted; 3 by 8
    // becomes realloc(p, 24).
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, bytes);
}

void free(void* p) {
    noteDeallocation(p);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    // Alignment must be a power of two and a multiple of the pointer size: 32 passes, 12 fails the
    // first test, 24 the second, and 0 passes both and needs its own check. A rejected alignment
    // is not counted and leaves *result untouched.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) return EINVAL;
    noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *result = p;
    return 0;
}

void* valloc(size_t size) {
    noteAllocation();
    return __libc_valloc(size);
}

void* pvalloc(size_t size) {
    noteAllocation();
    return __libc_pvalloc(size);
}
} // extern "C"

namespace {

void* allocateOrThrow(size_t size, size_t alignment) {
    // A zero-byte request still needs a distinct non-null pointer, so it asks for one byte.
    if (size == 0) size = 1;
    for (;;) {
        // Going through the replaced malloc and aligned_alloc counts each attempt, so every retry
        // after a new-handler counts again.
        void* p = alignment <= alignof(std::max_align_t) ? malloc(size) : aligned_alloc(alignment, size);
        if (p != nullptr) return p;
        std::new_handler handler = std::get_new_handler();
        // With no handler the loop ends in bad_alloc, which the __cxa_throw wrapper also counts as
        // a throw.
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

// The nothrow forms turn bad_alloc, or whatever a new-handler throws, into null.
void* allocateOrNull(size_t size, size_t alignment) noexcept {
    try {
        return allocateOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

constexpr size_t plain = alignof(std::max_align_t);

} // namespace

// The default forms ask for max_align_t's alignment and so go to malloc.
void* operator new(size_t size) { return allocateOrThrow(size, plain); }
void* operator new[](size_t size) { return allocateOrThrow(size, plain); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size, plain); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size, plain); }
void* operator new(size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<size_t>(a)); }
void* operator new[](size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<size_t>(a)); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<size_t>(a));
}

// Every delete form calls the replaced free, ignoring size and alignment, so each counts one
// release for a non-null pointer.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }

#endif
