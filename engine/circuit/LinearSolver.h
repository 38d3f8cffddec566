#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "engine/circuit/Solver.h"

namespace qel {

// Solves a linear circuit: factorises the context's linear matrix with LAPACK
// sgetrf once (at init and whenever the matrix changes) and solves each
// sample by substitution (sgetrs) against the right-hand side at x. A failed
// factorisation keeps the previous factors, so the circuit goes on with the
// matrix it had. No properties.
//
// Threading: as Solver. solve allocates nothing once x has n entries.
class LinearSolver : public Solver {
public:
    LinearSolver();
    ~LinearSolver() override;

    void setProperties(const PropertyMap& properties) override;
    void init(const std::shared_ptr<MNAContext>& context) override;
    // Throws "LinearSolver: Matrix A changed size since init. …" or
    // "sgetrf returned error: <info>"; either way the factors in use stay.
    void initMatrix() override;
    // Throws "LinearSolver: sgetrs returned error: <info>" (x unchanged), or
    // when no factorisation has succeeded yet.
    bool solve(Eigen::VectorXf& x) override;

private:
    Eigen::MatrixXf factors;
    Eigen::VectorXf rhs;
    int32_t n = 0;
    std::vector<int32_t> pivots;
    int32_t status = 0;
    char transpose = 'N';
    int32_t numberOfRhs = 1;
    // sgetrf works here; on success this and the factors change places.
    Eigen::MatrixXf scratchFactors;
    std::vector<int32_t> scratchPivots;
    bool factored = false;
};

} // namespace qel
