#include "engine/circuit/SuccessiveApproximationsSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

const std::string prefix = "SuccessiveApproximations: ";

// A required float property above 0; out-of-range messages name the value
// the way each key's message has always written it.
float positive(const PropertyMap& properties, const std::string& key, const std::string& shownAs) {
    auto found = properties.find(key);
    if (found == properties.end()) throw InvalidArgumentException(prefix + key + " is not defined.");
    const float value = static_cast<float>(Util::parseDouble(found->second));
    if (!(value > 0))
        throw InvalidArgumentException(prefix + key + " must be greater than 0. " + shownAs + "=" + toString(value));
    return value;
}

} // namespace

SuccessiveApproximationsSolver::SuccessiveApproximationsSolver() = default;

SuccessiveApproximationsSolver::~SuccessiveApproximationsSolver() = default;

void SuccessiveApproximationsSolver::setProperties(const PropertyMap& properties) {
    relativeTollerance = positive(properties, "RelativeTollerance", "relativeTollerance");
    absoluteTollerance = positive(properties, "AbsoluteTollerance", "AbsoluteTollerance");
    initialRelaxation = positive(properties, "InitialRelaxation", "InitialRelaxation");
    minRelaxation = positive(properties, "MinRelaxation", "MinRelaxation");
    maxRelaxation = std::min(positive(properties, "MaxRelaxation", "MaxRelaxation"), 2.0f);
    growth = positive(properties, "Growth", "Growth");
    reduction = positive(properties, "Reduction", "Reduction");
    auto found = properties.find("MaxIterations");
    if (found == properties.end()) throw InvalidArgumentException(prefix + "MaxIterations is not defined.");
    maxIterations = Util::parseInt(found->second);
    if (maxIterations < 1)
        throw InvalidArgumentException(prefix + "MaxIterations must be greater than 0. MaxIterations=" +
                                       toString(maxIterations));
    propertiesSet = true;
}

void SuccessiveApproximationsSolver::init(const std::shared_ptr<MNAContext>& mnaContext) {
    context = mnaContext;
    if (!propertiesSet)
        throw QELException("SuccessiveApproximationsSolver: Properties must be set before calling init().");
    if (!context) throw QELException("SuccessiveApproximationsSolver: init without a context.");
    initMatrix();
    const Eigen::Index n = linearMatrix.rows();
    for (Eigen::VectorXf* v : {&b, &previous, &change, &error}) *v = Eigen::VectorXf::Zero(n);
    initialized = true;
}

void SuccessiveApproximationsSolver::initMatrix() {
    if (!context) throw QELException("SuccessiveApproximationsSolver: initMatrix before init.");
    const Eigen::MatrixXf& matrix = context->getLinearMatrix();
    if (initialized && matrix.rows() != linearMatrix.rows())
        throw QELException("SuccessiveApproximationsSolver: a changed number of rows after initialization.");
    linearMatrix = matrix;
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

bool SuccessiveApproximationsSolver::solve(Eigen::VectorXf& x) {
    if (!initialized) throw QELException("SuccessiveApproximationsSolver is not initialized");
    const Eigen::Index n = linearMatrix.rows();
    if (x.size() != n)
        throw QELException("SuccessiveApproximationsSolver: the solution vector does not match the circuit's size.");
    change.setZero();
    float err = absoluteTollerance + 1.0f;
    float previousError = 0;
    float relaxation = initialRelaxation;
    int32_t k = 0;
    while (err > absoluteTollerance && k < maxIterations) {
        previous = x;
        context->buildRhs(x, b);
        if (invertible)
            aligned->multiply(b.data(), x.data(), static_cast<uint64_t>(n), static_cast<uint64_t>(n));
        else
            lu.solve(b, x);
        change = x - previous;
        err = -std::numeric_limits<float>::infinity();
        for (Eigen::Index i = 0; i < n; ++i) {
            error[i] = std::fabs(change[i]) - relativeTollerance * std::fabs(x[i]);
            err = std::max(err, error[i]);
        }
        ++k;
        if (k == 1) {
            previousError = err;
            continue;
        }
        if (err < absoluteTollerance) break;
        if (err > previousError) {
            const float reduced = relaxation * reduction;
            relaxation = reduced > minRelaxation ? reduced : minRelaxation;
        } else {
            const float grown = relaxation * growth;
            relaxation = grown < maxRelaxation ? grown : maxRelaxation;
        }
        x = change * relaxation + previous;
        previousError = err;
    }
    lastIterations = k;
    lastRelaxation = relaxation;
    return k < maxIterations;
}

} // namespace qel
