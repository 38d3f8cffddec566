#include "engine/circuit/SingularSystem.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/circuit/Component.h"
#include "engine/circuit/DenseLU.h"
#include "engine/circuit/MNAContext.h"

namespace qel {

namespace {

// More names than this would not help anyone find the fault.
constexpr size_t mostNames = 8;

// The unknowns (or equations) that the basis vectors of a null space reach.
void reached(const Eigen::MatrixXd& basis, std::vector<char>& marks) {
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
    const Eigen::Index n = m.cols();
    const auto extra = static_cast<Eigen::Index>(std::count(fixed.begin(), fixed.end(), 1));
    Eigen::MatrixXd stacked = Eigen::MatrixXd::Zero(m.rows() + extra, n);
    stacked.topRows(m.rows()) = m;
    Eigen::Index row = m.rows();
    for (Eigen::Index i = 0; i < n; ++i)
        if (fixed[static_cast<size_t>(i)]) stacked(row++, i) = 1.0;
    Eigen::FullPivLU<Eigen::MatrixXd> lu(stacked);
    if (lu.dimensionOfKernel() == 0) return Eigen::MatrixXd(n, 0);
    return lu.kernel();
}

} // namespace

std::optional<std::string> SingularSystem::describe(MNAContext& context, bool linearMatrixOnly) {
    const Eigen::MatrixXd& a = context.getLinearMatrix();
    const auto n = static_cast<int32_t>(a.rows());
    if (n == 0) return std::nullopt;
    DenseLU lu;
    lu.reserve(n);
    if (lu.factor(a.data(), n, n) == 0) return std::nullopt;

    // Names of the equations (rows) and unknowns (columns); a fixed-voltage
    // node's row is its source's equation.
    std::vector<std::string> equationNames(static_cast<size_t>(n));
    std::vector<std::string> unknownNames(static_cast<size_t>(n));
    std::vector<char> nonlinear(static_cast<size_t>(n), 0);
    const std::vector<Component*>& components = context.getComponents();
    for (Component* component : components) {
        const auto& names = component->getNodeNames();
        const auto& indices = component->getNodeIndices();
        if (names && indices)
            for (size_t p = 0; p < indices->size() && p < names->size(); ++p) {
                const int32_t index = (*indices)[p];
                if (index < 0 || index >= n) continue;
                unknownNames[static_cast<size_t>(index)] = "node " + (*names)[p];
                if (equationNames[static_cast<size_t>(index)].empty())
                    equationNames[static_cast<size_t>(index)] = "node " + (*names)[p];
                if (!linearMatrixOnly && component->isNonlinear()) nonlinear[static_cast<size_t>(index)] = 1;
            }
        const int32_t first = context.getCurrentIndex(component->getName());
        for (int32_t k = 0; first >= 0 && k < component->getNumberOfCurrents() && first + k < n; ++k) {
            equationNames[static_cast<size_t>(first + k)] = component->getName();
            unknownNames[static_cast<size_t>(first + k)] = component->getName();
        }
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
    const Eigen::MatrixXd left = nullSpaceAvoiding(a.transpose(), nonlinear);
    const Eigen::MatrixXd right = nullSpaceAvoiding(a, nonlinear);
    if (left.cols() == 0 && right.cols() == 0 && !linearMatrixOnly &&
        std::find(nonlinear.begin(), nonlinear.end(), 1) != nonlinear.end())
        return std::nullopt; // the Jacobians may make it regular
    reached(left, dependent);
    reached(right, undetermined);

    std::vector<std::string> names;
    auto add = [&names](const std::string& label) {
        if (!label.empty() && std::find(names.begin(), names.end(), label) == names.end()) names.push_back(label);
    };
    for (size_t i = 0; i < dependent.size(); ++i)
        if (dependent[i]) add(equationNames[i]);
    for (size_t i = 0; i < undetermined.size(); ++i)
        if (undetermined[i]) add(unknownNames[i]);
    std::string text;
    for (size_t i = 0; i < names.size() && i < mostNames; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > mostNames) text += ", ...";
    return text;
}

} // namespace qel
