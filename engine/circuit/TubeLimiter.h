#pragma once

#include <algorithm>

namespace qel {

// Keeps a tube electrode (a plate, a screen) from falling below the cathode,
// and cuts a Newton step that swings it far in one go to a factor two either
// way of the previous evaluation's electrode-cathode voltage, which `previous`
// holds and is updated to. Answers the electrode's node voltage: `v` itself
// when nothing was cut. Relative to the cathode, never against ground: a
// cathode on a negative supply is as valid as one at 0 V. `cut` tells
// whether the factor two moved it (the cathode's floor is part of the
// tube's equations, not a limit on a step).
inline double limitAboveCathode(double& previous, double v, double vk, bool& cut) {
    const double floor = std::max(v - vk, 0.0);
    double above = floor;
    if (previous > 0) above = std::min(2.0 * previous, std::max(0.5 * previous, above));
    cut = above != floor;
    previous = above;
    return above == v - vk ? v : vk + above;
}

inline double limitAboveCathode(double& previous, double v, double vk) {
    bool cut = false;
    return limitAboveCathode(previous, v, vk, cut);
}

// Whether limitAboveCathode with `previous` would take the electrode
// elsewhere than it does with no previous evaluation (previous 0), which
// only keeps it from falling below the cathode. Changes nothing.
inline bool limitMoves(double previous, double v, double vk) {
    double steered = previous;
    double fresh = 0;
    return limitAboveCathode(steered, v, vk) != limitAboveCathode(fresh, v, vk);
}

} // namespace qel
