#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace qel {

// The engine's sample type.
using scalar = float;

// The most samples any one buffer of the engine may hold (64 MiB of floats).
// Orders, factors, taps and block sizes that would need more are refused by
// the element they reach, long before an allocation could take the machine.
constexpr int64_t MaxBufferSamples = int64_t{1} << 24;

// Property name to text value, as written in the descriptions.
using PropertyMap = std::unordered_map<std::string, std::string>;

} // namespace qel
