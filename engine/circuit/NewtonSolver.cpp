#include "engine/circuit/NewtonSolver.h"

#include <cblas.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "engine/circuit/Lapack.h"
#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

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
            toString(relaxation));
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
        errorCorrectionFactor = text ? Util::stringToFloat(*text) : 0.0f;
        text = find(properties, "ExtrapolationOrder");
        extrapolationOrder = text ? Util::stringToInt(*text) : 1;
    }
    propertiesSet = true;
}

void NewtonSolver::setProperty(const std::string& name, float value) {
    if (name != "MaxIterations") {
        Solver::setProperty(name, value);
        return;
    }
    // std::round halves away from zero; a NaN runs no iteration at all.
    double rounded = std::round(static_cast<double>(value));
    if (std::isnan(rounded)) rounded = 0;
    rounded = std::clamp(rounded, static_cast<double>(std::numeric_limits<int32_t>::min()),
                         static_cast<double>(std::numeric_limits<int32_t>::max()));
    maxIterations = static_cast<int32_t>(rounded);
}

void NewtonSolver::init(const std::shared_ptr<MNAContext>& mnaContext) {
    bindContext(mnaContext, "NewtonSolver", propertiesSet);
    initMatrix();
    for (Eigen::VectorXf* v : {&fixedPointRhs, &previous, &d, &r, &h1, &h2, &w, &p}) *v = Eigen::VectorXf::Zero(n);
    initialized = true;
}

void NewtonSolver::initMatrix() {
    requireContext("NewtonSolver");
    linearMatrix = context->getLinearMatrix();
    if (fixedPointSteps > 0) linearLU.compute(linearMatrix);
    if (initialized) {
        if (linearMatrix.rows() != n)
            throw QELException("Newton Solver.initMatrix: a changed number of rows after initialization.");
        return;
    }
    n = linearMatrix.rows();
    pivots.assign(static_cast<size_t>(n), 0);
    nu = static_cast<int32_t>(n) - context->getNumberOfFixedNodes();
    leadingDimension = static_cast<int32_t>(n);
    factors.resize(nu, nu);
}

void NewtonSolver::predict(const Eigen::VectorXf& x) {
    for (int32_t i = 0; i < nu; ++i) {
        const float correction = (x[i] - p[i]) * errorCorrectionFactor;
        if (extrapolationOrder == 1)
            w[i] = correction + (2.0f * x[i] - h1[i]);
        else
            w[i] = correction + ((2.5f * x[i] - 2.0f * h1[i]) + 0.5f * h2[i]);
    }
    if (extrapolationOrder != 1) h2 = h1;
    p = w;
    h1 = x;
}

void NewtonSolver::fixedPointStep() {
    context->buildRhs(w, fixedPointRhs);
    w = linearLU.solve(fixedPointRhs);
    d = w - previous;
    w = d * relaxation + previous;
}

void NewtonSolver::newtonStep() {
    Eigen::VectorXf& residual = useDiagonalNewton ? r : d;
    context->buildRhs(w, residual);
    // residual := Â·w - b(w)
    cblas_sgemv(CblasColMajor, CblasNoTrans, leadingDimension, leadingDimension, 1.0f, linearMatrix.data(),
                leadingDimension, w.data(), 1, -1.0f, residual.data(), 1);
    const Eigen::MatrixXf& jacobian = context->buildJacobian(w);
    if (useDiagonalNewton) {
        const Eigen::Index diagonal = std::min(jacobian.rows(), jacobian.cols());
        for (Eigen::Index i = 0; i < diagonal; ++i) d[i] = (1.0f / jacobian(i, i)) * r[i];
    } else {
        linearisedSolve(jacobian);
    }
    cblas_saxpy(leadingDimension, -relaxation, d.data(), 1, w.data(), 1);
}

void NewtonSolver::linearisedSolve(const Eigen::MatrixXf& jacobian) {
    // The rows of fixed-voltage unknowns are unit rows: their corrections are
    // their residuals, and their columns move to the right-hand side.
    for (int32_t f = nu; f < leadingDimension; ++f)
        cblas_saxpy(nu, -d[f], jacobian.data() + static_cast<size_t>(f) * leadingDimension, 1, d.data(), 1);
    if (nu == 0) return;
    factors = jacobian.topLeftCorner(nu, nu);
    int info = 0;
    sgetrf_(&nu, &nu, factors.data(), &nu, pivots.data(), &info);
    status = info;
    if (info != 0) throw QELException("sgetrf returned error: " + toString(info));
    sgetrs_(&transpose, &nu, &numberOfRhs, factors.data(), &nu, pivots.data(), d.data(), &nu, &info, 1);
    status = info;
    if (info != 0) throw QELException("NewtonSolver: sgetrs returned error: " + toString(info));
}

bool NewtonSolver::solve(Eigen::VectorXf& x) {
    if (!initialized) throw QELException("NewtonSolver: Not initialized.");
    requireSize(x, n, "NewtonSolver");
    w = x;
    if (accelerate) predict(x);
    d.setZero();
    r.setZero();

    float error = 10.0f;
    bool finite = true;
    int32_t k = 0;
    while (error > absoluteTollerance && k < maxIterations) {
        previous = w;
        if (k < fixedPointSteps)
            fixedPointStep();
        else
            newtonStep();
        error = -std::numeric_limits<float>::infinity();
        for (int64_t i = 0; i < n; ++i) {
            const float e = std::fabs(d[i]) - relativeTollerance * std::fabs(w[i]);
            finite = finite && std::isfinite(e);
            error = std::max(error, e);
        }
        ++k;
        if (!finite) break;
    }
    lastIterations = k;
    // A NaN or infinity, or no convergence within the limit, must not become
    // the next starting point: x keeps the last good solution.
    if (!finite || error > absoluteTollerance) return false;
    x = w;
    return k < maxIterations;
}

} // namespace qel
