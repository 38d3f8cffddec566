#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "engine/circuit/DenseLU.h"
#include "engine/circuit/Solver.h"

namespace qel {

// Solves a linear circuit: factorises the context's linear matrix (LU with
// partial pivoting, DenseLU) once, at init and whenever the matrix changes,
// and solves each sample by substitution against the right-hand side at x. A failed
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
    // "sgetrf returned error: <info>" (the messages keep the names of the
    // LAPACK routines they first came from); either way the factors in use stay.
    void initMatrix() override;
    // Throws "LinearSolver: sgetrs returned error: <info>" (x unchanged), or
    // when no factorisation has succeeded yet.
    bool solve(Eigen::VectorXd& x) override;
    const char* getTypeName() const override { return "Linear"; }

private:
    DenseLU factors;
    Eigen::VectorXd rhs;
    int32_t n = 0;
    int32_t status = 0;
    // A new matrix is factorised here; on success this and the factors change places.
    DenseLU scratchFactors;
    bool factored = false;
};

} // namespace qel
