#pragma once

#include <cstddef>

// The bytes of heap memory the program holds at this moment, as its
// allocator counts them (glibc's, mapped chunks included, or a sanitizer's).
// For tests that check memory is given back: compare two readings taken on
// one thread around the work, with margins for the test's own small
// allocations.
class HeapInUse {
public:
    static std::size_t bytes();
};
