#pragma once

#include <cstdint>

#include "engine/core/Types.h"

namespace qel {

// A fixed-size, zero-initialised window of samples. shiftIn appends a block at
// the end while the same number of the oldest samples fall off the front, so
// the newest sample is always the last one. Never resized: an owner that needs
// a larger window builds a new buffer and shifts the old contents into it.
//
// Alignment: 0 plain array allocation, 1 unaligned C allocation, otherwise a
// power of two (below 8 raised to 8). A failed allocation raises std::bad_alloc.
//
// Threading: construction and destruction on the main thread; shiftIn and
// clear on the audio thread (they allocate nothing).
class Buffer {
public:
    Buffer(uint64_t size, uint64_t alignment);
    virtual ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // The first, oldest sample.
    virtual scalar* getData();
    virtual uint64_t getCount();
    virtual uint64_t getSize();
    // Drops the n oldest samples and appends n from source. n must not exceed
    // the size (InvalidArgumentException otherwise; nothing changes).
    virtual void shiftIn(const scalar* source, uint64_t n);
    // All samples 0; count back to the size.
    virtual void clear();

private:
    scalar* data = nullptr;
    uint64_t count;
    uint64_t size;
    uint64_t alignment;
};

} // namespace qel
