#include "engine/kernels/InstructionSet.h"

#include <atomic>

namespace qel {

namespace {

InstructionSet::Level detect() {
    // The CPU model may not be read yet when a static initialiser asks first.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return InstructionSet::Avx512;
    if (__builtin_cpu_supports("avx2")) return InstructionSet::Avx2;
    return InstructionSet::Plain;
}

// Function statics: right even when another library's static initialiser asks first.
std::atomic<int>& current() {
    static std::atomic<int> level{InstructionSet::supported()};
    return level;
}

} // namespace

InstructionSet::Level InstructionSet::supported() {
    static const Level available = detect();
    return available;
}

InstructionSet::Level InstructionSet::level() {
    return static_cast<Level>(current().load(std::memory_order_relaxed));
}

InstructionSet::Level InstructionSet::limit(Level ceiling) {
    const Level use = ceiling < supported() ? ceiling : supported();
    return static_cast<Level>(current().exchange(use, std::memory_order_relaxed));
}

} // namespace qel
