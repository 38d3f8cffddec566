#include "engine/circuit/NewtonSolver.h"

#include <cblas.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/kernels/InstructionSet.h"

namespace qel {

namespace {

const std::string* find(const PropertyMap& properties, const std::string& key) {
    auto found = properties.find(key);
    return found == properties.end() ? nullptr : &found->second;
}

const std::string prefix = "NewtonSolver: ";

// "true" in any mix of letter case.
bool isTrueIgnoringCase(const std::string& text) {
    static const std::string word = "true";
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// res := Â·w - b for a system of N unknowns (Â column-major; res may be b):
// with the order a compile-time constant the loops unroll.
template <size_t N>
[[gnu::always_inline]] inline void smallResidual(const double* a, const double* w, const double* b, double* res) {
    size_t first = 0;
#if defined(__SSE2__)
    // Two rows to a register, each lane one row's sum in the order below.
    // The entries of b were just stored one by one, so they are read one by
    // one too: left to itself the compiler merges the two loads into one of
    // both entries, which waits until both stores have retired. The empty
    // statement between the loads keeps them apart.
    constexpr size_t pairs = N / 2;
    if constexpr (pairs > 0) {
        const __m128d sign = _mm_set1_pd(-0.0);
        __m128d sums[pairs];
        for (size_t k = 0; k < pairs; ++k) {
            __m128d low = _mm_load_sd(b + 2 * k);
            __asm__("" : "+x"(low));
            sums[k] = _mm_xor_pd(_mm_loadh_pd(low, b + 2 * k + 1), sign);
        }
        for (size_t c = 0; c < N; ++c) {
            const __m128d value = _mm_set1_pd(w[c]);
            const double* column = a + c * N;
            for (size_t k = 0; k < pairs; ++k)
                sums[k] = _mm_add_pd(sums[k], _mm_mul_pd(_mm_loadu_pd(column + 2 * k), value));
        }
        for (size_t k = 0; k < pairs; ++k) _mm_storeu_pd(res + 2 * k, sums[k]);
        first = 2 * pairs;
    }
#endif
    for (size_t i = first; i < N; ++i) res[i] = -b[i];
    for (size_t c = 0; c < N; ++c) {
        const double value = w[c];
        const double* column = a + c * N;
        for (size_t i = first; i < N; ++i) res[i] += column[i] * value;
    }
}

// to := from (of the same size), one entry at a time: the solver's vectors
// are written entry by entry, and a copy in pairs (as Eigen's assignment
// makes it) would wait for those stores to retire.
void copyEntries(const Eigen::VectorXd& from, Eigen::VectorXd& to) {
    const double* source = from.data();
    double* target = to.data();
    for (Eigen::Index i = 0; i < from.size(); ++i) target[i] = source[i];
}

// The rows of fixed-voltage unknowns (nu to n - 1) are unit rows: their
// corrections are their residuals, and their columns of the column-major
// Jacobian move to the right-hand side d. Inlined, so that compile-time
// bounds unroll.
[[gnu::always_inline]] inline void foldFixedColumns(const double* jacobian, int32_t n, int32_t nu, double* d) {
    for (int32_t f = nu; f < n; ++f) {
        const double* column = jacobian + static_cast<size_t>(f) * static_cast<size_t>(n);
        const double value = d[f];
        for (int32_t i = 0; i < nu; ++i) d[i] -= value * column[i];
    }
}

using Residual = void (*)(const double*, const double*, const double*, double*);

template <size_t... I>
constexpr std::array<Residual, sizeof...(I)> smallResiduals(std::index_sequence<I...>) {
    return {&smallResidual<I + 1>...};
}

// Entry n - 1 serves n unknowns.
constexpr auto residualOfOrder = smallResiduals(std::make_index_sequence<static_cast<size_t>(DenseLU::smallOrder)>());

// The largest |step_i| - relative·|estimate_i| of n entries; finite turns
// false when one of them is not a finite number. Two running maxima, so that
// one comparison need not wait for the one before; the largest of a set is
// the same in any order.
inline double largestErrorOf(const double* step, const double* estimate, int64_t n, double relative,
                             bool& finite) {
    double even = -std::numeric_limits<double>::infinity();
    double odd = even;
    int64_t i = 0;
    for (; i + 1 < n; i += 2) {
        const double e0 = std::fabs(step[i]) - relative * std::fabs(estimate[i]);
        const double e1 = std::fabs(step[i + 1]) - relative * std::fabs(estimate[i + 1]);
        finite &= static_cast<int>(std::isfinite(e0)) & static_cast<int>(std::isfinite(e1));
        even = std::max(even, e0);
        odd = std::max(odd, e1);
    }
    if (i < n) {
        const double e = std::fabs(step[i]) - relative * std::fabs(estimate[i]);
        finite &= std::isfinite(e);
        even = std::max(even, e);
    }
    return std::max(even, odd);
}

} // namespace

NewtonSolver::NewtonSolver() = default;

NewtonSolver::~NewtonSolver() = default;

void NewtonSolver::setProperties(const PropertyMap& properties) {
    relativeTollerance = positiveProperty(properties, "RelativeTollerance", "relativeTollerance", prefix);
    absoluteTollerance = positiveProperty(properties, "AbsoluteTollerance", "AbsoluteTollerance", prefix);
    const std::string* text = find(properties, "Relaxation");
    relaxation = text ? static_cast<float>(Util::parseDouble(*text)) : 1.0f;
    if (!(relaxation > 0 && relaxation <= 1))
        throw InvalidArgumentException(
            "NewtonSolver: Relaxation must be greater than 0 and less than or equal to 1. Relaxation=" +
            toString(static_cast<float>(relaxation)));
    if ((text = find(properties, "FixedPointSteps"))) {
        fixedPointSteps = Util::parseInt(*text);
        if (fixedPointSteps < 0)
            throw InvalidArgumentException(
                "NewtonSolver: FixedPointSteps must be greater than or equal to 0. FixedPointSteps=" +
                toString(fixedPointSteps));
    }
    if ((text = find(properties, "UseDiagonalNewton"))) useDiagonalNewton = isTrueIgnoringCase(*text);
    maxIterations = maxIterationsProperty(properties, prefix);
    text = find(properties, "Accelerate");
    accelerate = text && Util::boolConverter(*text);
    if (accelerate) {
        text = find(properties, "ErrorCorrectionFactor");
        errorCorrectionFactor = text ? Util::stringToFloat(*text) : 0.0;
        text = find(properties, "ExtrapolationOrder");
        extrapolationOrder = text ? Util::stringToInt(*text) : 1;
    }
    propertiesSet = true;
}

void NewtonSolver::setProperty(const std::string& name, double value) {
    if (name != "MaxIterations") {
        Solver::setProperty(name, value);
        return;
    }
    // A control's transform may give any number: it is rounded (halves away
    // from zero). What rounds below one (none would freeze the output), NaN
    // and the infinities are refused, reported as given, and the old count
    // stays. NaN and -inf fail the first test, +inf the second.
    const double rounded = std::round(value);
    if (!(rounded >= 1))
        throw InvalidArgumentException(prefix + "MaxIterations must round to a whole number greater than 0. "
                                                "MaxIterations=" + toString(value));
    if (rounded > maxIterationsLimit)
        throw InvalidArgumentException(prefix + "MaxIterations must be less than or equal to " +
                                       toString(maxIterationsLimit) + ". MaxIterations=" + toString(value));
    maxIterations = static_cast<int32_t>(rounded);
}

void NewtonSolver::checkProperty(const std::string& name) const {
    if (name != "MaxIterations") Solver::checkProperty(name);
}

void NewtonSolver::init(const std::shared_ptr<MNAContext>& mnaContext) {
    bindContext(mnaContext, "NewtonSolver", propertiesSet);
    initMatrix();
    for (Eigen::VectorXd* v : {&fixedPointRhs, &previous, &d, &r, &h1, &h2, &w, &p}) *v = Eigen::VectorXd::Zero(n);
    sizeEquationCheck();
    historySeeded = false;
    initialized = true;
}

void NewtonSolver::initMatrix() {
    requireContext("NewtonSolver");
    linearMatrix = context->getLinearMatrix();
    linearMatrixTaken();
    if (fixedPointSteps > 0) linearLU.compute(linearMatrix);
    if (initialized) {
        if (linearMatrix.rows() != n)
            throw QELException("Newton Solver.initMatrix: a changed number of rows after initialization.");
        return;
    }
    n = linearMatrix.rows();
    nu = static_cast<int32_t>(n) - context->getNumberOfFixedNodes();
    leadingDimension = static_cast<int32_t>(n);
    factors.reserve(nu);
    fixedSizeStep = fixedSizeStepFor(n, nu, InstructionSet::level() >= InstructionSet::Avx512);
    if (takesFullSteps() && !accelerate && !fixedSizeStep) {
        // J is A but where the stamps write: those places of the block are
        // what can tell two Jacobians of the same A apart.
        std::vector<int32_t> places;
        for (const int32_t place : context->getStampedPlaces())
            if (place % n < nu && place / n < nu) places.push_back(place);
        factors.keepPlaces(nu, leadingDimension, places);
    }
}

void NewtonSolver::predict(const Eigen::VectorXd& x) {
    // The first solve has no earlier solutions: the starting solution (the
    // operating point, or zero) stands for them, so that it is predicted to
    // stay where it is. Zeros there would start from (2 + ErrorCorrectionFactor)
    // times it, and a solve that cannot come back from so far within
    // MaxIterations would hand its stray iterate on to every later prediction.
    if (!historySeeded) {
        copyEntries(x, h1);
        copyEntries(x, h2);
        copyEntries(x, p);
        historySeeded = true;
    }
    // One pass per entry: the prediction goes to w and p, the history moves
    // on (h2 := h1, h1 := x); the fixed-voltage entries of w and p are x's.
    const double* solution = x.data();
    double* estimate = w.data();
    double* predicted = p.data();
    double* last = h1.data();
    double* beforeLast = h2.data();
    if (extrapolationOrder == 1) {
        for (int32_t i = 0; i < nu; ++i) {
            const double value = (solution[i] - predicted[i]) * errorCorrectionFactor + (2.0 * solution[i] - last[i]);
            estimate[i] = value;
            predicted[i] = value;
            last[i] = solution[i];
        }
    } else {
        for (int32_t i = 0; i < nu; ++i) {
            const double value = (solution[i] - predicted[i]) * errorCorrectionFactor +
                                 ((2.5 * solution[i] - 2.0 * last[i]) + 0.5 * beforeLast[i]);
            estimate[i] = value;
            predicted[i] = value;
            beforeLast[i] = last[i];
            last[i] = solution[i];
        }
    }
    for (int64_t i = nu; i < n; ++i) {
        predicted[i] = solution[i];
        if (extrapolationOrder != 1) beforeLast[i] = last[i];
        last[i] = solution[i];
    }
}

void NewtonSolver::fixedPointStep() {
    previous = w;
    context->buildRhs(w, fixedPointRhs);
    w = linearLU.solve(fixedPointRhs);
    d = w - previous;
    w = d * relaxation + previous;
}

bool NewtonSolver::newtonStep() {
    Eigen::VectorXd& residual = useDiagonalNewton ? r : d;
    context->buildPreparedRhs(w, residual);
    // residual := Â·w - b(w). Small systems are cheaper in a plain loop than
    // through a BLAS call.
    const double* a = linearMatrix.data();
    if (n >= 1 && n <= DenseLU::smallOrder) {
        residualOfOrder[static_cast<size_t>(n - 1)](a, w.data(), residual.data(), residual.data());
    } else {
        cblas_dgemv(CblasColMajor, CblasNoTrans, leadingDimension, leadingDimension, 1.0, a, leadingDimension,
                    w.data(), 1, -1.0, residual.data(), 1);
    }
    const Eigen::MatrixXd& jacobian = context->buildJacobian(w);
    if (useDiagonalNewton) {
        const Eigen::Index diagonal = std::min(jacobian.rows(), jacobian.cols());
        for (Eigen::Index i = 0; i < diagonal; ++i) d[i] = (1.0 / jacobian(i, i)) * r[i];
    } else if (!linearisedSolve(jacobian)) {
        return false;
    }
    if (stepLimit > 0) limitStep();
    for (Eigen::Index i = 0; i < n; ++i) w[i] -= relaxation * d[i];
    return true;
}

void NewtonSolver::limitStep() {
    double largest = 0;
    for (Eigen::Index i = 0; i < n; ++i) largest = std::max(largest, std::fabs(d[i]));
    if (!(largest > stepLimit)) return;
    const double scale = stepLimit / largest;
    for (Eigen::Index i = 0; i < n; ++i) d[i] *= scale;
}

bool NewtonSolver::linearisedSolve(const Eigen::MatrixXd& jacobian) {
    foldFixedColumns(jacobian.data(), leadingDimension, nu, d.data());
    if (nu == 0) return true;
    // The check of a solve that ran out may have factorised this very
    // matrix (the next solve starts where the last ended).
    if (!factors.holdsFactorsOf(jacobian.data(), leadingDimension, nu, context->getLinearBuilds())) {
        status = factors.factor(jacobian.data(), leadingDimension, nu);
        factorsHeld = status == 0;
        if (status != 0) return false;
    }
    status = factors.solve(d.data());
    return status == 0;
}

double NewtonSolver::largestError(bool& finite) const {
    return largestErrorOf(d.data(), w.data(), n, relativeTollerance, finite);
}

template <int32_t N, int32_t NU>
bool NewtonSolver::fixedSizeNewtonStep(double& error, bool& finite) {
    return newtonStepBody<N, NU>(error, finite);
}

template <int32_t N, int32_t NU>
bool NewtonSolver::widestNewtonStep(double& error, bool& finite) {
    return newtonStepBody<N, NU>(error, finite);
}

template <int32_t N, int32_t NU>
bool NewtonSolver::newtonStepBody(double& error, bool& finite) {
    context->buildPreparedRhs(w, d);
    // The step lives in local storage, in registers where it can;
    // buildRhs and buildJacobian may move entries of w (a limited tube
    // voltage), so w is read only after each of them.
    double res[N];
    smallResidual<static_cast<size_t>(N)>(linearMatrix.data(), w.data(), d.data(), res);
    const double* jacobian = context->buildJacobian(w).data();
    foldFixedColumns(jacobian, N, NU, res);
    // The rows of fixed-voltage unknowns are unit rows: their step is their residual.
    double step[N];
    if constexpr (NU > 0) {
        double solved[NU];
        status = DenseLU::factorAndSolve<static_cast<size_t>(NU)>(jacobian, static_cast<size_t>(N), res, solved);
        if (status != 0) return false;
        for (int32_t i = 0; i < NU; ++i) step[i] = solved[i];
    }
    for (int32_t i = NU; i < N; ++i) step[i] = res[i];
    double* estimate = w.data();
    // A full step (the usual relaxation) needs no product: 1·s is s.
    if (relaxation == 1.0) {
        for (int32_t i = 0; i < N; ++i) estimate[i] -= step[i];
    } else {
        for (int32_t i = 0; i < N; ++i) estimate[i] -= relaxation * step[i];
    }
    error = largestErrorOf(step, estimate, N, relativeTollerance, finite);
    return true;
}

double NewtonSolver::iterationWork() const {
    const double free = useDiagonalNewton ? 0.0 : static_cast<double>(nu);
    return Solver::iterationWork() + free * free * free / 3.0;
}

double NewtonSolver::fullStepWork(const MNAContext& context) {
    const double n = static_cast<double>(context.getSize());
    const double free = n - static_cast<double>(context.getNumberOfFixedNodes());
    return baseIterationWork(n) + free * free * free / 3.0;
}

NewtonSolver::FixedSizeStep NewtonSolver::fixedSizeStepFor(int64_t order, int32_t free, bool widest) {
    constexpr int32_t columns = fixedSizeOrder + 1;
    // Entry (N - 1)·columns + NU serves N unknowns with NU free.
    static constexpr auto steps = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<std::array<FixedSizeStep, 2>, sizeof...(I)>{[]() -> std::array<FixedSizeStep, 2> {
            constexpr int32_t N = static_cast<int32_t>(I) / columns + 1;
            constexpr int32_t NU = static_cast<int32_t>(I) % columns;
            if constexpr (NU <= N)
                return {&NewtonSolver::fixedSizeNewtonStep<N, NU>, &NewtonSolver::widestNewtonStep<N, NU>};
            else
                return {nullptr, nullptr};
        }()...};
    }(std::make_index_sequence<static_cast<size_t>(fixedSizeOrder * columns)>());
    if (order < 1 || order > fixedSizeOrder || free < 0 || free > order) return nullptr;
    return steps[static_cast<size_t>((order - 1) * columns + free)][widest ? 1 : 0];
}

bool NewtonSolver::solve(Eigen::VectorXd& x) {
    if (!initialized) throw QELException("NewtonSolver: Not initialized.");
    requireSize(x, n, "NewtonSolver");
    failed = false;
    unconverged = false;
    ranOut = false;
    copyEntries(x, w);
    if (accelerate) predict(x);
    // The sources and capacitor histories hold still for the whole solve.
    context->prepareRhs(w);
    context->setLimitTolerance(relativeTollerance, absoluteTollerance);
    rhsPrepared = true;

    double error = 10.0;
    bool finite = true;
    // Whether the last iteration's step was taken from a point a tube's
    // limit moved: it has not converged, however short the step (circuit
    // simulators mark such an iteration so), and the solve goes on or runs out.
    bool limited = false;
    int32_t k = 0;
    while ((error > absoluteTollerance || limited) && k < maxIterations) {
        const double previousError = error;
        const uint64_t limitsBefore = context->getEstimateLimits();
        bool stepped = true;
        if (k < fixedPointSteps) {
            fixedPointStep();
            error = largestError(finite);
        } else if (fixedSizeStep && !useDiagonalNewton && stepLimit == 0) {
            stepped = (this->*fixedSizeStep)(error, finite);
        } else if ((stepped = newtonStep())) {
            error = largestError(finite);
        }
        ++k;
        finite &= stepped;
        if (!finite) break;
        limited = context->getEstimateLimits() != limitsBefore;
        // Where conductances span many decades (a wire of a micro-ohm
        // beside a megohm) rounding alone may keep the step above a tight
        // tolerance: the error stops shrinking while the equations are met
        // as closely as double precision tells. Circuit simulators take that
        // as converged; so does this, once the equations are met but for
        // their rounding.
        if (!limited && error > absoluteTollerance && !(error < 0.5 * previousError) && fullNewtonStep(k) &&
            error <= stallingStep * w.cwiseAbs().maxCoeff() && equationsMet(w, linearMatrix))
            error = 0.0;
    }
    lastIterations = k;
    // A NaN or infinity, or a system that cannot be solved, must not become
    // the next starting point: x keeps the last finite solution. An iterate
    // that only missed the tolerance is the best there is, and is kept.
    if (!finite) {
        failed = true;
        return false;
    }
    // A solve whose steps were not all full Newton steps (fixed-point steps,
    // the diagonal variant), or whose last step was taken, or ended, where
    // a grid lay beyond its VgkMax (a slope the current does not have
    // there: a kink the step cannot see), may stall short of the solution
    // with small steps, and one that ran out of iterations may have come
    // closer than its last step says (each full step squares the error): only the
    // equations tell, for the one that ran out by its own Newton
    // correction. Where the next solve's first step is a full Newton step
    // from x by the general path, that step factorises J(x) itself: the
    // check makes those factors, and the step takes them up. Elsewhere the
    // correction is found with the last iteration's factors.
    ranOut = error > absoluteTollerance || limited;
    const bool nextStepFactorsAtX = takesFullSteps() && !accelerate && stepLimit == 0 && !fixedSizeStep;
    // Where a tube's limit will move x in that step, its Jacobian is not
    // J(x), and it factorises its own.
    if (ranOut)
        unconverged = !ranOutWithinTolerance(w, linearMatrix, factorsHeld ? &factors : nullptr,
                                             nextStepFactorsAtX ? &factors : nullptr,
                                             nextStepFactorsAtX && context->estimateStatesMove(w));
    else
        unconverged = (!fullNewtonStep(k) || context->gridsCapped(w, true)) && !equationsMet(w, linearMatrix);
    // The circuit reads x whole, in pairs: a paired copy here waits once
    // for the step's entry-by-entry stores, where each reader would wait.
    x = w;
    return k < maxIterations;
}

} // namespace qel
