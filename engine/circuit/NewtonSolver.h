#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "engine/circuit/Solver.h"

namespace qel {

// Solves the nonlinear circuit system F(x) = A·x - b(x) = 0 once per sample by
// Newton-Raphson iteration on the context's Jacobian, starting from the
// previous sample's solution. Options: a number of relaxed fixed-point steps
// on the linear matrix before the Newton steps ("FixedPointSteps"), a
// diagonal variant that divides each residual by its Jacobian diagonal
// ("UseDiagonalNewton"), and a predictor that extrapolates the starting point
// from the earlier samples' solutions ("Accelerate"). Fixed-voltage unknowns
// stay out of the LU factorisation: their columns are folded into the
// residual and only the leading block of the Jacobian is factorised.
//
// A solve that ends on a non-finite value or without meeting its tolerance
// within MaxIterations is a failed solve: x is left as it came (the last good
// solution) and solve returns false, so the circuit repeats its previous
// output and the next sample starts again from the last good solution.
//
// Threading: as Solver. Everything is sized by init; solve allocates nothing.
class NewtonSolver : public Solver {
public:
    NewtonSolver();
    ~NewtonSolver() override;

    // Reads "RelativeTollerance", "AbsoluteTollerance", "Relaxation",
    // "FixedPointSteps", "UseDiagonalNewton", "MaxIterations", "Accelerate",
    // "ErrorCorrectionFactor" and "ExtrapolationOrder", in that order.
    void setProperties(const PropertyMap& properties) override;
    // Only "MaxIterations": the value rounded half away from zero.
    void setProperty(const std::string& name, float value) override;
    void init(const std::shared_ptr<MNAContext>& context) override;
    void initMatrix() override;
    // True when the tolerance was met in fewer than MaxIterations iterations.
    bool solve(Eigen::VectorXf& x) override;

    // Iterations run by the last solve (0 when none ran).
    int32_t getLastIterations() const { return lastIterations; }

private:
    void predict(const Eigen::VectorXf& x);
    void fixedPointStep();
    void newtonStep();
    // Overwrites d (the residual) with the correction of a full Newton step.
    void linearisedSolve(const Eigen::MatrixXf& jacobian);

    float relativeTollerance = 0;
    float absoluteTollerance = 0;
    float relaxation = 1.0f;
    int32_t maxIterations = 0;
    int32_t fixedPointSteps = 0;
    bool useDiagonalNewton = false;
    Eigen::MatrixXf linearMatrix;
    Eigen::PartialPivLU<Eigen::MatrixXf> linearLU;
    Eigen::VectorXf fixedPointRhs;
    Eigen::VectorXf previous;
    Eigen::VectorXf d;
    Eigen::VectorXf r;
    Eigen::VectorXf h1;
    Eigen::VectorXf h2;
    int64_t n = 0;
    bool propertiesSet = false;
    bool initialized = false;
    bool accelerate = false;
    Eigen::VectorXf w;
    Eigen::VectorXf p;
    float errorCorrectionFactor = 0;
    int32_t extrapolationOrder = 1;
    int32_t nu = 0;
    int32_t leadingDimension = 0;
    std::vector<int32_t> pivots;
    int32_t status = 0;
    char transpose = 'N';
    int32_t numberOfRhs = 1;
    // The leading block of the Jacobian, factorised in place by sgetrf.
    Eigen::MatrixXf factors;
    int32_t lastIterations = 0;
};

} // namespace qel
