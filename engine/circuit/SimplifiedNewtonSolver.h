#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <memory>

#include "engine/circuit/AlignedMatrix.h"
#include "engine/circuit/FullPivotLU.h"
#include "engine/circuit/Solver.h"

namespace qel {

// Solves F(x) = A·x - b(x) = 0 once per sample without a Jacobian: each
// solve opens with one exact linear step x = A⁻¹·b(x) through a full-pivoting
// LU of A, then corrects every unknown on its own with a secant slope, the
// ratio of its last change to the change of its residual. The slopes start at
// 0 and carry over from iteration to iteration and from sample to sample; a
// residual change of 1e-8 or less, or a slope that is not finite, keeps the
// old slope. Residuals are formed
// with an aligned copy of A. The LU is computed only in initMatrix.
//
// Properties (all required): "RelativeTollerance", "AbsoluteTollerance"
// (> 0, atof) and "MaxIterations" (> 0, atoi). solve returns whether the
// tolerance was met in fewer than MaxIterations iterations; reaching the
// limit leaves x at the last iterate. The secant steps may stall with small
// steps far from the solution: a solve counts as converged
// (lastSolveUnconverged) only when the circuit's equations are met, judged
// from where its last iteration took b (Solver::equationsMetFrom).
//
// Threading: as Solver. Everything is sized by init; solve allocates nothing.
class SimplifiedNewtonSolver : public Solver {
public:
    SimplifiedNewtonSolver();
    ~SimplifiedNewtonSolver() override;

    void setProperties(const PropertyMap& properties) override;
    void init(const std::shared_ptr<MNAContext>& context) override;
    void initMatrix() override;
    bool solve(Eigen::VectorXd& x) override;
    const char* getTypeName() const override { return "SimplifiedNewton"; }


private:
    Eigen::MatrixXd linearMatrix;
    FullPivotLU lu;
    std::unique_ptr<AlignedMatrix> aligned;
    Eigen::VectorXd b;
    Eigen::VectorXd previous;
    Eigen::VectorXd step;
    Eigen::VectorXd error;
    Eigen::VectorXd residual;
    Eigen::VectorXd previousResidual;
    Eigen::VectorXd slopes;
    bool propertiesSet = false;
    bool initialized = false;
};

} // namespace qel
