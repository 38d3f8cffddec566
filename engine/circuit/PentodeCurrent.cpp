#include "engine/circuit/PentodeCurrent.h"

namespace qel {

PentodeCurrent::~PentodeCurrent() = default;

const std::shared_ptr<std::vector<double>>& PentodeCurrent::writeGradient(
    const std::shared_ptr<std::vector<double>>& vector, double Vg1k, double Vpk, double Vg2k) const {
    std::vector<double>& d = *vector;
    d[0] = dIdVg1k(Vg1k, Vpk, Vg2k);
    d[1] = dIdVpk(Vg1k, Vpk, Vg2k);
    d[2] = dIdVg2k(Vg1k, Vpk, Vg2k);
    return vector;
}

} // namespace qel
