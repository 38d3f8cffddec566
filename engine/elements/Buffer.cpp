/*
 * Allocates a zeroed window of samples by one of three schemes chosen by the alignment, and frees
 * it by the matching one. It slides new samples in at the end. The constructor validates size and
 * alignment and computes the byte count before allocating, so a refused argument leaves nothing to
 * free.
 */
#include "engine/elements/Buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
bool isPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }
} // namespace

Buffer::Buffer(uint64_t bufferSize, uint64_t bufferAlignment)
    : count(bufferSize), size(bufferSize), alignment(bufferAlignment) {
    if (size == 0)
        throw InvalidArgumentException("Buffer size cannot be less than 1. size=" +
                                       toString(static_cast<unsigned long long>(size)));
    if (alignment > 1 && !isPowerOfTwo(alignment))
        throw InvalidArgumentException("Buffer alignment must be a power of two. alignment=" +
                                       toString(static_cast<unsigned long long>(alignment)));
    // Refuses sizes whose byte count would overflow size_t, before the multiplication below.
    if (size > std::numeric_limits<size_t>::max() / sizeof(scalar)) throw std::bad_alloc();
    const size_t bytes = static_cast<size_t>(size) * sizeof(scalar);

    if (alignment == 0) {
        data = new scalar[static_cast<size_t>(size)];
    } else if (alignment == 1) {
        data = static_cast<scalar*>(std::malloc(bytes));
    } else {
        // posix_memalign needs a power of two that is a multiple of the pointer size; raising 2
        // and 4 to 8 meets that on 64-bit platforms.
        const size_t align = alignment < 8 ? 8 : static_cast<size_t>(alignment);
        void* memory = nullptr;
        // posix_memalign reports failure only by its return value, so the pointer is reset to null
        // for the single null check below.
        if (posix_memalign(&memory, align, bytes) != 0) memory = nullptr;
        data = static_cast<scalar*>(memory);
    }
    if (data == nullptr) throw std::bad_alloc();
    std::memset(data, 0, bytes);
}

Buffer::~Buffer() {
    // Release must match the allocation: delete[] only for the array form, free for both malloc
    // and posix_memalign.
    if (alignment == 0)
        delete[] data;
    else
        std::free(data);
}

scalar* Buffer::getData() { return data; }

uint64_t Buffer::getCount() { return count; }

uint64_t Buffer::getSize() { return size; }

void Buffer::shiftIn(const scalar* source, uint64_t n) {
    if (n > size)
        throw InvalidArgumentException("Buffer: cannot shift in " + toString(static_cast<unsigned long long>(n)) +
                                       " samples. size=" + toString(static_cast<unsigned long long>(size)));
    if (n == 0) return;
    // Example: size 8, n 3 moves samples 3..7 down to 0..4, then copies the 3 new ones into 5..7;
    // memmove because the first two ranges overlap.
    std::memmove(data, data + n, static_cast<size_t>(size - n) * sizeof(scalar));
    std::memmove(data + (size - n), source, static_cast<size_t>(n) * sizeof(scalar));
}

void Buffer::clear() {
    std::memset(data, 0, static_cast<size_t>(size) * sizeof(scalar));
    count = size;
}

} // namespace qel
