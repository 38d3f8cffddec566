/*
 * Wraps Eigen's full-pivoting LU. compute factorises the matrix and sizes two work vectors; solve
 * reuses them to apply the permutations and both triangular solves; invertInto calls solve once
 * per unit vector. compute must run before solve or invertInto, which read the decomposition it
 * holds.
 */
#include "engine/circuit/FullPivotLU.h"

namespace qel {

void FullPivotLU::compute(const Eigen::MatrixXd& matrix) {
    lu.compute(matrix);
    // The work vectors are resized only when the order changes, so a later compute of the same
    // order leaves them as they are.
    if (c.size() != matrix.rows()) {
        c.resize(matrix.rows());
        unit.resize(matrix.rows());
    }
}

void FullPivotLU::solve(const Eigen::VectorXd& b, Eigen::VectorXd& x) {
    const Eigen::Index n = lu.rows();
    const Eigen::Index pivots = lu.rank();
    // With no nonzero pivot, every unknown is set to zero.
    if (pivots == 0) {
        x.setZero();
        return;
    }
    // P·A·Q = L·U: c := P·b, then L and U in place, then x := Q·c.
    c.noalias() = lu.permutationP() * b;
    const Eigen::MatrixXd& factors = lu.matrixLU();
    factors.topLeftCorner(n, n).triangularView<Eigen::UnitLower>().solveInPlace(c);
    // Only the leading pivots×pivots block of U is solved. The entries of c past it are dropped,
    // and their unknowns are zeroed below.
    factors.topLeftCorner(pivots, pivots).triangularView<Eigen::Upper>().solveInPlace(c.head(pivots));
    const auto& q = lu.permutationQ().indices();
    for (Eigen::Index i = 0; i < pivots; ++i) x[q[i]] = c[i];
    for (Eigen::Index i = pivots; i < n; ++i) x[q[i]] = 0.0;
}

void FullPivotLU::invertInto(Eigen::MatrixXd& inverse) {
    const Eigen::Index n = lu.rows();
    for (Eigen::Index column = 0; column < n; ++column) {
        unit.setZero();
        unit[column] = 1.0;
        // Passing unit as both b and x works because c takes P·b before x is written.
        solve(unit, unit);
        inverse.col(column) = unit;
    }
}

} // namespace qel
