#include "engine/circuit/LinearSolver.h"

#include "engine/circuit/Lapack.h"
#include "engine/circuit/MNAContext.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

static_assert(sizeof(int32_t) == sizeof(int), "LAPACK integers are 32 bits here");

LinearSolver::LinearSolver() = default;
LinearSolver::~LinearSolver() = default;

void LinearSolver::setProperties(const PropertyMap&) {}

void LinearSolver::init(const std::shared_ptr<MNAContext>& mnaContext) {
    bindContext(mnaContext, "LinearSolver", true);
    const Eigen::MatrixXf& a = context->getLinearMatrix();
    n = static_cast<int32_t>(a.rows());
    factors = a;
    scratchFactors.resize(n, n);
    rhs = Eigen::VectorXf::Zero(n);
    pivots.assign(static_cast<size_t>(n), 0);
    scratchPivots.assign(static_cast<size_t>(n), 0);
    factored = false;
    initMatrix();
}

void LinearSolver::initMatrix() {
    requireContext("LinearSolver");
    const Eigen::MatrixXf& a = context->getLinearMatrix();
    if (pivots.size() != static_cast<size_t>(a.rows()))
        throw QELException("LinearSolver: Matrix A changed size since init. Old size: " +
                           toString(static_cast<long>(pivots.size())) +
                           " New size: " + toString(static_cast<long>(a.rows())));
    scratchFactors = a;
    int info = 0;
    if (n > 0) sgetrf_(&n, &n, scratchFactors.data(), &n, scratchPivots.data(), &info);
    status = info;
    if (info != 0) throw QELException("sgetrf returned error: " + toString(info));
    factors.swap(scratchFactors);
    pivots.swap(scratchPivots);
    factored = true;
}

bool LinearSolver::solve(Eigen::VectorXf& x) {
    if (!factored) throw QELException("LinearSolver: no factorised matrix to solve with.");
    if (x.size() != n) x = Eigen::VectorXf::Zero(n);
    context->buildRhs(x, rhs);
    int info = 0;
    if (n > 0)
        sgetrs_(&transpose, &n, &numberOfRhs, factors.data(), &n, pivots.data(), rhs.data(), &n, &info, 1);
    status = info;
    if (info != 0) throw QELException("LinearSolver: sgetrs returned error: " + toString(info));
    x = rhs;
    return true;
}

} // namespace qel
