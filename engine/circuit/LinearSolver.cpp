/*
 * init sizes the right-hand side and both factor stores to the order of the context's linear
 * matrix, then factorises it. initMatrix factorises into the scratch store and swaps it in only on
 * success. solve builds the right-hand side at x, substitutes with the held factors, and copies
 * the result back into x. init must run before either.
 */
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
    n = static_cast<int32_t>(context->getLinearMatrix().rows());
    rhs = Eigen::VectorXd::Zero(n);
    factors.reserve(n);
    scratchFactors.reserve(n);
    // Cleared before the first factorisation, so if that one fails, solve refuses to run instead
    // of using stale factors.
    factored = false;
    initMatrix();
}

void LinearSolver::initMatrix() {
    requireContext("LinearSolver");
    const Eigen::MatrixXd& a = context->getLinearMatrix();
    if (a.rows() != n)
        throw QELException("LinearSolver: Matrix A changed size since init. Old size: " + toString(static_cast<long>(n)) +
                           " New size: " + toString(static_cast<long>(a.rows())));
    const int32_t info = scratchFactors.factor(a.data(), n, n);
    status = info;
    if (info != 0) throw QELException("sgetrf returned error: " + toString(info));
    // Swapped rather than copied: the old factors move into the scratch store, where the next
    // factorisation overwrites them.
    std::swap(factors, scratchFactors);
    factored = true;
}

bool LinearSolver::solve(Eigen::VectorXd& x) {
    if (!factored) throw QELException("LinearSolver: no factorised matrix to solve with.");
    // A wrongly sized x is replaced by zeros before buildRhs reads it.
    if (x.size() != n) x = Eigen::VectorXd::Zero(n);
    context->buildRhs(x, rhs);
    const int32_t info = factors.solve(rhs.data());
    status = info;
    if (info != 0) throw QELException("LinearSolver: sgetrs returned error: " + toString(info));
    // x is assigned only after a successful solve, so a refused solve leaves x as it was.
    x = rhs;
    return true;
}

} // namespace qel
