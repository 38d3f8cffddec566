#pragma once

#include <Eigen/Dense>

namespace qel {

// Eigen's full-pivoting LU of a square double-precision matrix with a solve
// that allocates nothing once sized: the same steps and results as
// Eigen::FullPivLU::solve (which builds a temporary per call), including its
// answer for a singular matrix: the unknowns beyond the nonzero pivots, in
// the decomposition's column order, are set to zero.
//
// Threading: one thread at a time; compute may allocate when the size
// changes, solve and invertInto never do.
class FullPivotLU {
public:
    void compute(const Eigen::MatrixXd& matrix);
    // Eigen's invertibility test with its default threshold.
    bool isInvertible() const { return lu.isInvertible(); }
    // x := the solution of M·x = b; x and b may be the same vector.
    void solve(const Eigen::VectorXd& b, Eigen::VectorXd& x);
    // inverse := M⁻¹, column by column (inverse must already be n×n).
    void invertInto(Eigen::MatrixXd& inverse);

private:
    Eigen::FullPivLU<Eigen::MatrixXd> lu;
    Eigen::VectorXd c;
    Eigen::VectorXd unit;
};

} // namespace qel
