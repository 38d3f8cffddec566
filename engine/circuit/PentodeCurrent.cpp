#include "engine/circuit/PentodeCurrent.h"

namespace qel {

PentodeCurrent::~PentodeCurrent() = default;

const std::shared_ptr<std::vector<scalar>>& PentodeCurrent::writeGradient(
    const std::shared_ptr<std::vector<scalar>>& vector, scalar Vg1k, scalar Vpk, scalar Vg2k) const {
    std::vector<scalar>& d = *vector;
    d[0] = dIdVg1k(Vg1k, Vpk, Vg2k);
    d[1] = dIdVpk(Vg1k, Vpk, Vg2k);
    d[2] = dIdVg2k(Vg1k, Vpk, Vg2k);
    return vector;
}

} // namespace qel
