#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "engine/circuit/DenseLU.h"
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
// A solve that reaches MaxIterations without meeting its tolerance hands x
// its last iterate and returns false. A full Newton step that has stopped
// shrinking while the circuit's equations are met but for their rounding
// (Solver::equationsMet: conductances many decades apart put a tight
// tolerance out of double precision's reach) meets the tolerance; a solve
// whose steps were fixed-point or diagonal ones counts as converged only
// when the circuit's equations are met. A solve that meets a singular Jacobian
// or a non-finite iterate leaves x as it came (the last finite solution),
// returns false and reports itself failed, so the circuit drops the sample.
// Neither builds a string or an exception.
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
    // Only "MaxIterations": rounded to the nearest whole number (halves away
    // from zero), which must lie from 1 to maxIterationsLimit; any other
    // value is refused, reported as given, and the old one stays.
    void setProperty(const std::string& name, double value) override;
    void checkProperty(const std::string& name) const override;
    void init(const std::shared_ptr<MNAContext>& context) override;
    void initMatrix() override;
    // True when the tolerance was met in fewer than MaxIterations iterations.
    bool solve(Eigen::VectorXd& x) override;
    const char* getTypeName() const override { return "NewtonRaphson"; }
    // Only the fixed-point steps solve with A alone.
    bool solvesWithLinearMatrix() const override { return fixedPointSteps > 0; }
    // Every step a full Newton step: neither fixed-point steps nor the
    // diagonal variant.
    bool takesFullSteps() const { return fixedPointSteps == 0 && !useDiagonalNewton; }
    // Whether its solves are those of a NewtonRaphson solver with only its
    // tolerances and MaxIterations set: full steps, unrelaxed, unpredicted,
    // unlimited.
    bool stepsAsNewtonRaphson() const {
        return takesFullSteps() && relaxation == 1.0 && !accelerate && stepLimit == 0;
    }
    // A full step factorises the free unknowns' block.
    double iterationWork() const override;
    // What a full step costs on the context (iterationWork of a solver
    // that takes full steps, bound to it).
    static double fullStepWork(const MNAContext& context);
    // For the operating point's search alone: every later step is scaled
    // down, whole, so that it moves no unknown by more than `largest`
    // (0, as constructed: steps are not limited). Such steps take the
    // general path.
    void limitSteps(double largest) { stepLimit = largest; }


private:
    void predict(const Eigen::VectorXd& x);
    void fixedPointStep();
    // False when the Jacobian cannot be factorised (w is then left as it was).
    bool newtonStep();
    // Scales d down, whole, to stepLimit where it moves an unknown farther.
    void limitStep();
    // Overwrites d (the residual) with the correction of a full Newton step;
    // false for a singular leading block.
    bool linearisedSolve(const Eigen::MatrixXd& jacobian);
    // The largest |d_i| - RelativeTollerance·|w_i|; finite turns false when
    // one of them is not a finite number.
    double largestError(bool& finite) const;
    // Whether iteration k (counted from 1) was a full Newton step.
    bool fullNewtonStep(int32_t k) const { return k > fixedPointSteps && !useDiagonalNewton; }
    // The largest step, relative to the largest value, below which a step
    // that stopped shrinking is looked at as possibly rounding alone.
    static constexpr double stallingStep = 1e-4;
    // newtonStep followed by largestError for a system of N unknowns, NU of
    // them free, with every length fixed at compile time and the leading
    // block factorised and solved in one pass: the same operations in the
    // same order. False for a singular leading block (w is left as it was).
    template <int32_t N, int32_t NU>
    bool fixedSizeNewtonStep(double& error, bool& finite);
    // The same step compiled for processors with AVX-512: with twice the
    // registers, the factorisation's entries stay in registers rather than
    // making round trips through the stack on the chain of pivots. The
    // same scalar operations in the same order.
    template <int32_t N, int32_t NU>
    __attribute__((target("avx512f,avx512vl"))) bool widestNewtonStep(double& error, bool& finite);
    // The body both are made of.
    template <int32_t N, int32_t NU>
    [[gnu::always_inline]] inline bool newtonStepBody(double& error, bool& finite);
    using FixedSizeStep = bool (NewtonSolver::*)(double&, bool&);
    // The fixed-size step for n unknowns, nu of them free, the AVX-512 one
    // where widest; none when n is beyond fixedSizeOrder.
    static FixedSizeStep fixedSizeStepFor(int64_t n, int32_t nu, bool widest);
    static constexpr int32_t fixedSizeOrder = 8;

    double relaxation = 1.0;
    // Whether factors hold the factors of a Jacobian (the last the generic
    // step factorised).
    bool factorsHeld = false;
    double stepLimit = 0;
    int32_t fixedPointSteps = 0;
    bool useDiagonalNewton = false;
    Eigen::MatrixXd linearMatrix;
    Eigen::PartialPivLU<Eigen::MatrixXd> linearLU;
    Eigen::VectorXd fixedPointRhs;
    Eigen::VectorXd previous;
    Eigen::VectorXd d;
    Eigen::VectorXd r;
    Eigen::VectorXd h1;
    Eigen::VectorXd h2;
    int64_t n = 0;
    bool propertiesSet = false;
    bool initialized = false;
    bool accelerate = false;
    Eigen::VectorXd w;
    Eigen::VectorXd p;
    double errorCorrectionFactor = 0;
    int32_t extrapolationOrder = 1;
    // The predictor has a history: false after init, whose zeros would
    // make the first prediction twice the starting solution.
    bool historySeeded = false;
    int32_t nu = 0;
    int32_t leadingDimension = 0;
    int32_t status = 0;
    // The factors of the leading block of the Jacobian: the last the
    // general step made, or those the check of a solve that ran out made of
    // J(x) for the next step to take up (DenseLU::holdsFactorsOf).
    DenseLU factors;
    // Chosen by init; serves full (not diagonal) Newton steps.
    FixedSizeStep fixedSizeStep = nullptr;
};

} // namespace qel
