#include "engine/circuit/Solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/circuit/MNAContext.h"
#include "engine/circuit/ResidualSums.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

// A check's sizes: the unknowns and the free ones among them.
struct CheckSizes {
    double n = 0;
    double nu = 0;
};

CheckSizes checkSizes(const MNAContext* context) {
    if (!context) return {};
    const double n = static_cast<double>(context->getSize());
    return {n, n - static_cast<double>(context->getNumberOfFixedNodes())};
}

} // namespace

Solver::~Solver() = default;

Solver::IterationLimit::IterationLimit(Solver& limited, int32_t iterations)
    : solver(limited), own(limited.maxIterations) {
    set(iterations);
}

Solver::IterationLimit::~IterationLimit() { solver.maxIterations = own; }

void Solver::IterationLimit::set(int32_t iterations) { solver.maxIterations = std::max(iterations, 1); }

double Solver::iterationWork() const {
    return baseIterationWork(context ? static_cast<double>(context->getSize()) : 0.0);
}

// The pieces' counts, n unknowns of which nu free, nf = n - nu fixed,
// each a bound of the multiply-adds its loops do (the work of an LU
// factorisation of order nu is below nu³/3, of a pair of triangular
// substitutions nu², of a product with the free block nu², of the fixed
// columns' weights nu·nf; what runs once an entry, 1 an entry):
// - a point: b and J (a right-hand side, the base's 2000), the residual
//   and each equation's rounding (2n²), the fixed columns folded (nu·nf),
//   the corrections measured from x and their sizes (2n);
// - a factorisation with a substitution: nu³/3 + nu²;
// - a substitution with earlier factors, the correction copied and sized:
//   nu² + 2n;
// - a refinement: the product with J's free block and a substitution,
//   and their vector work: 2nu² + 4n;
// - a row of J⁻¹: a substitution of Jᵀ (nu²), its reach (nu) and the fixed
//   unknowns' weights (nu·nf), n in all: nu·n + n;
// - the reach's bound for every unknown: the fixed columns' share
//   (nu·nf) and one substitution's work (nu²), doubled (2n): nu·n + 2n.
// equationsMet is a point, a factorisation (a second where factorAndSolve
// kept none: orders up to DenseLU::smallOrder) and at most a row for every
// free unknown; with nu = n, 4n³/3 + 4n² + 2n + 2000 for n above 16.
// ranOutWithinTolerance may do twice over a point, a substitution, three
// refinements, the bound and a row for every free unknown with earlier
// factors, then a factorisation, a substitution with the bound and a row
// for every free unknown again: with nu = n about 14n³/3, three and a half
// times equationsMet's. A solve that stalls may ask equationsMet at every
// full Newton step: a solve of k iterations may check k times, each check
// about an iteration's work and more. equationCheckWork stands for one
// check, near equationsMet's worst case beyond the small orders and two
// sevenths of ranOutWithinTolerance's: the search counts what the checks
// did, lets them do what its budget has left beyond the iterations it
// gives the solve, and charges them what they did where that is more.
double Solver::pointWork() const {
    const auto [n, nu] = checkSizes(context.get());
    return baseIterationWork(n) + nu * (n - nu) + 2.0 * n;
}

double Solver::factorisationWork() const {
    const auto [n, nu] = checkSizes(context.get());
    return nu * nu * nu / 3.0 + nu * nu;
}

double Solver::substitutionWork() const {
    const auto [n, nu] = checkSizes(context.get());
    return nu * nu + 2.0 * n;
}

double Solver::refinementWork() const {
    const auto [n, nu] = checkSizes(context.get());
    return 2.0 * nu * nu + 4.0 * n;
}

double Solver::rowWork() const {
    const auto [n, nu] = checkSizes(context.get());
    return nu * n + n;
}

double Solver::boundWork() const {
    const auto [n, nu] = checkSizes(context.get());
    return nu * n + 2.0 * n;
}

double Solver::equationCheckWork() const {
    // A factorisation and a row of J⁻¹ for every unknown.
    const double n = context ? static_cast<double>(context->getSize()) : 0.0;
    return 4.0 * n * n * n / 3.0 + 2.0 * n * n;
}

void Solver::allowCheckWork(double work) {
    checkWorkLeft = work;
    checkWorkCount = 0;
}

bool Solver::affords(double work) {
    if (!(work <= checkWorkLeft)) return false;
    checkWorkLeft -= work;
    checkWorkCount += work;
    return true;
}

void Solver::sizeEquationCheck() {
    const int32_t n = context->getSize();
    for (Eigen::VectorXd* v : {&checkPoint, &checkRhs, &checkResidual, &checkScale, &checkRow, &checkFolded,
                               &checkCorrection, &checkRefinement, &checkReach, &checkReachBound, &checkLanding})
        *v = Eigen::VectorXd::Zero(n);
    checkFactors.reserve(n - context->getNumberOfFixedNodes());
    ranOutFactors.reserve(n - context->getNumberOfFixedNodes());
    keptFactors = false;
    allowCheckWork(std::numeric_limits<double>::infinity());
    // Beyond a quarter of A's entries the full product costs less.
    linearStarts.assign(static_cast<size_t>(n) + 1, 0);
    linearColumns.assign(static_cast<size_t>(n) * static_cast<size_t>(n) / 4, 0);
    patternOf = nullptr;
    for (const int32_t place : context->getStampedPlaces()) widenBand(place % n, place / n);
}

void Solver::widenBand(Eigen::Index row, Eigen::Index column) {
    const Eigen::Index nu = checkPoint.size() - context->getNumberOfFixedNodes();
    if (row >= nu || column >= nu) return;
    jacobianBand.lower = std::max(jacobianBand.lower, static_cast<int32_t>(row - column));
    jacobianBand.upper = std::max(jacobianBand.upper, static_cast<int32_t>(column - row));
}

void Solver::formLinearPattern(const Eigen::MatrixXd& a) {
    const Eigen::Index n = a.rows();
    const size_t capacity = linearColumns.size();
    size_t count = 0;
    patternOf = &a;
    for (Eigen::Index i = 0; i < n; ++i) {
        linearStarts[static_cast<size_t>(i)] = static_cast<int32_t>(count);
        for (Eigen::Index c = 0; c < n; ++c) {
            // A NaN is no zero: its terms are taken.
            if (a(i, c) == 0.0) continue;
            widenBand(i, c);
            if (count < capacity) linearColumns[count] = static_cast<int32_t>(c);
            ++count;
        }
    }
    linearStarts[static_cast<size_t>(n)] = static_cast<int32_t>(count);
    sparseLinear = count <= capacity;
}

void Solver::formResidual(const Eigen::MatrixXd& a) {
    ResidualSums::dense(a.data(), a.rows(), checkPoint.data(), checkRhs.data(), checkPoint.size(),
                        checkResidual.data(), nullptr);
}

bool Solver::residualIsRounding(const Eigen::VectorXd& x, const Eigen::MatrixXd& a) {
    const Eigen::Index n = checkPoint.size();
    for (Eigen::Index i = 0; i < n; ++i) checkPoint[i] = x[i];
    // The check looks and steers nothing: the tubes' limits stay those the
    // solve left (put back by roundingAlone or newtonCorrection).
    context->keepEstimateStates();
    context->buildRhs(checkPoint, checkRhs);
    formResidual(a);
    checkLinear = &a;
    roundingPending = true;
    sizeRounding();
    // A tube's limit may have moved the point the equations were asked at
    // (a plate that the solve's last step doubled): their rounding there
    // says nothing of x.
    bool rounding = true;
    for (Eigen::Index i = 0; i < n; ++i) rounding &= checkPoint[i] == x[i] && std::fabs(checkResidual[i]) <= checkScale[i];
    return rounding;
}

void Solver::correctionOf(const Eigen::VectorXd& x) {
    for (Eigen::Index i = 0; i < checkResidual.size(); ++i) checkResidual[i] += x[i] - checkPoint[i];
}

void Solver::sizeRounding() {
    if (!roundingPending) return;
    // Each equation against the terms it sums itself: a wire of a micro-ohm
    // sums terms of 10^8 A, and its rounding says nothing of a divider's.
    // Where the system spreads one equation's rounding to others, the
    // Newton correction shows it, and roundingReach allows for it.
    const Eigen::MatrixXd& a = *checkLinear;
    const Eigen::Index n = checkPoint.size();
    ResidualSums::dense(a.data(), a.rows(), checkPoint.data(), checkRhs.data(), n, nullptr, checkScale.data());
    const double unit = roundingResidual * std::numeric_limits<double>::epsilon();
    for (Eigen::Index i = 0; i < n; ++i) checkScale[i] *= unit;
    roundingPending = false;
}

bool Solver::newtonCorrection() {
    // The equations' own slopes (MNAContext::setFlatBelowCathode).
    context->setFlatBelowCathode(true);
    const Eigen::MatrixXd& jacobian = context->buildJacobian(checkPoint);
    context->setFlatBelowCathode(false);
    context->restoreEstimateStates();
    checkJacobian = &jacobian;
    if (!affords(factorisationWork())) return false;
    const auto n = static_cast<int32_t>(checkPoint.size());
    const int32_t nu = n - context->getNumberOfFixedNodes();
    // The rows of fixed-voltage unknowns are unit rows: their correction is
    // their residual, and their columns move to the right-hand side.
    double* d = checkResidual.data();
    for (int32_t f = nu; f < n; ++f)
        for (int32_t i = 0; i < nu; ++i) d[i] -= d[f] * jacobian(i, f);
    // The factors themselves only where the rounding's reach is asked:
    // kept where the last check asked it (a solver whose samples end
    // unconverged asks it every time), else one pass that keeps none.
    factored = reachAsked;
    reachAsked = false;
    if (nu == 0) return true;
    if (factored) {
        if (checkFactors.factor(jacobian.data(), n, nu) != 0 || checkFactors.solve(d) != 0) return false;
    } else if (checkFactors.factorAndSolve(jacobian.data(), n, nu, d) != 0) {
        return false;
    } else {
        // Beyond the orders it solves in registers, the one pass is factor
        // then solve: the factors are J's, and the reach needs no others.
        factored = nu > DenseLU::smallOrder;
    }
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(d[i])) return false;
    return true;
}

double Solver::tolerance(const Eigen::VectorXd& x, Eigen::Index i) const {
    return relativeTollerance * std::fabs(x[i]) + absoluteTollerance;
}

double Solver::roundingReach(Eigen::Index i) {
    const Eigen::MatrixXd& jacobian = *checkJacobian;
    const Eigen::Index n = checkPoint.size();
    const Eigen::Index nu = n - context->getNumberOfFixedNodes();
    sizeRounding();
    reachAsked = true;
    if (i >= nu) return checkScale[i];
    // A reach the check cannot pay for is none: the verdict only the
    // tolerance gives, as strict as any.
    if (!factored) {
        if (!affords(factorisationWork())) return 0;
        if (checkFactors.factor(jacobian.data(), static_cast<int32_t>(n), static_cast<int32_t>(nu)) != 0) return 0;
        factored = true;
    }
    if (!affords(rowWork())) return 0;
    // Row i of J⁻¹ weighs every equation's rounding: Σ_j |J⁻¹_ij|·rounding_j.
    double* row = checkRow.data();
    for (Eigen::Index j = 0; j < nu; ++j) row[j] = j == i ? 1.0 : 0.0;
    if (checkFactors.solveTransposed(row) != 0) return 0;
    double reach = 0;
    for (Eigen::Index j = 0; j < nu; ++j) reach += std::fabs(row[j]) * checkScale[j];
    for (Eigen::Index f = nu; f < n; ++f) {
        double weight = 0;
        for (Eigen::Index j = 0; j < nu; ++j) weight += row[j] * jacobian(j, f);
        reach += std::fabs(weight) * checkScale[f];
    }
    return std::isfinite(reach) ? reach : 0;
}

double Solver::errorBeyond(const Eigen::VectorXd& x, Eigen::Index i) {
    const double correction = std::fabs(checkResidual[i]);
    // What no number measures is met by nothing.
    if (!std::isfinite(correction) || !std::isfinite(x[i])) return std::numeric_limits<double>::infinity();
    // Within twice its own tolerance, |x_i| its own value: no more work.
    // Beyond it, only as far as rounding alone reaches: an output that a
    // capacitor ties to a plate of 200 V is judged by its own value, not
    // by the plate's.
    const double left = correction - stoppingMargin * tolerance(x, i);
    return left <= 0 ? left : left - roundingReach(i);
}

bool Solver::equationsMetFrom(const Eigen::VectorXd& x, const Eigen::VectorXd& start, const Eigen::VectorXd& rhs,
                              const Eigen::MatrixXd& a, const Eigen::VectorXd* residual) {
    if (!affords(pointWork())) return false;
    const Eigen::Index n = checkPoint.size();
    for (Eigen::Index i = 0; i < n; ++i) {
        checkPoint[i] = start[i];
        checkRhs[i] = rhs[i];
    }
    if (residual) {
        for (Eigen::Index i = 0; i < n; ++i) checkResidual[i] = (*residual)[i];
    } else {
        formResidual(a);
    }
    // Each equation's rounding only where its reach is asked.
    checkLinear = &a;
    roundingPending = true;
    // The tubes were evaluated at start by the iteration itself.
    context->keepEstimateStates();
    if (!newtonCorrection()) return false;
    // Newton's step from start lands where the solution is, but for what
    // is second order in how far start lay: x is judged by how far from
    // there it is.
    correctionOf(x);
    for (Eigen::Index i = 0; i < n; ++i)
        if (errorBeyond(x, i) > 0) return false;
    return true;
}

double Solver::stepInTolerances(const Eigen::VectorXd& step, const Eigen::VectorXd& x) const {
    double largest = 0;
    for (Eigen::Index i = 0; i < step.size(); ++i) {
        const double size = std::fabs(step[i]) / tolerance(x, i);
        if (std::isnan(size)) return std::numeric_limits<double>::infinity();
        largest = std::max(largest, size);
    }
    return largest;
}

double Solver::inTolerances(const Eigen::VectorXd& v, const Eigen::VectorXd& x, Eigen::Index* at) const {
    const Eigen::Index nu = v.size() - context->getNumberOfFixedNodes();
    double largest = 0;
    for (Eigen::Index i = 0; i < nu; ++i) {
        const double size = std::fabs(v[i]) / tolerance(x, i);
        if (std::isnan(size)) return std::numeric_limits<double>::infinity();
        if (size > largest) {
            largest = size;
            if (at) *at = i;
        }
    }
    return largest;
}

Solver::Verdict Solver::residualAtRanOutPoint(const Eigen::VectorXd& x, const Eigen::MatrixXd& a) {
    const Eigen::Index n = checkPoint.size();
    const Eigen::Index nu = n - context->getNumberOfFixedNodes();
    for (Eigen::Index i = 0; i < n; ++i) checkPoint[i] = x[i];
    // The equations themselves: no step limit of the solve's, which is put
    // back afterwards.
    context->keepEstimateStates();
    context->forgetEstimateStates();
    if (rhsPrepared)
        context->buildPreparedRhs(checkPoint, checkRhs);
    else
        context->buildRhs(checkPoint, checkRhs);
    // With no step limit a tube moves only a plate (or screen) below its
    // cathode, which it takes at the cathode's voltage: b is then b(x) of
    // the very equations the solve and its root share, and the residual
    // is x's own. A driven coupling capacitor can hold a plate at its
    // root far below its cathode. There no current moves with the plate,
    // and J is asked so (below).
    // The residual and each equation's rounding in one pass.
    double* residual = checkResidual.data();
    double* scale = checkScale.data();
    if (patternOf != &a) formLinearPattern(a);
    // A zero times an infinite x_c is no zero: such an x takes every term.
    bool finite = sparseLinear;
    for (Eigen::Index i = 0; i < n && finite; ++i) finite = std::isfinite(x[i]);
    if (finite)
        ResidualSums::sparse(a.data(), a.rows(), linearStarts.data(), linearColumns.data(), x.data(),
                             checkRhs.data(), n, residual, scale);
    else
        ResidualSums::dense(a.data(), a.rows(), x.data(), checkRhs.data(), n, residual, scale);
    const double unit = roundingResidual * std::numeric_limits<double>::epsilon();
    bool rounding = true;
    for (Eigen::Index i = 0; i < n; ++i) {
        scale[i] *= unit;
        rounding &= std::fabs(residual[i]) <= scale[i];
    }
    checkLinear = &a;
    roundingPending = false;
    if (rounding) {
        context->restoreEstimateStates();
        return Verdict::met;
    }
    // J(x) of the equations themselves: a plate below its cathode, taken
    // at the cathode's voltage, moves no current, and the slope a tube has
    // at its cathode would take a plate thousands of volts below it for
    // one a few volts from its root. Asked at x itself, so that the tubes
    // see which electrodes lie below their cathodes.
    for (Eigen::Index i = 0; i < n; ++i) checkPoint[i] = x[i];
    const uint64_t flattenedBefore = context->getFlattened();
    context->setFlatBelowCathode(true);
    const Eigen::MatrixXd& jacobian = context->buildJacobian(checkPoint);
    context->setFlatBelowCathode(false);
    context->restoreEstimateStates();
    checkJacobian = &jacobian;
    // Then J(x) is not the Jacobian of Newton's steps at x, and the
    // factors of its last iteration are no nearer J(x) than earlier ones.
    checkFlattened = context->getFlattened() != flattenedBefore;
    // The rows of fixed-voltage unknowns are unit rows: their correction is
    // their residual, and their columns move to the right-hand side.
    double* folded = checkFolded.data();
    for (Eigen::Index i = 0; i < n; ++i) folded[i] = checkResidual[i];
    for (Eigen::Index f = nu; f < n; ++f)
        for (Eigen::Index i = 0; i < nu; ++i) folded[i] -= folded[f] * jacobian(i, f);
    for (Eigen::Index i = 0; i < n; ++i)
        if (!std::isfinite(folded[i])) return Verdict::off;
    return Verdict::open;
}

double Solver::reachThrough(const DenseLU& factors, Eigen::Index i) {
    if (checkReach[i] >= 0) return checkReach[i];
    const Eigen::MatrixXd& jacobian = *checkJacobian;
    const Eigen::Index n = checkPoint.size();
    const Eigen::Index nu = n - context->getNumberOfFixedNodes();
    double reach = checkScale[i];
    // A reach the check cannot pay for is none (and left unasked): every
    // verdict it weighs in is then as strict as any.
    if (i < nu && !affords(rowWork())) return 0;
    if (i < nu) {
        // Row i of J⁻¹ weighs every equation's rounding: Σ_j |J⁻¹_ij|·rounding_j.
        double* row = checkRow.data();
        for (Eigen::Index j = 0; j < nu; ++j) row[j] = j == i ? 1.0 : 0.0;
        factors.substituteTransposed(row, jacobianBand);
        reach = 0;
        for (Eigen::Index j = 0; j < nu; ++j) reach += std::fabs(row[j]) * checkScale[j];
        for (Eigen::Index f = nu; f < n; ++f) {
            double weight = 0;
            for (Eigen::Index j = 0; j < nu; ++j) weight += row[j] * jacobian(j, f);
            reach += std::fabs(weight) * checkScale[f];
        }
    }
    checkReach[i] = std::isfinite(reach) ? reach : 0;
    return checkReach[i];
}

void Solver::boundInputs() {
    // Σ_j |J⁻¹_ij|·(rounding_j + Σ_f |J_jf|·rounding_f) bounds what
    // reachThrough sums, the fixed unknowns' weights included.
    const Eigen::MatrixXd& jacobian = *checkJacobian;
    const Eigen::Index n = checkPoint.size();
    const Eigen::Index nu = n - context->getNumberOfFixedNodes();
    double* bound = checkReachBound.data();
    for (Eigen::Index j = 0; j < nu; ++j) bound[j] = checkScale[j];
    for (Eigen::Index f = nu; f < n; ++f)
        for (Eigen::Index j = 0; j < nu; ++j) bound[j] += std::fabs(jacobian(j, f)) * checkScale[f];
}

void Solver::boundFinished() {
    // Twice: the rounding of this sum and of reachThrough's own stays far
    // below a factor of two.
    const Eigen::Index nu = checkPoint.size() - context->getNumberOfFixedNodes();
    for (Eigen::Index j = 0; j < nu; ++j) checkReachBound[j] *= 2.0;
    boundFormed = true;
}

double Solver::reachBound(const DenseLU& factors, Eigen::Index i) {
    if (!boundFormed) {
        // Unpaid, no bound: an unknown beyond its allowance is off.
        if (!affords(boundWork())) return 0;
        boundInputs();
        factors.boundAbsoluteInverse(checkReachBound.data(), jacobianBand);
        boundFinished();
    }
    return checkReachBound[i];
}

Solver::Verdict Solver::judgeCorrection(const Eigen::VectorXd& x, double left, const DenseLU& factors, bool own) {
    const Eigen::Index n = checkPoint.size();
    const Eigen::Index nu = n - context->getNumberOfFixedNodes();
    // Off beyond a bound of the reach is off beyond the reach: most
    // samples that ran out are found off so, and every unknown is asked
    // so before any row of J⁻¹ is formed. The verdict is off where any
    // unknown is off either way, whichever is asked first.
    bool rowsAsked = false;
    for (Eigen::Index i = 0; i < n; ++i) {
        const double correction = std::fabs(checkCorrection[i]);
        // What no number measures is met by nothing.
        if (!std::isfinite(correction) || !std::isfinite(x[i])) return Verdict::off;
        const double slack = i < nu ? left * tolerance(x, i) : 0.0;
        const double allowed = (i < nu ? checkMargin : stoppingMargin) * tolerance(x, i);
        if (correction + slack <= allowed) continue;
        if (i < nu && correction - slack > allowed + reachBound(factors, i)) return Verdict::off;
        rowsAsked = true;
    }
    if (!rowsAsked) return Verdict::met;
    // Earlier factors find J(x)'s correction, refined, but not its reach:
    // kept from a sample whose grid conducted, they put a grid's reach at
    // a tenth of a millivolt where J(x)'s puts it at 1e-13 V, and let
    // samples pass that lay nine tolerances off. Where the reach decides,
    // J(x)'s own factors do.
    if (!own) return Verdict::open;
    bool open = false;
    for (Eigen::Index i = 0; i < n; ++i) {
        const double correction = std::fabs(checkCorrection[i]);
        const double slack = i < nu ? left * tolerance(x, i) : 0.0;
        const double allowed = (i < nu ? checkMargin : stoppingMargin) * tolerance(x, i);
        if (correction + slack <= allowed) continue;
        const double reach = reachThrough(factors, i);
        if (correction - slack > allowed + reach) return Verdict::off;
        open |= correction + slack > allowed + reach;
    }
    return open ? Verdict::open : Verdict::met;
}

Solver::Verdict Solver::firstCorrection(const Eigen::VectorXd& x, const DenseLU& factors, bool fresh,
                                        double& size) {
    // A check that cannot pay for its next piece is off.
    if (!affords(substitutionWork())) return Verdict::off;
    const Eigen::Index n = checkPoint.size();
    double* d = checkCorrection.data();
    for (Eigen::Index i = 0; i < n; ++i) d[i] = checkFolded[i];
    factors.substitute(d, jacobianBand);
    Eigen::Index largest = 0;
    size = inTolerances(checkCorrection, x, &largest);
    // A correction far beyond its allowance, with factors of a Jacobian
    // near J(x) (Newton's last iteration's), is off whatever refinements
    // would add to it. Earlier factors may be of a Jacobian far from J(x)
    // (a grid that conducted then and does not now, or the reverse), and
    // their first correction may lie a thousand times as far out as J(x)'s
    // own with x within its tolerance: only refinements that shrink tell.
    if (fresh && size > freshFarOff * stoppingMargin) {
        const double allowed = stoppingMargin * tolerance(x, largest) + reachThrough(factors, largest);
        if (std::fabs(d[largest]) > freshFarOff * allowed) return Verdict::off;
    }
    return Verdict::open;
}

Solver::Verdict Solver::refineCorrection(const Eigen::VectorXd& x, const DenseLU& factors, bool fresh) {
    const Eigen::MatrixXd& jacobian = *checkJacobian;
    const Eigen::Index n = checkPoint.size();
    const Eigen::Index nu = n - context->getNumberOfFixedNodes();
    double* d = checkCorrection.data();
    double* r = checkRefinement.data();
    double last = 0;
    if (firstCorrection(x, factors, fresh, last) == Verdict::off) return Verdict::off;
    for (int32_t m = 0; m < correctionRefinements; ++m) {
        if (!affords(refinementWork())) return Verdict::off;
        for (Eigen::Index i = 0; i < nu; ++i) r[i] = checkFolded[i];
        for (Eigen::Index c = 0; c < nu; ++c) {
            const double value = d[c];
            const double* column = jacobian.data() + c * n;
            for (Eigen::Index i = 0; i < nu; ++i) r[i] -= column[i] * value;
        }
        factors.substitute(r, jacobianBand);
        for (Eigen::Index i = 0; i < nu; ++i) d[i] += r[i];
        const double size = inTolerances(checkRefinement, x);
        // Refinements that do not shrink fast say nothing of what is left.
        if (!(size <= 0.5 * last)) return Verdict::open;
        // What the later refinements may still add, as many as would
        // shrink by this one's ratio.
        const double ratio = last > 0 ? size / last : 0.0;
        last = size;
        if (m == 0 && !fresh) continue;
        const Verdict verdict = judgeCorrection(x, size * ratio / (1.0 - ratio), factors, false);
        if (verdict == Verdict::off || (verdict == Verdict::met && m > 0)) return verdict;
    }
    return Verdict::open;
}

bool Solver::ranOutWithinTolerance(const Eigen::VectorXd& x, const Eigen::MatrixXd& a, const DenseLU* factors,
                                   DenseLU* factorsAtX, bool notTakenUp) {
    if (correctionAt(x, a, factors, factorsAtX, notTakenUp) != Verdict::met) return false;
    // A correction well within its allowance is the error itself. One
    // nearer the allowance may be a slope that hides how far the root
    // lies (a grid far into conduction): a second step, from where the
    // first lands, confirms it where it shrinks to a quarter or less,
    // beyond what rounding alone reaches. No step shrinks that part: a
    // micro-ohm plate wire leaves its plate, and an output coupled to it,
    // uncertain by tenths of a volt, and the second correction of an output
    // whose tolerance is a millivolt is that rounding, whichever way.
    // So too where the step crosses a grid's VgkMax, a kink: the slope
    // below it hides a root beyond, where the current holds still.
    const double first = inTolerances(checkCorrection, x);
    const Eigen::Index n = x.size();
    for (Eigen::Index i = 0; i < n; ++i) checkLanding[i] = x[i] - checkCorrection[i];
    const bool crosses = context->gridsCapped(checkLanding, false) != context->gridsCapped(x, false);
    if (!(first > stoppingMargin / 4) && !crosses) return true;
    checkMargin = std::max(first, crosses ? stoppingMargin : 0.0) / 4;
    const Verdict second = correctionAt(checkLanding, a, factorsAtX ? factorsAtX : factors, nullptr, false);
    checkMargin = stoppingMargin;
    return second == Verdict::met;
}

Solver::Verdict Solver::correctionAt(const Eigen::VectorXd& x, const Eigen::MatrixXd& a, const DenseLU* factors,
                                     DenseLU* factorsAtX, bool notTakenUp) {
    checkReach.setConstant(-1.0);
    boundFormed = false;
    checkCorrection.setZero();
    if (!affords(pointWork())) return Verdict::off;
    Verdict verdict = residualAtRanOutPoint(x, a);
    if (verdict != Verdict::open) return verdict;
    const Eigen::Index n = checkPoint.size();
    const auto nu = static_cast<int32_t>(n - context->getNumberOfFixedNodes());
    const DenseLU* earlier = factors ? factors : keptFactors ? &ranOutFactors : nullptr;
    const bool fresh = factors != nullptr && !checkFlattened;
    if (nu > 0 && earlier && !factorsAtX) {
        verdict = refineCorrection(x, *earlier, fresh);
        if (verdict != Verdict::open) return verdict;
    } else if (nu > 0 && earlier && notTakenUp) {
        // J(x)'s factors would serve the verdict alone: most such samples
        // are far off, and found so without them.
        double size = 0;
        if (firstCorrection(x, *earlier, fresh, size) == Verdict::off) return Verdict::off;
    }
    // J(x)'s own factors: the caller's, who takes them up next, or kept to
    // stand for the next check's.
    DenseLU& own = factorsAtX ? *factorsAtX : ranOutFactors;
    for (Eigen::Index i = 0; i < n; ++i) checkCorrection[i] = checkFolded[i];
    if (nu > 0) {
        // The factorisation and the substitution, and beyond the small
        // orders the reach's bound with it (there reachBound pays for it
        // where it is asked).
        const bool bounded = nu > DenseLU::smallOrder;
        if (!affords(factorisationWork() + substitutionWork() + (bounded ? boundWork() : 0.0))) return Verdict::off;
        const bool made = factorsAtX ? own.factorKeepingBlock(checkJacobian->data(), static_cast<int32_t>(n), nu,
                                                             context->getLinearBuilds()) == 0
                                     : own.factor(checkJacobian->data(), static_cast<int32_t>(n), nu) == 0;
        if (!factorsAtX) keptFactors = made;
        if (!made) return Verdict::off;
        checkReach.setConstant(-1.0);
        if (bounded) {
            // The reach's bound with δ, where the substitutions are chains
            // of divisions that overlap: most samples that ran out are
            // off, and judged so by it.
            boundInputs();
            own.substituteAndBound(checkCorrection.data(), checkReachBound.data(), jacobianBand);
            boundFinished();
        } else {
            own.substitute(checkCorrection.data(), jacobianBand);
            boundFormed = false;
        }
    }
    return judgeCorrection(x, 0.0, own, true) == Verdict::met ? Verdict::met : Verdict::off;
}

bool Solver::roundingAlone(const Eigen::VectorXd& x, const Eigen::MatrixXd& a) {
    if (!residualIsRounding(x, a)) return false;
    context->restoreEstimateStates();
    return true;
}

bool Solver::equationsMet(const Eigen::VectorXd& x, const Eigen::MatrixXd& a) {
    if (!affords(pointWork())) return false;
    if (roundingAlone(x, a)) return true;
    if (!newtonCorrection()) return false;
    correctionOf(x);
    for (Eigen::Index i = 0; i < checkResidual.size(); ++i)
        if (errorBeyond(x, i) > 0) return false;
    return true;
}

Solver::ErrorLeft Solver::errorLeftAt(const Eigen::VectorXd& x) {
    ErrorLeft left;
    if (!context || x.size() != context->getSize()) return left;
    sizeEquationCheck();
    if (roundingAlone(x, context->getLinearMatrix())) return left;
    if (!newtonCorrection()) return left;
    correctionOf(x);
    left.error = -std::numeric_limits<double>::infinity();
    for (Eigen::Index i = 0; i < checkResidual.size(); ++i) {
        // As the absolute tolerance measures it.
        const double error = errorBeyond(x, i) + absoluteTollerance;
        if (error > left.error) {
            left.error = error;
            left.unknown = static_cast<int32_t>(i);
        }
    }
    return left;
}

void Solver::setProperty(const std::string& name, double) { checkProperty(name); }

void Solver::checkProperty(const std::string& name) const {
    throw OperationNotSupportedException("Solver: Cannot change the property " + name);
}

void Solver::bindContext(const std::shared_ptr<MNAContext>& mnaContext, const char* solverName, bool propertiesSet) {
    context = mnaContext;
    if (!propertiesSet)
        throw QELException(std::string(solverName) + ": Properties must be set before calling init().");
    if (!context) throw QELException(std::string(solverName) + ": init without a context.");
}

void Solver::requireContext(const char* solverName) const {
    if (!context) throw QELException(std::string(solverName) + ": initMatrix before init.");
}

void Solver::requireSize(const Eigen::VectorXd& x, Eigen::Index n, const char* solverName) {
    if (x.size() != n)
        throw QELException(std::string(solverName) + ": the solution vector does not match the circuit's size.");
}

const std::string& Solver::requiredProperty(const PropertyMap& properties, const std::string& key,
                                            const std::string& prefix) {
    return RequiredProperty::read(properties, key, {.prefix = prefix});
}

float Solver::positiveProperty(const PropertyMap& properties, const std::string& key, const std::string& shownAs,
                               const std::string& prefix) {
    const float value = static_cast<float>(Util::parseDouble(requiredProperty(properties, key, prefix)));
    if (!(value > 0))
        throw InvalidArgumentException(prefix + key + " must be greater than 0. " + shownAs + "=" + toString(value));
    return value;
}

int32_t Solver::maxIterationsProperty(const PropertyMap& properties, const std::string& prefix) {
    const int32_t value = Util::parseInt(requiredProperty(properties, "MaxIterations", prefix));
    if (value < 1)
        throw InvalidArgumentException(prefix + "MaxIterations must be greater than 0. MaxIterations=" +
                                       toString(value));
    checkMaxIterationsLimit(value, prefix);
    return value;
}

void Solver::checkMaxIterationsLimit(int32_t value, const std::string& prefix) {
    if (value > maxIterationsLimit)
        throw InvalidArgumentException(prefix + "MaxIterations must be less than or equal to " +
                                       toString(maxIterationsLimit) + ". MaxIterations=" + toString(value));
}

} // namespace qel
