#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/DenseLU.h"
#include "engine/core/Types.h"

namespace qel {

class MNAContext;

// Advances a circuit's MNA system by one solve. Calling order: setProperties,
// init, then per sample an optional initMatrix followed by solve.
//
// Threading: init where the circuit is initialised; initMatrix and solve on
// the thread that runs the circuit, one call at a time. Never shared.
class Solver {
public:
    virtual void setProperties(const PropertyMap& properties) = 0;
    // Throws OperationNotSupportedException "Solver: Cannot change the property <name>".
    virtual void setProperty(const std::string& name, double value);
    // Throws what setProperty throws for the name whatever the value: the
    // circuit asks when a control is bound to a solver property.
    virtual void checkProperty(const std::string& name) const;
    // Binds to an initialised context (replacing an earlier one) and prepares.
    virtual void init(const std::shared_ptr<MNAContext>& context) = 0;
    // Takes up a changed linear matrix.
    virtual void initMatrix() = 0;
    virtual ~Solver();
    // x: the starting point, overwritten with the result. Returns whether the
    // solve converged within its iteration limit.
    virtual bool solve(Eigen::VectorXd& x) = 0;
    // Whether the last solve failed outright (see failed below). A solve that
    // only missed its tolerance has not failed: x holds its last iterate.
    bool lastSolveFailed() const { return failed; }
    // Whether the last solve ended without meeting its tolerances: the
    // circuit's equations not met (equationsMet), asked wherever the
    // solver's own measure cannot tell (steps that may stall, a step from
    // or to a grid beyond its VgkMax), or MaxIterations used up with the
    // last step above the tolerance, or the last iteration's point moved
    // by a tube's step limit, and x not shown within them by its own
    // Newton correction (ranOutWithinTolerance). x then holds its last iterate, which the
    // circuit takes as it stands; the circuit counts such samples.
    bool lastSolveUnconverged() const { return unconverged; }
    // Whether the last solve used up MaxIterations with its step still
    // above the tolerance (or its last iteration's point moved by a tube's
    // step limit), whatever the equations say: the operating point's
    // search asks for steps that met it.
    bool lastSolveRanOut() const { return ranOut; }
    // The type name the description gives the solver ("NewtonRaphson", ...).
    virtual const char* getTypeName() const = 0;
    // Whether every solve works on the linear matrix A alone (factorised or
    // inverted), so that a singular A leaves it no solution to find. False
    // for a solver that factorises A plus the nonlinear components'
    // Jacobians, which those may make regular.
    virtual bool solvesWithLinearMatrix() const { return true; }

    // The settings every iterative solver reads (0 for the linear solver,
    // which does not iterate).
    int32_t getMaxIterations() const { return maxIterations; }
    double getRelativeTollerance() const { return relativeTollerance; }
    double getAbsoluteTollerance() const { return absoluteTollerance; }
    // Iterations run by the last solve (0 when none ran).
    int32_t getLastIterations() const { return lastIterations; }
    // Multiply-adds an iteration costs, about: what a search that runs many
    // solves counts against its budget.
    virtual double iterationWork() const;
    // What every iteration of n unknowns costs, whatever the solver: a
    // product with an n×n matrix, and what a small circuit's iteration
    // costs whatever its size (a right-hand side, calls, vector work).
    static double baseIterationWork(double n) { return 2.0 * n * n + 2000.0; }
    // What a search charges a solve for its checks of the equations at
    // least, and keeps back for them before it gives the solve iterations:
    // a factorisation and a row of J⁻¹ for every unknown, 4n³/3 + 2n².
    // About what one check (equationsMet) may do at most beyond the small
    // orders; what the checks of a solve did beyond it is charged too
    // (allowCheckWork, getCheckWork).
    double equationCheckWork() const;
    // For the operating point's search: from now on the checks of the
    // equations (equationsMet, equationsMetFrom, ranOutWithinTolerance,
    // those in a solve and those that end it) may do `work` multiply-adds
    // together, counted piece by piece before each is done; one that
    // cannot pay for its next piece stops there, its verdict not met (a
    // check a solve makes when its steps stall is then not made, and the
    // solve goes on). The count starts again from 0. Unlimited (infinity),
    // as init leaves it, outside the search.
    void allowCheckWork(double work);
    // The multiply-adds the checks counted since allowCheckWork (or init).
    double getCheckWork() const { return checkWorkCount; }

    // Another iteration limit for as long as it lives; the solver's own is
    // back on every way out of the scope. What rounds below 1 is taken as 1.
    class IterationLimit {
    public:
        IterationLimit(Solver& solver, int32_t iterations);
        ~IterationLimit();
        IterationLimit(const IterationLimit&) = delete;
        IterationLimit& operator=(const IterationLimit&) = delete;
        void set(int32_t iterations);

    private:
        Solver& solver;
        int32_t own;
    };

    // The largest error the circuit's equations leave at x beyond what
    // equationsMet allows, as the absolute tolerance measures it (an error
    // above AbsoluteTollerance is not met), and the unknown it lies on;
    // unknown -1 when every equation's residual is rounding or the Jacobian
    // at x cannot be factorised. Takes A from the context. Not for the
    // audio thread.
    struct ErrorLeft {
        double error = 0;
        int32_t unknown = -1;
    };
    ErrorLeft errorLeftAt(const Eigen::VectorXd& x);

    // The most iterations a solve may run: a bound on the work of one sample
    // (and of the operating point), far above what a converging circuit needs.
    static constexpr int32_t maxIterationsLimit = 1000;
    // How far a residual may stand from zero and still be rounding alone:
    // this many ε times the sum of the magnitudes of the terms its own
    // equation sums.
    static constexpr double roundingResidual = 16.0;
    // How many times its tolerance an unknown's Newton correction may be
    // and the solve still meet it: an iteration stopped on a step within
    // the tolerance is that far from its solution where each step shrinks
    // the next by a third (its error is the step times θ/(1 - θ), θ = 2/3).
    static constexpr double stoppingMargin = 2.0;
    // How many refinements of the Newton correction with earlier factors
    // ranOutWithinTolerance tries before it factorises J(x).
    static constexpr int32_t correctionRefinements = 3;
    // How many times its allowance an unknown's correction, found with
    // the factors of Newton's last iteration, may be before
    // ranOutWithinTolerance takes the solve as off without refining it.
    static constexpr double freshFarOff = 10.0;
    // How many tolerances long the last step of a solve by successive
    // approximations or simplified Newton that used up MaxIterations may be
    // and the solve still be checked: a step that long lands within one
    // tolerance only where the iteration shrinks the error a
    // thousandfold a step, which these do not but where the circuit is
    // linear. Longer ones are counted without the check, but for a solve
    // of one iteration: its one step, a linear solve from the last
    // sample, lands nearly on a circuit that is nearly linear.
    static constexpr double longStep = 1000.0;

protected:
    // init's first step: takes the context, then throws QELException
    // "<solverName>: Properties must be set before calling init()." unless
    // propertiesSet, or "<solverName>: init without a context." for none.
    void bindContext(const std::shared_ptr<MNAContext>& mnaContext, const char* solverName, bool propertiesSet);
    // Throws QELException "<solverName>: initMatrix before init." until init
    // has bound a context. Builds no string unless it throws (also below).
    void requireContext(const char* solverName) const;
    // Throws QELException "<solverName>: the solution vector does not match
    // the circuit's size." unless x has n entries.
    static void requireSize(const Eigen::VectorXd& x, Eigen::Index n, const char* solverName);

    // A required property's text; a missing one throws InvalidArgumentException
    // "<prefix><key> is not defined.".
    static const std::string& requiredProperty(const PropertyMap& properties, const std::string& key,
                                               const std::string& prefix);
    // A required number above 0 (atof), such as a tolerance; any other throws
    // InvalidArgumentException "<prefix><key> must be greater than 0.
    // <shownAs>=<value>", shownAs naming the value the way each key's
    // message writes it.
    // The value is kept as a 32-bit float, the settings' precision; the
    // iterations compare against it in double.
    static float positiveProperty(const PropertyMap& properties, const std::string& key, const std::string& shownAs,
                                  const std::string& prefix);
    // "MaxIterations" (required, atoi, from 1 to maxIterationsLimit; else
    // InvalidArgumentException "<prefix>MaxIterations must be greater than 0.
    // MaxIterations=<value>" or checkMaxIterationsLimit's message).
    static int32_t maxIterationsProperty(const PropertyMap& properties, const std::string& prefix);
    // Throws InvalidArgumentException "<prefix>MaxIterations must be less than
    // or equal to 1000. MaxIterations=<value>" above the limit.
    static void checkMaxIterationsLimit(int32_t value, const std::string& prefix);

    // Sizes the work of equationsMet; init calls it once the context is bound.
    void sizeEquationCheck();
    // Each solver's initMatrix, once it holds the changed A it hands the
    // check: the check's view of which entries of A are zero is formed anew.
    void linearMatrixTaken() { patternOf = nullptr; }
    // Whether the circuit's own equations are met at x (a the solver's copy
    // of A): every residual of A·x - b(x) is what rounding leaves in
    // summing its own equation's terms, or the Newton correction
    // δ = J(x)⁻¹·(A·x - b(x)) of every unknown i is within twice its own
    // tolerance, 2·(RelativeTollerance·|x_i| + AbsoluteTollerance)
    // (stoppingMargin), plus how far the equations' rounding alone reaches
    // it (Σ_j |J⁻¹_ij|·rounding_j). Where a tube's limit moves the point
    // the equations are asked at, it is x's distance from where Newton's
    // step from that point lands that is judged.
    // A solver whose own measure (its last step) can stall short of the
    // solution asks it before it counts a solve converged. x is not
    // changed. Allocates nothing.
    bool equationsMet(const Eigen::VectorXd& x, const Eigen::MatrixXd& a);
    // The same judgement of x made from the start of the iteration that
    // ended at x, where the solver has b at hand (rhs = b(start), start as
    // the tubes limited it): x's distance from where Newton's step from
    // start lands, δ = J(start)⁻¹·(A·start - b(start)) + (x - start),
    // the rounding and the tolerances as above. No right-hand side is
    // built; the tubes are asked at the point they were last evaluated.
    // residual: A·start - b(start) where the solver has it (else formed here).
    bool equationsMetFrom(const Eigen::VectorXd& x, const Eigen::VectorXd& start, const Eigen::VectorXd& rhs,
                          const Eigen::MatrixXd& a, const Eigen::VectorXd* residual = nullptr);
    // For a solve that used up MaxIterations: whether x is shown within
    // its tolerances by the Newton correction at x itself,
    // δ = J(x)⁻¹·(A·x - b(x)), judged as equationsMet judges it. b is taken
    // at x with no tube's step limit: a limit would move the point judged,
    // and far from the root Newton's step from a moved point may land on x
    // by chance. Where the point moves all the same (a plate below its
    // cathode, which the tube takes at its cathode's voltage), the
    // residual is still x's own, A·x - b, with b and J as the tube takes
    // them there. δ is found with earlier factors, `factors`
    // where the solver holds some (its last iteration's Jacobian), else the
    // check's own, refined against J(x) for as long as each refinement
    // shrinks the last by half or more: the refinements bound what is left
    // of δ, and x is met where every unknown is within its allowance
    // whatever is left, off where one is beyond it. Where the refinements
    // do not shrink so, or leave it open, J(x) is factorised (and its
    // factors kept for the next check). Where the caller gives factorsAtX
    // (its next step factorises J(x) itself), J(x) is factorised into them
    // at once, its block kept (DenseLU::factorKeepingBlock), and they are
    // the earlier factors of the second step; where the caller's next step
    // will not take them up after all (notTakenUp: a tube's limit moves
    // its point), a correction that `factors` find far off is off first,
    // and J(x) is factorised only where they do not find it so. x is not
    // changed. Allocates nothing.
    bool ranOutWithinTolerance(const Eigen::VectorXd& x, const Eigen::MatrixXd& a, const DenseLU* factors,
                               DenseLU* factorsAtX = nullptr, bool notTakenUp = false);
    // The largest |step_i| / (RelativeTollerance·|x_i| + AbsoluteTollerance).
    double stepInTolerances(const Eigen::VectorXd& step, const Eigen::VectorXd& x) const;

    double relativeTollerance = 0;
    double absoluteTollerance = 0;
    int32_t maxIterations = 0;
    int32_t lastIterations = 0;

    // Set by solve: true when it ended on a singular system or a non-finite
    // value. x then holds the last finite solution it came with, and the
    // circuit drops the sample without advancing the capacitor histories.
    bool failed = false;
    // Set by solve; see lastSolveUnconverged and lastSolveRanOut.
    bool unconverged = false;
    bool ranOut = false;
    // Whether the context's prepared right-hand side (MNAContext::prepareRhs)
    // is that of the solve under way: the check then builds b with
    // buildPreparedRhs, bit for bit buildRhs's b.
    bool rhsPrepared = false;

    std::shared_ptr<MNAContext> context;

private:
    // Whether every residual of A·x - b(x) is rounding alone (see
    // equationsMet); leaves the residual in checkResidual, each equation's
    // rounding in checkScale, and the tubes' states kept, to be put back
    // by roundingAlone (where it is rounding) or newtonCorrection (after
    // the Jacobian at the same point).
    bool residualIsRounding(const Eigen::VectorXd& x, const Eigen::MatrixXd& a);
    bool roundingAlone(const Eigen::VectorXd& x, const Eigen::MatrixXd& a);
    // checkResidual := A·checkPoint - checkRhs.
    void formResidual(const Eigen::MatrixXd& a);
    // Each equation's rounding into checkScale, from checkRhs, checkPoint
    // and checkLinear, where it is still to be formed (roundingPending).
    void sizeRounding();
    // δ (into checkResidual) for the residual already there; false when
    // the Jacobian at checkPoint cannot be factorised.
    bool newtonCorrection();
    // After newtonCorrection: x's own distance from where Newton's step
    // from checkPoint lands, δ + (x - checkPoint), into checkResidual. A
    // tube's limit may have moved checkPoint away from x; judged from
    // there, a plate at its solution would look as far off as the limit
    // moved it.
    void correctionOf(const Eigen::VectorXd& x);
    // For unknown i, after newtonCorrection: its tolerance; the rounding's
    // reach; and |δ_i| beyond what these allow (met where it is not above
    // 0), the reach looked at only where the tolerance does not suffice.
    double tolerance(const Eigen::VectorXd& x, Eigen::Index i) const;
    double roundingReach(Eigen::Index i);
    double errorBeyond(const Eigen::VectorXd& x, Eigen::Index i);

    enum class Verdict { met, off, open };
    // ranOutWithinTolerance's work. The correction's folded right-hand
    // side into checkFolded (the fixed unknowns' corrections, their
    // residuals, after it); off where the residual is not finite, met
    // where it is rounding alone.
    Verdict residualAtRanOutPoint(const Eigen::VectorXd& x, const Eigen::MatrixXd& a);
    // The verdict on x's own correction (met or off), δ left in
    // checkCorrection (zero where the residual is rounding alone).
    Verdict correctionAt(const Eigen::VectorXd& x, const Eigen::MatrixXd& a, const DenseLU* factors,
                         DenseLU* factorsAtX, bool notTakenUp);
    // checkCorrection := J(x)⁻¹ applied to checkFolded, refined with the
    // factors given; open where the refinements leave it open.
    // With fresh factors (the solver's last iteration's) a correction ten
    // times its allowance is off at once, and the first refinement may
    // find it off; it is met only once a second refinement confirms it.
    Verdict refineCorrection(const Eigen::VectorXd& x, const DenseLU& factors, bool fresh);
    // refineCorrection's first correction, into checkCorrection: off where
    // fresh factors find it far off, else open, its size in tolerances
    // into `size`.
    Verdict firstCorrection(const Eigen::VectorXd& x, const DenseLU& factors, bool fresh, double& size);
    // The verdict on checkCorrection where each unknown's entry may be up
    // to `left` of its tolerances from its δ; the rounding's reach through
    // `factors`, J(x)'s own (own) or earlier ones, with which a verdict
    // that only the reach's rows would decide is open.
    Verdict judgeCorrection(const Eigen::VectorXd& x, double left, const DenseLU& factors, bool own);
    double reachThrough(const DenseLU& factors, Eigen::Index i);
    // For a free unknown i, a bound of reachThrough's reach, formed for
    // every unknown at once with one substitution (DenseLU::boundAbsoluteInverse).
    double reachBound(const DenseLU& factors, Eigen::Index i);
    // reachBound's work before and after its substitution.
    void boundInputs();
    void boundFinished();
    // The largest |v_i| of the free unknowns in their tolerances at x, and
    // into at (where given) its i.
    double inTolerances(const Eigen::VectorXd& v, const Eigen::VectorXd& x, Eigen::Index* at = nullptr) const;

    // The equation check's work: the point (buildRhs and buildJacobian may
    // move a tube's entry of what they are given), b, the residual and
    // then δ, each equation's rounding, a row of J⁻¹, the factors and the
    // context's Jacobian they were made of.
    Eigen::VectorXd checkPoint;
    Eigen::VectorXd checkRhs;
    Eigen::VectorXd checkResidual;
    Eigen::VectorXd checkScale;
    Eigen::VectorXd checkRow;
    DenseLU checkFactors;
    const Eigen::MatrixXd* checkJacobian = nullptr;
    // Whether the check under way (or else the last) asked the rounding's reach.
    bool reachAsked = false;
    // allowCheckWork's: what the checks may still do, and what they did.
    // affords counts work where it is left, and tells whether it was.
    double checkWorkLeft = std::numeric_limits<double>::infinity();
    double checkWorkCount = 0;
    bool affords(double work);
    // The pieces of a check, in multiply-adds at most: b and J at a point,
    // the residual with each equation's rounding and the fixed columns
    // folded (pointWork); J's factorisation with a substitution; a
    // substitution with earlier factors; a refinement (a product with J
    // and a substitution); a row of J⁻¹ with its reach; the reach's bound
    // for every unknown.
    double pointWork() const;
    double factorisationWork() const;
    double substitutionWork() const;
    double refinementWork() const;
    double rowWork() const;
    double boundWork() const;
    // Whether checkFactors hold J's factors (the one-pass solve keeps none),
    // whether checkScale is still to be formed, and the A of the check.
    bool factored = false;
    bool roundingPending = false;
    const Eigen::MatrixXd* checkLinear = nullptr;
    // ranOutWithinTolerance's: the folded right-hand side, δ, a refinement,
    // each unknown's rounding reach (below 0 where not yet asked), and the
    // factors of the last J(x) it factorised (held where keptFactors).
    Eigen::VectorXd checkFolded;
    Eigen::VectorXd checkCorrection;
    Eigen::VectorXd checkRefinement;
    Eigen::VectorXd checkReach;
    // reachBound's bounds, and whether they are formed for the factors and
    // the point of the check under way.
    Eigen::VectorXd checkReachBound;
    bool boundFormed = false;
    // Where the first correction lands, for the second.
    Eigen::VectorXd checkLanding;
    // Whether the check's J(x) took a tube's slope as zero (a plate below
    // its cathode, a grid beyond VgkMax), unlike Newton's steps.
    bool checkFlattened = false;
    // How many times its tolerance a free unknown's correction may be,
    // beyond the rounding's reach, and be met (judgeCorrection):
    // stoppingMargin, but a quarter of the first correction for the second.
    double checkMargin = stoppingMargin;
    DenseLU ranOutFactors;
    bool keptFactors = false;
    // The columns of A's entries that are not zero, row by row (those of
    // row i from linearStarts[i] to linearStarts[i + 1], in order): a
    // circuit's A holds a few entries a row, and the check's residual
    // skips the others' terms, which add nothing. Formed for the A the
    // check is given (patternOf) once the solver has taken up a changed
    // one, in storage sizeEquationCheck sized; sparseLinear is false where
    // A is too full to gain from it.
    void formLinearPattern(const Eigen::MatrixXd& a);
    std::vector<int32_t> linearStarts;
    std::vector<int32_t> linearColumns;
    const Eigen::MatrixXd* patternOf = nullptr;
    bool sparseLinear = false;
    // How far from the diagonal the entries of J's free block lie, the
    // stamps' places and A's entries that are not zero: of every A the
    // check has seen, so that factors made of an earlier J lie within it
    // too. The factors' substitutions skip what lies beyond.
    DenseLU::Band jacobianBand{0, 0};
    void widenBand(Eigen::Index row, Eigen::Index column);
};

} // namespace qel
