/*
 * Rounds through double with std::round, so halves go away from zero: 2.5 gives 3 and −2.5 gives
 * −3. NaN, infinities and results beyond int32 return false.
 */
#include "engine/elements/RoundedInteger.h"

#include <cmath>
#include <limits>

namespace qel {

bool RoundedInteger::fromScalar(scalar value, int32_t& result) {
    if (!std::isfinite(value)) return false;
    const double rounded = std::round(static_cast<double>(value));
    if (rounded < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return false;
    result = static_cast<int32_t>(rounded);
    return true;
}

} // namespace qel
