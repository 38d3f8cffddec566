/*
 * Finds what makes a circuit's linear MNA matrix singular and names it in text. floatingNodes uses
 * a union-find to join unknowns along every conducting path and returns the ordinary nodes left
 * apart from ground. describe reports the equations and unknowns reached by the left and right
 * null spaces, kept clear of nonlinear nodes. It does so when DenseLU's factor returns nonzero or
 * the smallest pivot is lost in rounding. unknownNames supplies the node or component labels for
 * these reports, and conductanceSpan and roundingShare relate a rounding-level pivot to the spread
 * of stamped conductances.
 */
#include "engine/circuit/SingularSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/circuit/Component.h"
#include "engine/circuit/DenseLU.h"
#include "engine/circuit/MNAContext.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

// More names than this would not help anyone find the fault.
constexpr size_t mostNames = 8;

// The unknowns (or equations) that the basis vectors of a null space reach.
void reached(const Eigen::MatrixXd& basis, std::vector<char>& marks) {
    // Each basis vector is judged against its own largest magnitude, and an entry marks its index
    // only when it exceeds 1e-9 of that. For example, a vector whose largest entry is 2 marks only
    // entries above 2e-9. An all-zero column marks nothing.
    for (Eigen::Index v = 0; v < basis.cols(); ++v) {
        const double largest = basis.col(v).cwiseAbs().maxCoeff();
        if (!(largest > 0)) continue;
        for (Eigen::Index i = 0; i < basis.rows(); ++i)
            if (std::fabs(basis(i, v)) > 1e-9 * largest) marks[static_cast<size_t>(i)] = 1;
    }
}

// The null space of m stacked on the unit rows of the unknowns in fixed:
// vectors of m's null space that are zero wherever fixed is set.
Eigen::MatrixXd nullSpaceAvoiding(const Eigen::MatrixXd& m, const std::vector<char>& fixed) {
    // Appending a unit row e_i for each fixed unknown forces x_i = 0 in every kernel vector; for
    // example, a 3×4 m with two fixed unknowns becomes a 5×4 stack.
    const Eigen::Index n = m.cols();
    const auto extra = static_cast<Eigen::Index>(std::count(fixed.begin(), fixed.end(), 1));
    Eigen::MatrixXd stacked = Eigen::MatrixXd::Zero(m.rows() + extra, n);
    stacked.topRows(m.rows()) = m;
    Eigen::Index row = m.rows();
    for (Eigen::Index i = 0; i < n; ++i)
        if (fixed[static_cast<size_t>(i)]) stacked(row++, i) = 1.0;
    Eigen::FullPivLU<Eigen::MatrixXd> lu(stacked);
    // An empty n×0 basis, so that callers see zero columns when the stack has full rank.
    if (lu.dimensionOfKernel() == 0) return Eigen::MatrixXd(n, 0);
    return lu.kernel();
}

// Whether a pivot of A's partial-pivoting LU is lost in rounding: a
// dependence that rounding decides to leave a tiny pivot rather than an
// exact zero is no less a dependence.
// The smallest pivot of A's partial-pivoting LU over A's largest entry.
double smallestPivotShare(const Eigen::MatrixXd& a) {
    // Dividing by the largest entry makes the share independent of scale. An all-zero matrix gives
    // 0, which belowRounding counts as lost.
    const double largest = a.cwiseAbs().maxCoeff();
    if (!(largest > 0)) return 0;
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(a);
    return lu.matrixLU().diagonal().cwiseAbs().minCoeff() / largest;
}

bool belowRounding(const Eigen::MatrixXd& a) {
    // The threshold grows with size: a 100-row matrix counts its pivot as lost below about 2.2e-14
    // of its largest entry. A NaN share also counts as lost.
    return !(smallestPivotShare(a) > static_cast<double>(a.rows()) * std::numeric_limits<double>::epsilon());
}

// Sets of unknowns joined by a path; the last one is ground.
struct Joined {
    std::vector<size_t> parent;
    explicit Joined(int32_t count) : parent(static_cast<size_t>(count)) {
        for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    }
    size_t root(int32_t unknown) {
        auto i = static_cast<size_t>(unknown);
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    // Merges two sets by hanging a's root under b's root; joining two unknowns that already share
    // a set changes nothing.
    void join(int32_t a, int32_t b) { parent[root(a)] = root(b); }
};

} // namespace

std::vector<int32_t> SingularSystem::floatingNodes(MNAContext& context, bool transient, bool tubesConduct) {
    const int32_t nodes = context.getLastNodeIndex() + 1;
    const int32_t n = context.getSize();
    // Ground takes the extra index n, one past the last unknown.
    const int32_t ground = n;
    Joined joined(n + 1);
    // Ground, and what lies beyond the ordinary nodes: current unknowns and
    // nodes whose voltages are imposed.
    for (int32_t i = nodes; i < n; ++i) joined.join(i, ground);
    // Negative or out-of-range indices are mapped to ground, so a stamp on ground needs no
    // separate case.
    auto at = [&](int32_t index) { return index < 0 || index >= n ? ground : index; };
    for (Component* component : context.getComponents()) {
        const auto& indices = component->getNodeIndices();
        if (!indices) continue;
        const auto p = static_cast<int32_t>(indices->size());
        // The unknown of the component's node r (ground for ground).
        auto node = [&](int32_t r) { return at((*indices)[static_cast<size_t>(r)]); };
        auto joinAll = [&] {
            for (int32_t r = 1; r < p; ++r) joined.join(node(0), node(r));
        };
        // Such components join all their nodes only when transient is set, and their conductances,
        // currents and imposed voltages are never read.
        if (component->conductsInTransientOnly()) {
            if (transient) joinAll();
            continue;
        }
        // With tubesConduct set, a nonlinear component joins all its nodes whatever it stamps.
        if (component->isNonlinear() && tubesConduct) joinAll();
        if (double** g = component->getConductances()) {
            for (int32_t r = 0; r < p; ++r) {
                // Any nonzero off-diagonal entry joins its two nodes. For example, a resistor
                // stamp [[G, −G], [−G, G]] joins both nodes, and since each row sums to 0 it adds
                // no tie to ground.
                double sum = 0.0;
                double largest = 0.0;
                for (int32_t c = 0; c < p; ++c) {
                    if (g[r][c] != 0.0 && c != r) joined.join(node(r), node(c));
                    sum += g[r][c];
                    largest = std::max(largest, std::fabs(g[r][c]));
                }
                // A row that does not sum to zero leaks to ground.
                if (std::fabs(sum) > 1e-9 * largest) joined.join(node(r), ground);
            }
        }
        // A branch current ties the nodes it flows through, and ground when
        // it enters the circuit at one node only (an amplifier's output).
        const int32_t currents = component->getNumberOfCurrents();
        if (currents > 0)
            if (double** b = component->getB())
                for (int32_t j = 0; j < currents; ++j) {
                    // first holds the first node the current touches, and each later node is
                    // joined to it. Entries +1 and −1 sum to 0 and tie just those two nodes, while
                    // a single +1 also ties its node to ground.
                    int32_t first = -1;
                    double sum = 0.0;
                    for (int32_t r = 0; r < p; ++r) {
                        if (b[r][j] == 0.0) continue;
                        sum += b[r][j];
                        if (first < 0)
                            first = node(r);
                        else
                            joined.join(first, node(r));
                    }
                    if (first >= 0 && sum != 0.0) joined.join(first, ground);
                }
        std::string positive, negative;
        if (component->getImposedVoltageNodes(positive, negative)) {
            // A voltage imposed between two nodes ties them together; ground named on either side
            // maps to index n.
            const int32_t from = Component::isGround(positive) ? ground : at(context.getNodeIndex(positive));
            const int32_t to = Component::isGround(negative) ? ground : at(context.getNodeIndex(negative));
            joined.join(from, to);
        }
    }
    // A nonzero shunt entry for an ordinary node ties that node to ground; entries at index nodes
    // or beyond are not read.
    const MNAContext::Vector& shunts = context.getShunts();
    for (Eigen::Index i = 0; i < shunts.size() && i < nodes; ++i)
        if (shunts[i] != 0.0) joined.join(static_cast<int32_t>(i), ground);
    std::vector<int32_t> floating;
    for (int32_t i = 0; i < nodes; ++i)
        if (joined.root(i) != joined.root(ground)) floating.push_back(i);
    return floating;
}

std::vector<std::string> SingularSystem::unknownNames(MNAContext& context) {
    const int32_t n = context.getSize();
    std::vector<std::string> names(static_cast<size_t>(n));
    for (Component* component : context.getComponents()) {
        const auto& list = component->getNodeNames();
        const auto& indices = component->getNodeIndices();
        if (list && indices)
            for (size_t p = 0; p < indices->size() && p < list->size(); ++p) {
                const int32_t index = (*indices)[p];
                // The first component to label a node wins, giving "node " plus that component's
                // own name for the node.
                if (index >= 0 && index < n && names[static_cast<size_t>(index)].empty())
                    names[static_cast<size_t>(index)] = "node " + (*list)[p];
            }
        // Branch-current unknowns take the component's name, overwriting any node label; a
        // negative first index adds nothing.
        const int32_t first = context.getCurrentIndex(component->getName());
        for (int32_t k = 0; first >= 0 && k < component->getNumberOfCurrents() && first + k < n; ++k)
            names[static_cast<size_t>(first + k)] = component->getName();
    }
    // Unknowns that no component labels stay as empty strings.
    return names;
}

std::optional<std::string> SingularSystem::conductanceSpan(MNAContext& context) {
    const Eigen::MatrixXd& a = context.getLinearMatrix();
    const auto n = static_cast<int32_t>(a.rows());
    if (n == 0) return std::nullopt;
    DenseLU lu;
    lu.reserve(n);
    // A span is returned only where factor returns 0 yet the smallest pivot is below rounding,
    // that is, for a matrix that factors but is nearly singular.
    if (lu.factor(a.data(), n, n) != 0 || !belowRounding(a)) return std::nullopt;
    return conductanceRange(context);
}

double SingularSystem::roundingShare(MNAContext& context) {
    const Eigen::MatrixXd& a = context.getLinearMatrix();
    const auto n = static_cast<int32_t>(a.rows());
    if (n == 0) return 0;
    DenseLU lu;
    lu.reserve(n);
    if (lu.factor(a.data(), n, n) != 0) return 0;
    const double share = smallestPivotShare(a);
    // Machine epsilon over the pivot share: a share of 1e-10 gives about 2.2e-6, and a zero share
    // or a failed factor gives 0.
    return share > 0 ? std::numeric_limits<double>::epsilon() / share : 0;
}

std::optional<std::string> SingularSystem::conductanceRange(MNAContext& context) {
    double largest = 0.0;
    double smallest = std::numeric_limits<double>::infinity();
    std::string largestName;
    std::string smallestName;
    for (Component* component : context.getComponents()) {
        const auto& indices = component->getNodeIndices();
        double** g = component->getConductances();
        if (!indices || !g) continue;
        const size_t p = indices->size();
        for (size_t r = 0; r < p; ++r)
            for (size_t c = 0; c < p; ++c) {
                const double value = std::fabs(g[r][c]);
                // Zero entries are skipped, so smallest is the smallest nonzero magnitude. For
                // example, a 1 Ω resistor and a 1 MΩ resistor give "from 1 S … to 1e-06 S".
                if (!(value > 0)) continue;
                if (value > largest) {
                    largest = value;
                    largestName = component->getName();
                }
                if (value < smallest) {
                    smallest = value;
                    smallestName = component->getName();
                }
            }
    }
    if (largestName.empty()) return std::nullopt;
    return "from " + toString(largest) + " S (" + largestName + ") to " + toString(smallest) + " S (" + smallestName +
           ")";
}

std::string SingularSystem::nodeNames(MNAContext& context, const std::vector<int32_t>& unknowns) {
    const std::vector<std::string> names = unknownNames(context);
    std::string text;
    // Writes at most mostNames (8) names, followed by ", ..." when there are more. Every index
    // must lie in [0, n).
    for (size_t i = 0; i < unknowns.size() && i < mostNames; ++i)
        text += (i ? ", " : "") + names[static_cast<size_t>(unknowns[i])];
    if (unknowns.size() > mostNames) text += ", ...";
    return text;
}

std::optional<std::string> SingularSystem::describe(MNAContext& context, bool linearMatrixOnly) {
    const Eigen::MatrixXd& a = context.getLinearMatrix();
    const auto n = static_cast<int32_t>(a.rows());
    if (n == 0) return std::nullopt;
    DenseLU lu;
    lu.reserve(n);
    // A matrix that factors with factor returning 0, and whose pivot is above rounding, has
    // nothing to describe.
    if (lu.factor(a.data(), n, n) == 0 && !belowRounding(a)) return std::nullopt;

    // Names of the equations (rows) and unknowns (columns); a fixed-voltage
    // node's row is its source's equation.
    const std::vector<std::string> names = unknownNames(context);
    std::vector<std::string> equationNames = names;
    // Unless linearMatrixOnly is set, every unknown that a nonlinear component touches is marked,
    // and the null spaces are then sought with those unknowns held at zero.
    std::vector<char> nonlinear(static_cast<size_t>(n), 0);
    const std::vector<Component*>& components = context.getComponents();
    if (!linearMatrixOnly)
        for (Component* component : components) {
            const auto& indices = component->getNodeIndices();
            if (indices && component->isNonlinear())
                for (const int32_t index : *indices)
                    if (index >= 0 && index < n) nonlinear[static_cast<size_t>(index)] = 1;
        }
    for (Component* component : components) {
        if (!component->fixesNodeVoltage()) continue;
        const int32_t index = context.getNodeIndex(component->getFixedNodeName());
        if (index >= 0 && index < n) equationNames[static_cast<size_t>(index)] = component->getName();
    }

    // Dependent equations (the left null space) and undetermined unknowns
    // (the right one), each clear of what the nonlinear stamps may reach.
    std::vector<char> dependent(static_cast<size_t>(n), 0);
    std::vector<char> undetermined(static_cast<size_t>(n), 0);
    // Vectors in the left null space (of Aᵀ) combine dependent equations, while vectors in the
    // right null space (of A) move unknowns without changing A·x.
    const Eigen::MatrixXd left = nullSpaceAvoiding(a.transpose(), nonlinear);
    const Eigen::MatrixXd right = nullSpaceAvoiding(a, nonlinear);
    // When nonlinear unknowns exist and both avoiding null spaces are empty, every dependence runs
    // through nonlinear nodes, so no text is returned.
    if (left.cols() == 0 && right.cols() == 0 && !linearMatrixOnly &&
        std::find(nonlinear.begin(), nonlinear.end(), 1) != nonlinear.end())
        return std::nullopt; // the Jacobians may make it regular
    reached(left, dependent);
    reached(right, undetermined);

    std::vector<std::string> involved;
    // Each label is kept once, in first-seen order, with equations before unknowns; empty labels
    // are dropped.
    auto add = [&involved](const std::string& label) {
        if (!label.empty() && std::find(involved.begin(), involved.end(), label) == involved.end())
            involved.push_back(label);
    };
    for (size_t i = 0; i < dependent.size(); ++i)
        if (dependent[i]) add(equationNames[i]);
    for (size_t i = 0; i < undetermined.size(); ++i)
        if (undetermined[i]) add(names[i]);
    std::string text;
    for (size_t i = 0; i < involved.size() && i < mostNames; ++i) text += (i ? ", " : "") + involved[i];
    if (involved.size() > mostNames) text += ", ...";
    // The text can be empty when every reached label is empty, which is distinct from the nullopt
    // returned for a matrix with nothing to describe.
    return text;
}

} // namespace qel
