#pragma once

#include <cstdint>

#include "engine/core/Types.h"

namespace qel {

// Integer properties ("Order", "Factor") arrive from controls as scalars.
// They are rounded to the nearest integer, halves away from zero; a value that
// is not a number, infinite or outside the int32 range has no integer and is
// refused, so that no element ever converts it (undefined behaviour).
//
// Threading: pure; any thread.
class RoundedInteger {
public:
    // True and the rounded value in result, or false and result untouched.
    static bool fromScalar(scalar value, int32_t& result);
};

} // namespace qel
