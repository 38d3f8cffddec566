// The solver factory, the base solver's refusal of property changes and the
// linear solver: substitution against the context's system, factorisation
// failures that keep the factors in use, and re-binding to another context;
// the small-order LU's one-pass solve against its stored factors.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "engine/circuit/DenseLU.h"
#include "engine/circuit/LinearSolver.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/circuit/SimplifiedNewtonSolver.h"
#include "engine/circuit/SuccessiveApproximationsSolver.h"
#include "engine/circuit/SolverFactory.h"
#include "engine/core/OperationNotSupportedException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

using circuittest::add;
using enginetest::throwsExactly;
using qel::QELException;

TEST(SolverFactory, CreatesTheFourKindsAndRefusesEverythingElse) {
    EXPECT_NE(dynamic_cast<qel::LinearSolver*>(qel::createSolver("Linear").get()), nullptr);
    EXPECT_NE(dynamic_cast<qel::NewtonSolver*>(qel::createSolver("NewtonRaphson").get()), nullptr);
    EXPECT_NE(dynamic_cast<qel::SimplifiedNewtonSolver*>(qel::createSolver("SimplifiedNewton").get()), nullptr);
    EXPECT_NE(dynamic_cast<qel::SuccessiveApproximationsSolver*>(qel::createSolver("SuccessiveApproximations").get()),
              nullptr);
    for (const char* name : {"linear", "Newton", ""})
        EXPECT_TRUE(throwsExactly<QELException>([&] { qel::createSolver(name); },
                                                std::string("Unknown solver type: ") + name));
}

TEST(LinearSolver, RefusesPropertyChanges) {
    qel::LinearSolver solver;
    solver.setProperties({{"MaxIterations", "5"}});
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { solver.setProperty("MaxIterations", 3.0f); }, "Solver: Cannot change the property MaxIterations"));
}

// 10 V across 1 kΩ over 3 kΩ: the middle sits at 7.5 V (Ohm's law), the
// source node at exactly 10 V.
TEST(LinearSolver, SolvesADividerFedByAFixedVoltage) {
    auto context = std::make_shared<qel::MNAContext>();
    add(*context, "Battery", "V", {"top", "GND"}, {{"Voltage", "10"}});
    add(*context, "Resistor", "R1", {"top", "mid"}, {{"Resistance", "1000"}});
    add(*context, "Resistor", "R2", {"mid", "GND"}, {{"Resistance", "3000"}});
    context->initialize();
    qel::LinearSolver solver;
    solver.init(context);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
    EXPECT_TRUE(solver.solve(x));
    EXPECT_NEAR(x[context->getNodeIndex("mid")], 7.5f, 1e-5f);
    EXPECT_EQ(x[context->getNodeIndex("top")], 10.0f);
}

// A node that only a capacitor touches has an all-zero row in DC analysis.
TEST(LinearSolver, SingularMatrixFailsInInit) {
    auto context = std::make_shared<qel::MNAContext>();
    add(*context, "Resistor", "R", {"a", "GND"}, {{"Resistance", "1"}});
    add(*context, "Capacitor", "C", {"a", "b"}, {{"Capacitance", "1e-6"}});
    context->setAnalysis(0);
    context->initialize();
    qel::LinearSolver solver;
    EXPECT_TRUE(throwsExactly<QELException>([&] { solver.init(context); }, "sgetrf returned error: 2"));
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
    EXPECT_TRUE(throwsExactly<QELException>([&] { solver.solve(x); },
                                            "LinearSolver: no factorised matrix to solve with."));
}

// Both capacitors of the middle node lose their capacitance: its row is all
// zero and the new matrix cannot be factorised, so the solver goes on with the
// old one (a capacitive divider, its history sources still 0).
TEST(LinearSolver, FailedFactorisationKeepsThePreviousFactors) {
    auto context = std::make_shared<qel::MNAContext>();
    add(*context, "Battery", "V", {"top", "GND"}, {{"Voltage", "1"}});
    auto* c1 = add(*context, "Capacitor", "C1", {"top", "mid"}, {{"Capacitance", "1e-6"}});
    auto* c2 = add(*context, "Capacitor", "C2", {"mid", "GND"}, {{"Capacitance", "1e-6"}});
    context->initialize();
    qel::LinearSolver solver;
    solver.init(context);
    // A control may not empty a capacitor; a new description may.
    c1->propertiesChanged({{"Capacitance", "0"}});
    c2->propertiesChanged({{"Capacitance", "0"}});
    EXPECT_TRUE(throwsExactly<QELException>([&] { solver.initMatrix(); }, "sgetrf returned error: 1"));
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
    solver.solve(x);
    EXPECT_NEAR(x[context->getNodeIndex("mid")], 0.5f, 1e-6f);
}

TEST(LinearSolver, InitAgainWithAnotherContextResizes) {
    auto small = std::make_shared<qel::MNAContext>();
    add(*small, "Battery", "V", {"a", "GND"}, {{"Voltage", "2"}});
    add(*small, "Resistor", "R", {"a", "b"}, {{"Resistance", "1"}});
    small->initialize();
    auto larger = std::make_shared<qel::MNAContext>();
    add(*larger, "Battery", "V", {"a", "b"}, {{"Voltage", "3"}});
    add(*larger, "Resistor", "R1", {"a", "GND"}, {{"Resistance", "1"}});
    add(*larger, "Resistor", "R2", {"b", "GND"}, {{"Resistance", "2"}});
    larger->initialize();

    qel::LinearSolver solver;
    solver.init(small);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
    solver.solve(x);
    EXPECT_EQ(x[small->getNodeIndex("b")], 2.0f); // no current flows through R
    solver.init(larger);
    x = Eigen::VectorXd::Zero(3);
    solver.solve(x);
    // 3 V across 1 Ω + 2 Ω in series: 1 A flows out of a and into b.
    EXPECT_NEAR(x[larger->getNodeIndex("a")], 1.0f, 1e-6f);
    EXPECT_NEAR(x[larger->getNodeIndex("b")], -2.0f, 1e-6f);
    EXPECT_NEAR(x[larger->getCurrentIndex("V")], -1.0f, 1e-6f);
}

// factorAndSolve (for an order fixed at compile time or given) must give
// the stored-factor path's numbers bit for bit (the Newton solver's results
// and the equation check do not depend on which one they take), solve the
// system, and report a zero pivot as factor does, leaving b alone. The block
// sits inside a larger matrix, so that the column stride counts; the
// diagonal is small, so that rows are interchanged.
template <size_t N>
void checkOnePassSolve(std::mt19937& random) {
    SCOPED_TRACE(N);
    constexpr size_t lda = N + 2;
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    std::vector<double> a(lda * lda);
    for (double& value : a) value = entry(random);
    for (size_t i = 0; i < N; ++i) a[i * lda + i] *= 1e-3;
    std::vector<double> b(N);
    for (double& value : b) value = entry(random);

    std::vector<double> stored = b;
    qel::DenseLU lu;
    ASSERT_EQ(lu.factor(a.data(), static_cast<int32_t>(lda), static_cast<int32_t>(N)), 0);
    ASSERT_EQ(lu.solve(stored.data()), 0);
    std::vector<double> onePass = b;
    ASSERT_EQ(qel::DenseLU::factorAndSolve<N>(a.data(), lda, onePass.data()), 0);
    EXPECT_EQ(std::memcmp(onePass.data(), stored.data(), N * sizeof(double)), 0);
    std::vector<double> ofOrder = b;
    qel::DenseLU other;
    ASSERT_EQ(other.factorAndSolve(a.data(), static_cast<int32_t>(lda), static_cast<int32_t>(N), ofOrder.data()), 0);
    EXPECT_EQ(std::memcmp(ofOrder.data(), stored.data(), N * sizeof(double)), 0);
    for (size_t r = 0; r < N; ++r) {
        double sum = 0;
        for (size_t c = 0; c < N; ++c) sum += a[c * lda + r] * onePass[c];
        EXPECT_NEAR(sum, b[r], 1e-9);
    }

    // A zero last column: the last pivot is exactly zero.
    for (size_t r = 0; r < N; ++r) a[(N - 1) * lda + r] = 0.0;
    std::vector<double> refused = b;
    EXPECT_EQ(qel::DenseLU::factorAndSolve<N>(a.data(), lda, refused.data()),
              lu.factor(a.data(), static_cast<int32_t>(lda), static_cast<int32_t>(N)));
    EXPECT_EQ(refused, b);
}

TEST(DenseLU, OnePassSolveMatchesTheStoredFactors) {
    std::mt19937 random(25);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (checkOnePassSolve<I + 1>(random), ...);
    }(std::make_index_sequence<8>());
}

// The transposed solve gives a row of the inverse: Mᵀ·y = b, on the small
// orders' own factors and on LAPACK's, rows interchanged.
// Solves M·x = b, or Mᵀ·y = b where transposed, with random well-posed
// matrices of small and large orders (M in a block with a larger leading
// dimension) by `solve`, and checks the product against b.
template <class Solve>
void expectSolves(bool transposed, Solve solve) {
    std::mt19937 random(61);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    for (const int32_t order : {1, 2, 5, 16, 17, 24}) {
        SCOPED_TRACE(order);
        const auto n = static_cast<size_t>(order);
        const size_t lda = n + 3;
        std::vector<double> a(lda * lda);
        for (double& value : a) value = entry(random);
        for (size_t i = 0; i < n; ++i) a[i * lda + i] *= 1e-3;
        std::vector<double> b(n);
        for (double& value : b) value = entry(random);
        qel::DenseLU lu;
        ASSERT_EQ(lu.factor(a.data(), static_cast<int32_t>(lda), order), 0);
        std::vector<double> y = b;
        solve(lu, y.data());
        for (size_t i = 0; i < n; ++i) {
            double sum = 0;
            for (size_t j = 0; j < n; ++j) sum += (transposed ? a[i * lda + j] : a[j * lda + i]) * y[j];
            EXPECT_NEAR(sum, b[i], 1e-9) << i;
        }
    }
}

TEST(DenseLU, TransposedSolveSolvesTheTransposedSystem) {
    expectSolves(true, [](const qel::DenseLU& lu, double* b) { ASSERT_EQ(lu.solveTransposed(b), 0); });
}

// The plain loops that stand for LAPACK's above smallOrder, both ways.
TEST(DenseLU, SubstitutionSolvesBothSystems) {
    expectSolves(false, [](const qel::DenseLU& lu, double* b) { lu.substitute(b); });
    expectSolves(true, [](const qel::DenseLU& lu, double* b) { lu.substituteTransposed(b); });
}

// The bound of |M⁻¹|·b from the factors, on small and large orders, against
// the inverse Eigen forms of the same block: never below it, and exact
// where the factors have no cancelling entries to overstate.
TEST(DenseLU, AbsoluteInverseBoundHoldsEveryEntry) {
    std::mt19937 random(83);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    for (const int32_t order : {1, 3, 9, 15, 16, 17, 40}) {
        SCOPED_TRACE(order);
        const auto n = static_cast<size_t>(order);
        const size_t lda = n + 2;
        Eigen::MatrixXd a = Eigen::MatrixXd::Random(static_cast<Eigen::Index>(lda), order);
        for (double& value : a.reshaped()) value = entry(random);
        for (Eigen::Index i = 0; i < order; ++i) a(i, i) *= 1e-2;
        qel::DenseLU lu;
        ASSERT_EQ(lu.factor(a.data(), static_cast<int32_t>(lda), order), 0);
        const Eigen::MatrixXd inverse = a.topRows(order).inverse();
        std::vector<double> b(n);
        for (double& value : b) value = std::fabs(entry(random));
        const Eigen::VectorXd exact = inverse.cwiseAbs() * Eigen::Map<const Eigen::VectorXd>(b.data(), order);
        std::vector<double> bound = b;
        lu.boundAbsoluteInverse(bound.data());
        for (size_t i = 0; i < n; ++i) EXPECT_GE(bound[i], exact[static_cast<Eigen::Index>(i)] * (1 - 1e-12)) << i;
    }
    // Where L and U have no entries of cancelling signs (an M-matrix, no
    // rows interchanged) the bound is |M⁻¹|·b itself, worked by hand for
    // b = 1: y0 = 1/4, y1 = (1 + y0)/2, y2 = (1 + y0 + y1)/4. A magnitude
    // left out or a pivot's reciprocal misplaced shows.
    const Eigen::Matrix3d m{{4, 0, 0}, {-1, 2, 0}, {-1, -1, 4}};
    qel::DenseLU lu;
    ASSERT_EQ(lu.factor(m.data(), 3, 3), 0);
    double bound[3] = {1, 1, 1};
    lu.boundAbsoluteInverse(bound);
    EXPECT_DOUBLE_EQ(bound[0], 0.25);
    EXPECT_DOUBLE_EQ(bound[1], 0.625);
    EXPECT_DOUBLE_EQ(bound[2], 0.46875);
}

// The substitutions told a band skip the factors' entries that partial
// pivoting leaves zero, and give what the full loops give: on banded
// blocks whose small diagonals make rows interchange at most steps (so that
// L's multipliers come to rest below their band), also with a NaN within
// the band and with a band wider than the loops gain from. Each pass is
// compared with the full one, bit for bit but for a zero's sign.
TEST(DenseLU, BandedSubstitutionsGiveWhatTheFullOnesGive) {
    constexpr int32_t order = 40;
    constexpr int32_t lda = 43;
    struct Case {
        const char* what;
        qel::DenseLU::Band band;
        bool nan;
    };
    for (const Case& tried : {Case{"narrow", {2, 3}, false}, Case{"one below", {1, 4}, false},
                              Case{"a NaN in the band", {2, 3}, true}, Case{"too wide to gain", {6, 5}, false}}) {
        SCOPED_TRACE(tried.what);
        std::mt19937 random(29);
        std::uniform_real_distribution<double> entry(-1.0, 1.0);
        std::vector<double> a(static_cast<size_t>(lda * order), 0.0);
        for (int32_t c = 0; c < order; ++c)
            for (int32_t r = std::max(0, c - tried.band.upper); r <= std::min(order - 1, c + tried.band.lower); ++r)
                a[static_cast<size_t>(c * lda + r)] = r == c ? 1e-3 * entry(random) : entry(random);
        if (tried.nan) a[static_cast<size_t>(20 * lda + 21)] = std::numeric_limits<double>::quiet_NaN();
        qel::DenseLU lu;
        ASSERT_EQ(lu.factor(a.data(), lda, order), 0);
        std::vector<double> b(static_cast<size_t>(order));
        for (double& value : b) value = entry(random);
        std::vector<double> magnitudes(b.size());
        for (size_t i = 0; i < b.size(); ++i) magnitudes[i] = std::fabs(b[i]);
        const auto expectSame = [](const std::vector<double>& full, const std::vector<double>& banded) {
            for (size_t i = 0; i < full.size(); ++i)
                EXPECT_TRUE(full[i] == banded[i] || (std::isnan(full[i]) && std::isnan(banded[i])))
                    << i << ": " << full[i] << " " << banded[i];
        };
        std::vector<double> full = b, banded = b;
        lu.substitute(full.data());
        lu.substitute(banded.data(), tried.band);
        expectSame(full, banded);
        full = b, banded = b;
        lu.substituteTransposed(full.data());
        lu.substituteTransposed(banded.data(), tried.band);
        expectSame(full, banded);
        std::vector<double> fullBound = magnitudes, bandedBound = magnitudes;
        lu.boundAbsoluteInverse(fullBound.data());
        full = b, banded = b;
        lu.substitute(full.data());
        lu.substituteAndBound(banded.data(), bandedBound.data(), tried.band);
        expectSame(full, banded);
        expectSame(fullBound, bandedBound);
    }
}

// Factors made keeping the block are held for a matrix whose entries at
// the kept places are the same in every bit, under the same tag, and for no
// other: an entry changed in the first or the last column, a zero of the
// other sign, another tag, another order or leading dimension, a later
// factor of any matrix. An entry outside the places is the caller's to
// vouch for (its tag): it is not looked at.
TEST(DenseLU, KeptFactorsAreHeldOnlyForTheSameBits) {
    constexpr int32_t order = 12;
    constexpr int32_t lda = 14;
    constexpr uint64_t tag = 7;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    std::vector<double> a(static_cast<size_t>(lda * order));
    for (double& value : a) value = entry(random);
    a[5] = 0.0;
    const auto at = [](int32_t row, int32_t column) { return static_cast<size_t>(column * lda + row); };
    // Every entry of the block but one.
    std::vector<int32_t> places;
    for (int32_t c = 0; c < order; ++c)
        for (int32_t r = 0; r < order; ++r)
            if (r != 4 || c != 6) places.push_back(static_cast<int32_t>(at(r, c)));
    qel::DenseLU lu;
    lu.keepPlaces(order, lda, places);
    ASSERT_EQ(lu.factorKeepingBlock(a.data(), lda, order, tag), 0);
    EXPECT_TRUE(lu.holdsFactorsOf(a.data(), lda, order, tag));
    EXPECT_FALSE(lu.holdsFactorsOf(a.data(), lda, order, tag + 1));
    struct Change {
        const char* what;
        size_t entry;
        double value;
        bool held;
    };
    for (const Change& change :
         {Change{"first column", at(3, 0), 0.25, false}, Change{"last column", at(11, 11), 0.5, false},
          Change{"last entry's last bit", at(11, 11), std::nextafter(a[at(11, 11)], 2.0), false},
          Change{"a zero's sign", 5, -0.0, false}, Change{"outside the places", at(4, 6), 0.75, true}}) {
        SCOPED_TRACE(change.what);
        std::vector<double> other = a;
        other[change.entry] = change.value;
        EXPECT_EQ(lu.holdsFactorsOf(other.data(), lda, order, tag), change.held);
    }
    EXPECT_FALSE(lu.holdsFactorsOf(a.data(), lda, order - 1, tag));
    std::vector<double> wider(static_cast<size_t>((lda + 1) * order));
    for (int32_t c = 0; c < order; ++c)
        for (int32_t r = 0; r < lda; ++r) wider[static_cast<size_t>(c * (lda + 1) + r)] = a[at(r, c)];
    EXPECT_FALSE(lu.holdsFactorsOf(wider.data(), lda + 1, order, tag));
    ASSERT_EQ(lu.factor(a.data(), lda, order), 0);
    EXPECT_FALSE(lu.holdsFactorsOf(a.data(), lda, order, tag));
}

} // namespace
