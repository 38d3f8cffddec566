#include "engine/circuit/SuccessiveApproximationsSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

SuccessiveApproximationsSolver::SuccessiveApproximationsSolver() = default;

SuccessiveApproximationsSolver::~SuccessiveApproximationsSolver() = default;

void SuccessiveApproximationsSolver::setProperties(const PropertyMap& properties) {
    const std::string prefix = "SuccessiveApproximations: ";
    relativeTollerance = positiveProperty(properties, "RelativeTollerance", "relativeTollerance", prefix);
    absoluteTollerance = positiveProperty(properties, "AbsoluteTollerance", "AbsoluteTollerance", prefix);
    refuseMissingRelaxation(properties, prefix);
    initialRelaxation = positiveProperty(properties, "InitialRelaxation", "InitialRelaxation", prefix);
    minRelaxation = positiveProperty(properties, "MinRelaxation", "MinRelaxation", prefix);
    maxRelaxation = std::min(positiveProperty(properties, "MaxRelaxation", "MaxRelaxation", prefix), 2.0f);
    // Bounds the wrong way round would let the factor jump between them.
    if (minRelaxation > maxRelaxation)
        throw InvalidArgumentException(prefix + "MinRelaxation must not be greater than MaxRelaxation. MinRelaxation=" +
                                       toString(static_cast<float>(minRelaxation)) +
                                       ", MaxRelaxation=" + toString(static_cast<float>(maxRelaxation)));
    growth = positiveProperty(properties, "Growth", "Growth", prefix);
    reduction = positiveProperty(properties, "Reduction", "Reduction", prefix);
    maxIterations = maxIterationsProperty(properties, prefix);
    propertiesSet = true;
}

void SuccessiveApproximationsSolver::refuseMissingRelaxation(const PropertyMap& properties, const std::string& prefix) {
    // A description written for another solver lacks them all: one
    // refusal names every one, rather than one per try.
    std::vector<std::string> missing;
    for (const char* key : {"InitialRelaxation", "MinRelaxation", "MaxRelaxation", "Growth", "Reduction"})
        if (properties.find(key) == properties.end()) missing.emplace_back(key);
    if (missing.size() < 2) return;
    std::string names;
    for (size_t i = 0; i < missing.size(); ++i)
        names += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    throw InvalidArgumentException(prefix + names + " are not defined.");
}

void SuccessiveApproximationsSolver::init(const std::shared_ptr<MNAContext>& mnaContext) {
    bindContext(mnaContext, "SuccessiveApproximationsSolver", propertiesSet);
    initMatrix();
    const Eigen::Index n = linearMatrix.rows();
    for (Eigen::VectorXd* v : {&b, &previous, &evaluated, &change, &error}) *v = Eigen::VectorXd::Zero(n);
    sizeEquationCheck();
    initialized = true;
}

void SuccessiveApproximationsSolver::initMatrix() {
    requireContext("SuccessiveApproximationsSolver");
    const Eigen::MatrixXd& matrix = context->getLinearMatrix();
    if (initialized && matrix.rows() != linearMatrix.rows())
        throw QELException("SuccessiveApproximationsSolver: a changed number of rows after initialization.");
    linearMatrix = matrix;
    linearMatrixTaken();
    lu.compute(linearMatrix);
    invertible = lu.isInvertible();
    // A singular matrix keeps the previous inverse, unused until an invertible one comes back.
    if (!invertible) return;
    const Eigen::Index n = linearMatrix.rows();
    if (inverse.rows() != n) inverse.resize(n, n);
    lu.invertInto(inverse);
    const auto size = static_cast<uint64_t>(n);
    AlignedMatrix::assign(aligned, inverse.data(), size, size);
}

bool SuccessiveApproximationsSolver::solve(Eigen::VectorXd& x) {
    if (!initialized) throw QELException("SuccessiveApproximationsSolver is not initialized");
    const Eigen::Index n = linearMatrix.rows();
    requireSize(x, n, "SuccessiveApproximationsSolver");
    change.setZero();
    context->setLimitTolerance(relativeTollerance, absoluteTollerance);
    // The start value is formed in single precision, as the settings are.
    double err = static_cast<float>(static_cast<float>(absoluteTollerance) + 1.0f);
    double previousError = 0;
    double relaxation = initialRelaxation;
    // Whether a tube's limit moved the point the last iteration took b at:
    // such an iteration has not converged, however short its step.
    bool limited = false;
    int32_t k = 0;
    while ((err > absoluteTollerance || limited) && k < maxIterations) {
        previous = x;
        const uint64_t limitsBefore = context->getEstimateLimits();
        context->buildRhs(x, b);
        limited = context->getEstimateLimits() != limitsBefore;
        // As the tubes limited it: where b was taken.
        evaluated = x;
        if (invertible)
            aligned->multiply(b.data(), x.data(), static_cast<uint64_t>(n), static_cast<uint64_t>(n));
        else
            lu.solve(b, x);
        change = x - previous;
        err = -std::numeric_limits<double>::infinity();
        for (Eigen::Index i = 0; i < n; ++i) {
            error[i] = std::fabs(change[i]) - relativeTollerance * std::fabs(x[i]);
            err = std::max(err, error[i]);
        }
        ++k;
        if (k == 1) {
            previousError = err;
            continue;
        }
        if (err < absoluteTollerance && !limited) break;
        if (err > previousError) {
            const double reduced = relaxation * reduction;
            relaxation = reduced > minRelaxation ? reduced : minRelaxation;
        } else {
            const double grown = relaxation * growth;
            relaxation = grown < maxRelaxation ? grown : maxRelaxation;
        }
        x = change * relaxation + previous;
        previousError = err;
    }
    lastIterations = k;
    lastRelaxation = relaxation;
    ranOut = err > absoluteTollerance || limited;
    // A step that has become small says the iteration slowed down, not
    // that it arrived: only the equations tell, asked where the last
    // iteration took b. One that used up MaxIterations is off unless its
    // own Newton correction shows it within its tolerances (a step a
    // thousand tolerances long after more than one iteration is not taken
    // for one that arrived).
    if (ranOut)
        unconverged =
            (k > 1 && stepInTolerances(change, x) > longStep) || !ranOutWithinTolerance(x, linearMatrix, nullptr);
    else
        unconverged = !(k > 0 ? equationsMetFrom(x, evaluated, b, linearMatrix) : equationsMet(x, linearMatrix));
    return k < maxIterations;
}

} // namespace qel
