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
// tube's equations, not a limit on a step), `held` whether, below its
// cathode, it was taken at the cathode's voltage. Most evaluations pass v
// unchanged: that path decides both flags by the one comparison it makes
// anyway, so a caller inlining it asks nothing more there.
inline double limitAboveCathode(double& previous, double v, double vk, bool& cut, bool& held) {
    const double d = v - vk;
    const double floor = std::max(d, 0.0);
    double above = floor;
    if (previous > 0) above = std::min(2.0 * previous, std::max(0.5 * previous, above));
    previous = above;
    // above is never negative, so it equals d only where d is the floor.
    if (above == d) {
        cut = false;
        held = false;
        return v;
    }
    // Whether above != floor, without keeping floor: floor is d (which
    // above is not, here) unless d < 0, where it is 0.
    cut = !(d < 0.0) || above != 0.0;
    const double moved = vk + above;
    held = v < vk && moved == vk;
    return moved;
}

inline double limitAboveCathode(double& previous, double v, double vk) {
    bool cut = false;
    bool held = false;
    return limitAboveCathode(previous, v, vk, cut, held);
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
