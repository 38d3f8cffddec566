#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/circuit/AlignedMatrix.h"
#include "engine/circuit/FullPivotLU.h"
#include "engine/circuit/Solver.h"

namespace qel {

// Solves A·x = b(x) once per sample as the fixed-point iteration
// x ← A⁻¹·b(x): the nonlinear components enter only through the right-hand
// side. From the second iteration on each new value is relaxed towards the
// previous one by a factor that shrinks (Reduction, not below MinRelaxation)
// when the error grew and grows (Growth, not above MaxRelaxation) when it did
// not; it starts from InitialRelaxation at every solve. A⁻¹ is computed in
// initMatrix and applied through an aligned copy; a singular A is solved by
// its full-pivoting LU instead.
//
// Properties (all required, > 0): "RelativeTollerance",
// "AbsoluteTollerance", "InitialRelaxation", "MinRelaxation",
// "MaxRelaxation" (kept at most 2), "Growth", "Reduction" (atof) and
// "MaxIterations" (atoi). solve returns whether it stopped before
// MaxIterations iterations. A small step says that the iteration slowed
// down, not that it arrived: a solve counts as converged
// (lastSolveUnconverged) only when the circuit's equations are met, judged
// from where its last iteration took b (Solver::equationsMetFrom).
//
// Threading: as Solver. Everything is sized by init; solve allocates nothing.
class SuccessiveApproximationsSolver : public Solver {
public:
    SuccessiveApproximationsSolver();
    ~SuccessiveApproximationsSolver() override;

    void setProperties(const PropertyMap& properties) override;
    void init(const std::shared_ptr<MNAContext>& context) override;
    void initMatrix() override;
    bool solve(Eigen::VectorXd& x) override;
    const char* getTypeName() const override { return "SuccessiveApproximations"; }

    double getMaxRelaxation() const { return maxRelaxation; }
    // The relaxation factor the last solve ended with.
    double getLastRelaxation() const { return lastRelaxation; }

private:
    // Throws InvalidArgumentException "<prefix>A, B and C are not
    // defined." where two or more of the relaxation properties are
    // missing (one alone is reported as every missing key is).
    static void refuseMissingRelaxation(const PropertyMap& properties, const std::string& prefix);

    double minRelaxation = 0;
    double initialRelaxation = 0;
    double maxRelaxation = 0;
    double growth = 0;
    double reduction = 0;
    Eigen::MatrixXd linearMatrix;
    Eigen::MatrixXd inverse;
    FullPivotLU lu;
    bool invertible = false;
    std::unique_ptr<AlignedMatrix> aligned;
    Eigen::VectorXd b;
    Eigen::VectorXd previous;
    // The iterate b was last taken at, as the tubes limited it.
    Eigen::VectorXd evaluated;
    Eigen::VectorXd change;
    Eigen::VectorXd error;
    bool propertiesSet = false;
    bool initialized = false;
    double lastRelaxation = 0;
};

} // namespace qel
