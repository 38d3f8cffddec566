#include "engine/circuit/SimplifiedNewtonSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/circuit/MNAContext.h"
#include "engine/core/QELException.h"

namespace qel {

SimplifiedNewtonSolver::SimplifiedNewtonSolver() = default;

SimplifiedNewtonSolver::~SimplifiedNewtonSolver() = default;

void SimplifiedNewtonSolver::setProperties(const PropertyMap& properties) {
    const std::string prefix = "SimplifiedNewtonSolver: ";
    relativeTollerance = positiveProperty(properties, "RelativeTollerance", "relativeTollerance", prefix);
    absoluteTollerance = positiveProperty(properties, "AbsoluteTollerance", "AbsoluteTollerance", prefix);
    maxIterations = maxIterationsProperty(properties, prefix);
    propertiesSet = true;
}

void SimplifiedNewtonSolver::init(const std::shared_ptr<MNAContext>& mnaContext) {
    bindContext(mnaContext, "SimplifiedNewtonSolver", propertiesSet);
    initMatrix();
    const Eigen::Index n = linearMatrix.rows();
    for (Eigen::VectorXd* v : {&b, &previous, &step, &error, &residual, &previousResidual}) v->resize(n);
    // A slope that has had no secant update yet moves nothing.
    slopes = Eigen::VectorXd::Zero(n);
    sizeEquationCheck();
    initialized = true;
}

void SimplifiedNewtonSolver::initMatrix() {
    requireContext("SimplifiedNewtonSolver");
    const Eigen::MatrixXd& matrix = context->getLinearMatrix();
    if (initialized && matrix.rows() != linearMatrix.rows())
        throw QELException("SimplifiedNewtonSolver: a changed number of rows after initialization.");
    linearMatrix = matrix;
    linearMatrixTaken();
    lu.compute(linearMatrix);
    const auto n = static_cast<uint64_t>(linearMatrix.rows());
    AlignedMatrix::assign(aligned, linearMatrix.data(), n, n);
}

bool SimplifiedNewtonSolver::solve(Eigen::VectorXd& x) {
    if (!initialized) throw QELException("SimplifiedNewtonSolver is not initialized.");
    const Eigen::Index n = linearMatrix.rows();
    requireSize(x, n, "SimplifiedNewtonSolver");
    step.setZero();
    context->setLimitTolerance(relativeTollerance, absoluteTollerance);
    double err = 10.0;
    int32_t k = 0;
    lastIterations = 0;
    unconverged = false;
    // Whether a tube's limit moved the point the last iteration took b at:
    // such an iteration has not converged, however short its step.
    bool limited = false;
    while ((err > absoluteTollerance || limited) && k < maxIterations) {
        const uint64_t limitsBefore = context->getEstimateLimits();
        context->buildRhs(x, b);
        limited = context->getEstimateLimits() != limitsBefore;
        aligned->multiply(x.data(), residual.data(), static_cast<uint64_t>(n), static_cast<uint64_t>(n));
        residual -= b;
        if (k > 0) {
            for (Eigen::Index i = 0; i < n; ++i) {
                const double change = residual[i] - previousResidual[i];
                if (!(std::fabs(change) > 1e-8)) continue;
                // A slope carries over to every later sample: one taken from
                // a failed (non-finite) iterate would stall that unknown for good.
                const double slope = (x[i] - previous[i]) / change;
                if (std::isfinite(slope)) slopes[i] = slope;
            }
        }
        previousResidual = residual;
        previous = x;
        if (k == 0) {
            lu.solve(b, x);
            step = x - previous;
        } else {
            for (Eigen::Index i = 0; i < n; ++i) step[i] = -(slopes[i] * residual[i]);
            x = previous + step;
        }
        err = -std::numeric_limits<double>::infinity();
        for (Eigen::Index i = 0; i < n; ++i) {
            error[i] = std::fabs(step[i]) - relativeTollerance * std::fabs(x[i]);
            err = std::max(err, error[i]);
        }
        ++k;
    }
    lastIterations = k;
    ranOut = err > absoluteTollerance || limited;
    // The secant slopes may stall with small steps far from the solution:
    // only the equations tell, asked where the last iteration took b. A
    // solve that used up MaxIterations is off unless its own Newton
    // correction shows it within its tolerances (a step a thousand
    // tolerances long after more than one iteration is not taken for one
    // that arrived).
    if (ranOut)
        unconverged =
            (k > 1 && stepInTolerances(step, x) > longStep) || !ranOutWithinTolerance(x, linearMatrix, nullptr);
    else
        unconverged =
            !(k > 0 ? equationsMetFrom(x, previous, b, linearMatrix, &residual) : equationsMet(x, linearMatrix));
    return k < maxIterations;
}

} // namespace qel
