/*
 * Assembles a modified nodal analysis system from circuit components. Components are registered
 * with addElement. Then initialize checks the imposed voltages, numbers nodes, branch currents and
 * fixed-voltage nodes, and plans which matrix and right-hand-side slots each component reaches.
 * After that, buildLinearMatrix stamps the linear part, and buildJacobian adds the nonlinear
 * stamps onto a kept copy of it. buildRhs, or prepareRhs followed by buildPreparedRhs, sums the
 * right-hand side. Unknowns are ordered as ordinary nodes, then currents, then fixed-voltage
 * nodes, whose unit rows carry the imposed value; outputs are read from the last solution given to
 * setSolution.
 */
#include "engine/circuit/MNAContext.h"

#include <algorithm>
#include <limits>

#include "engine/circuit/Component.h"
#include "engine/circuit/MNAEventListener.h"
#include "engine/circuit/Triode.h"
#include "engine/core/Graph.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"

namespace qel {

// Assigned directly rather than through setSamplingRate, so no listener is called here.
MNAContext::MNAContext() { samplingRate = 48000.0; }

// Components go first (they may still refer to the context while they are
// destroyed); the listener list only borrows them.
MNAContext::~MNAContext() {
    components.clear();
    componentsByName.clear();
    owned.clear();
}

void MNAContext::setSamplingRate(float rate) {
    Context::setSamplingRate(rate);
    // The base class stores the rate in every case; listeners are told only once the context is
    // initialized.
    if (!initialized) return;
    for (MNAEventListener* listener : listeners) listener->samplingRateChanged(rate);
}

Element* MNAContext::getElement(const std::string& componentName) {
    auto found = componentsByName.find(componentName);
    if (found == componentsByName.end())
        throw InvalidArgumentException("MNAContext cannot find element with name " + componentName);
    return found->second;
}

void MNAContext::addElement(Element* element) {
    // Numbering and planning happen once in initialize, so the set of components is closed
    // afterwards.
    if (initialized) throw QELException("Cannot add components after the context was initialized");
    auto* component = dynamic_cast<Component*>(element);
    if (!component)
        throw InvalidArgumentException("MNAContext: only circuit components can be added. Element: " +
                                       (element ? element->getName() : std::string()));
    const std::string& componentName = component->getName();
    // Names key componentsByName and currentMap, so a duplicate is refused before anything is
    // stored.
    if (componentsByName.count(componentName)) throw QELException("Duplicate component name: " + componentName);
    const bool rhs = component->hasRhs();
    const bool fixes = component->fixesNodeVoltage();
    // Refused before it is registered, so that a refused component always
    // stays with the caller and the context never holds half a component.
    if (fixes && !rhs) throw QELException("Fixed voltage component must have rhs. Component name=" + componentName);

    // The component's answers to hasRhs, getNumberOfCurrents, fixesNodeVoltage, isNonlinear,
    // rhsDependsOnEstimate and isIndependentSource are cached here in vectors indexed like
    // components; the plans use these cached values, so later changes in the answers are not seen.
    componentsByName.emplace(componentName, component);
    owned.emplace_back(component);
    components.push_back(component);
    componentNames.push_back(componentName);
    rhsFlags.push_back(rhs);
    currentCounts.push_back(component->getNumberOfCurrents());
    fixesFlags.push_back(fixes);
    nonlinearFlags.push_back(component->isNonlinear());
    estimateRhsFlags.push_back(component->rhsDependsOnEstimate());
    sourceFlags.push_back(component->isIndependentSource());
}

void MNAContext::checkImposedVoltages() const {
    // The imposed voltages are edges between nodes (ground one node of its
    // own); an edge whose ends another chain of them already joins would
    // impose a second voltage on the same difference.
    const std::string graphName = graph ? graph->getName() : std::string();
    // Names get dense ids on first sight; every ground name shares the one "GND" id, so sources
    // tied to differently named grounds still meet in the graph.
    std::unordered_map<std::string, size_t> nodeIds;
    auto idOf = [&nodeIds](const std::string& nodeName) {
        const std::string& key = Component::isGround(nodeName) ? std::string("GND") : nodeName;
        return nodeIds.emplace(key, nodeIds.size()).first->second;
    };
    struct Edge {
        size_t to;
        size_t component;
    };
    std::vector<std::vector<Edge>> edges;
    for (size_t i = 0; i < components.size(); ++i) {
        std::string positive, negative;
        if (!components[i]->getImposedVoltageNodes(positive, negative)) continue;
        // The node named in a refusal: the one that is not ground.
        const bool positiveGrounded = Component::isGround(positive);
        const std::string& shown = positiveGrounded ? negative : positive;
        // The edge runs from the non-ground end; when neither end is ground it runs from the
        // positive node.
        const size_t from = idOf(positiveGrounded ? negative : positive);
        const size_t to = idOf(positiveGrounded ? positive : negative);
        // edges grows with the ids handed out so far, so the search below can index any id.
        if (edges.size() < nodeIds.size()) edges.resize(nodeIds.size());
        // Both ends on ground, or the same node twice, give one id.
        if (from == to)
            throw QELException("Circuit: " + componentNames[i] + " imposes a voltage between node " + shown +
                               " and itself. Graph name=" + graphName);
        // Breadth first from the shown node; the first edge of a path to
        // the other end names the component that already imposes it.
        std::vector<size_t> firstEdge(nodeIds.size(), components.size());
        std::vector<size_t> queue{from};
        std::vector<char> seen(nodeIds.size(), 0);
        seen[from] = 1;
        for (size_t q = 0; q < queue.size(); ++q) {
            const size_t node = queue[q];
            for (const Edge& edge : edges[node]) {
                if (seen[edge.to]) continue;
                seen[edge.to] = 1;
                firstEdge[edge.to] = node == from ? edge.component : firstEdge[node];
                if (edge.to == to)
                    throw QELException("Circuit: node " + shown + " is fixed by both " +
                                       componentNames[firstEdge[edge.to]] + " and " + componentNames[i] +
                                       ". Graph name=" + graphName);
                queue.push_back(edge.to);
            }
        }
        // Only an edge whose ends were not yet joined is added, so the graph stays a forest and
        // each pair of its nodes is joined by at most one chain.
        edges[from].push_back({to, i});
        edges[to].push_back({from, i});
    }
}

void MNAContext::initialize() {
    // A second run would number on top of the existing nodeMap, current count and counters.
    if (initialized) throw QELException("MNAContext is already initialized.");
    checkImposedVoltages();

    // Nodes held by a source get provisional numbers -2, -3, … first, so that
    // the ordinary nodes are numbered without them.
    for (size_t i = 0; i < components.size(); ++i) {
        if (!fixesFlags[i]) continue;
        const std::string fixedName = components[i]->getFixedNodeName();
        for (const std::string& nodeName : *components[i]->getNodeNames()) {
            // Only the component's fixed node gets a number, and a node already numbered keeps it,
            // so components fixing the same node share one row.
            if (nodeName != fixedName || nodeMap.count(nodeName)) continue;
            nodeMap.emplace(nodeName, --fixedCounter);
        }
    }

    // Ground names become -1, which every stamping loop skips. Other names take the next ordinary
    // number when first seen, so numbering follows the order of addElement and of each node list.
    // A component without node names gets an empty list.
    nodeIndices.clear();
    fixedNodeIndices.clear();
    for (size_t i = 0; i < components.size(); ++i) {
        const auto& names = components[i]->getNodeNames();
        auto indices = std::make_shared<std::vector<int32_t>>();
        if (names) {
            indices->reserve(names->size());
            for (const std::string& nodeName : *names) {
                if (Component::isGround(nodeName)) {
                    indices->push_back(-1);
                    continue;
                }
                auto found = nodeMap.find(nodeName);
                if (found != nodeMap.end()) {
                    indices->push_back(found->second);
                } else {
                    nodeMap.emplace(nodeName, ++lastNodeIndex);
                    indices->push_back(lastNodeIndex);
                }
            }
        }
        nodeIndices.push_back(indices);
        if (fixesFlags[i]) {
            const std::string fixedName = components[i]->getFixedNodeName();
            // The imposed value is taken from the component's own rhs entry at
            // that node, so the node must be one of its own.
            if (Component::isGround(fixedName) ||
                !names || std::find(names->begin(), names->end(), fixedName) == names->end())
                throw QELException("Fixed node " + fixedName + " is not a node of the component. Component name=" +
                                   componentNames[i]);
            // at cannot miss here: the check above makes the fixed node one of the names just
            // numbered.
            fixedNodeIndices.push_back(nodeMap.at(fixedName));
        } else {
            fixedNodeIndices.push_back(-1);
        }
    }

    // Still -1 means no ordinary node received a number.
    if (lastNodeIndex == -1) throw QELException("No MNA nodes.");

    // Currents are numbered after the ordinary nodes and before the renumbering below, which needs
    // numberOfCurrents.
    assignCurrentIndices();

    // Example: with ordinary nodes 0 to 4 and two currents, base is 7, so provisional -2 becomes 7
    // and -3 becomes 8; fixed nodes follow the currents in the order they were numbered.
    if (fixedCounter != -1) {
        const int32_t base = lastNodeIndex + 1 + numberOfCurrents;
        auto renumber = [base](int32_t& index) {
            if (index <= -2) index = base - 2 - index;
        };
        for (auto& entry : nodeMap) renumber(entry.second);
        for (auto& indices : nodeIndices)
            for (int32_t& index : *indices) renumber(index);
        for (int32_t& index : fixedNodeIndices) renumber(index);
    }

    // Components receive only final indices.
    for (size_t i = 0; i < components.size(); ++i) components[i]->setNodeIndices(nodeIndices[i]);

    outputIndices.clear();
    if (outputNodeNames) {
        // Names resolve after renumbering, so a fixed node yields its final row; ground names are
        // not in nodeMap and are refused.
        for (const std::string& nodeName : *outputNodeNames) {
            auto found = nodeMap.find(nodeName);
            if (found == nodeMap.end()) throw QELException("Output node with name " + nodeName + " does not exist.");
            outputIndices.push_back(found->second);
        }
        // The output list is made only here, so output nodes set after initialize are never
        // reflected.
        outputs = std::make_shared<ValueList>(outputNodeNames->size(), 0.0);
    }

    const Eigen::Index n = lastNodeIndex + 1 + numberOfCurrents + getNumberOfFixedNodes();
    planAssembly(static_cast<int32_t>(n));
    x = Vector::Zero(n);
    fixedValues = Vector::Zero(n);
    linearMatrix = Matrix::Zero(n, n);
    jacobian = Matrix::Zero(n, n);
    initialized = true;
}

void MNAContext::planAssembly(int32_t n) {
    // Rows up to lastStamped are stamped by components; higher indices are fixed-voltage nodes.
    const int32_t lastStamped = lastNodeIndex + numberOfCurrents;
    rhsPlans.clear();
    rhsTargets.clear();
    fixedTargets.clear();
    // The per-sample assembly visits only the components that take part.
    for (size_t i = 0; i < components.size(); ++i) {
        if (!rhsFlags[i]) continue;
        const std::vector<int32_t>& idx = *nodeIndices[i];
        const int32_t first = static_cast<int32_t>(rhsTargets.size());
        // Each rhs entry gets a target. -1 drops it, and -2 - f marks the component's own fixed
        // node f, whose value is imposed rather than summed. Any other target is a row. Example:
        // fixed node 7 is coded -9 and decoded by -2 - (-9) = 7.
        for (const int32_t index : idx) {
            if (index == -1)
                rhsTargets.push_back(-1);
            else if (fixesFlags[i] && index == fixedNodeIndices[i])
                rhsTargets.push_back(-2 - index);
            else
                rhsTargets.push_back(index);
        }
        // The component's rhs is read as its node entries followed by its current entries, in this
        // order.
        for (int32_t j = 0; j < currentCounts[i]; ++j) rhsTargets.push_back(firstCurrentIndices[i] + j);
        rhsPlans.push_back({components[i], first, static_cast<int32_t>(rhsTargets.size()) - first, sourceFlags[i]});
    }
    for (size_t i = 0; i < components.size(); ++i)
        if (fixesFlags[i]) fixedTargets.push_back(fixedNodeIndices[i]);
    // planPreparedRhs reads rhsPlans and rhsTargets, so it must follow them.
    planPreparedRhs(n);

    jacobianPlans.clear();
    gridComponents.clear();
    jacobianEntries.clear();
    stampedPlaces.clear();
    for (size_t i = 0; i < components.size(); ++i) {
        if (!nonlinearFlags[i]) continue;
        const std::vector<int32_t>& idx = *nodeIndices[i];
        const int32_t p = static_cast<int32_t>(idx.size());
        const int32_t first = static_cast<int32_t>(jacobianEntries.size());
        // Only rows a component stamps and non-ground columns get an entry. target is the
        // column-major offset into the matrix data: row 2, column 3 in a system of 6 gives 3·6 + 2
        // = 20.
        for (int32_t r = 0; r < p; ++r) {
            if (idx[r] == -1 || idx[r] > lastStamped) continue;
            for (int32_t c = 0; c < p; ++c) {
                if (idx[c] == -1) continue;
                const int32_t target = idx[c] * n + idx[r];
                // first marks the first entry to reach an offset, over all nonlinear components in
                // order. buildJacobian restarts from the linear value there and accumulates on
                // later entries, so each offset is reset once per build without clearing the
                // matrix.
                const bool first =
                    std::find(stampedPlaces.begin(), stampedPlaces.end(), target) == stampedPlaces.end();
                if (first) stampedPlaces.push_back(target);
                jacobianEntries.push_back({r, c, target, first});
            }
        }
        jacobianPlans.push_back({components[i], first, static_cast<int32_t>(jacobianEntries.size()) - first, false});
        if (components[i]->hasGrid()) gridComponents.push_back(components[i]);
    }
    // Makes the next buildJacobian recopy the whole linear matrix, since the linear build count
    // differs from it.
    jacobianOf = ~uint64_t{0};
    // Runs last: it reads preparable and the tail plans made by planPreparedRhs.
    planSoleTriode();
}

void MNAContext::planSoleTriode() {
    soleTriode = nullptr;
    soleRhsTerms.clear();
    soleJacobianTerms.clear();
    // This applies only with prepared assembly on, a Triode as the sole nonlinear component, and
    // no other component's tail depending on the estimate. The terms then become pointers into the
    // triode's buffers and into steadyValues, so the per-iteration paths call the triode directly.
    if (!preparable || jacobianPlans.size() != 1) return;
    auto* triode = dynamic_cast<Triode*>(jacobianPlans.front().component);
    if (!triode) return;
    for (const TailPlan& plan : tailPlans)
        if (plan.dependsOnEstimate && plan.component != triode) return;
    for (const TailPlan& plan : tailPlans) {
        // steadyValues is sized in planPreparedRhs and only written afterwards, so addresses into
        // it stay valid.
        const double* values = plan.dependsOnEstimate ? triode->rhsEntries() : steadyValues.data() + plan.first;
        const TailEntry* entry = tailEntries.data() + plan.firstTail;
        for (int32_t e = 0; e < plan.tailCount; ++e) soleRhsTerms.push_back({entry[e].target, values + entry[e].index});
    }
    const Plan& plan = jacobianPlans.front();
    const JacobianEntry* entry = jacobianEntries.data() + plan.first;
    for (int32_t e = 0; e < plan.count; ++e)
        soleJacobianTerms.push_back(
            {entry[e].target, entry[e].first, triode->jacobianEntries() + Triode::jacobianPlace(entry[e].row, entry[e].column)});
    soleTriode = triode;
}

void MNAContext::planPreparedRhs(int32_t n) {
    const int32_t lastStamped = lastNodeIndex + numberOfCurrents;
    steadyPlans.clear();
    tailPlans.clear();
    tailEntries.clear();
    // inPreparedSum and steadyValues run parallel to rhsTargets.
    inPreparedSum.assign(rhsTargets.size(), 0);
    steadyValues.assign(rhsTargets.size(), 0.0);
    preparedSum = Vector::Zero(n);
    preparable = true;
    // Rows that an estimate-dependent entry has reached, in assembly order.
    std::vector<char> rowReached(static_cast<size_t>(n), 0);
    size_t componentIndex = 0;
    // The result must equal assembleRhs bit for bit, so an addition moves into the prepared sum
    // only if no estimate-dependent entry precedes it on its row. Example: steady A, dependent B
    // and steady C all add to row 3 in that order. A goes into the sum; B and C go into the tail,
    // which adds them in the same order.
    for (const Plan& plan : rhsPlans) {
        while (components[componentIndex] != plan.component) ++componentIndex;
        const bool dependent = estimateRhsFlags[componentIndex];
        // Its imposed value would change with the estimate, while prepareRhs stores imposed values
        // once.
        if (dependent && fixesFlags[componentIndex]) preparable = false;
        if (!dependent) steadyPlans.push_back(plan);
        const int32_t firstTail = static_cast<int32_t>(tailEntries.size());
        for (int32_t r = 0; r < plan.count; ++r) {
            const int32_t target = rhsTargets[static_cast<size_t>(plan.first + r)];
            // Ground, the component's own fixed node and other fixed rows are skipped; fixed rows
            // are overwritten with the imposed value in any case.
            if (target < 0 || target > lastStamped) continue;
            if (dependent) {
                rowReached[static_cast<size_t>(target)] = 1;
                tailEntries.push_back({target, r});
            } else if (rowReached[static_cast<size_t>(target)]) {
                tailEntries.push_back({target, r});
            } else {
                inPreparedSum[static_cast<size_t>(plan.first + r)] = 1;
            }
        }
        const int32_t tailCount = static_cast<int32_t>(tailEntries.size()) - firstTail;
        // A dependent component keeps a plan even without tail entries, so its getRhs is still
        // called on each build.
        if (dependent || tailCount > 0) tailPlans.push_back({plan.component, plan.first, firstTail, tailCount, dependent});
    }
}

void MNAContext::prepareRhs(Vector& estimate) {
    // Evaluates the estimate-independent components once. It stores each entry in steadyValues for
    // tail use and sums the early ones into preparedSum. With prepared assembly off or sources
    // scaled it does nothing, and buildPreparedRhs falls back to buildRhs.
    if (!preparable || scaledSources) return;
    double* sum = preparedSum.data();
    std::fill(sum, sum + preparedSum.size(), 0.0);
    double* imposed = fixedValues.data();
    for (const Plan& plan : steadyPlans) {
        const double* rhs = plan.component->getRhs(estimate);
        for (int32_t r = 0; r < plan.count; ++r) {
            const size_t at = static_cast<size_t>(plan.first + r);
            // A missing block adds nothing; adding zero to a sum that started
            // at +0 leaves it unchanged, bit for bit.
            const double value = rhs ? rhs[r] : 0.0;
            steadyValues[at] = value;
            const int32_t target = rhsTargets[at];
            if (inPreparedSum[at])
                sum[target] += value;
            else if (target <= -2 && rhs)
                imposed[-2 - target] = value;
        }
    }
    // Fixed rows take their imposed value last, as in assembleRhs; no tail entry reaches those
    // rows.
    for (const int32_t f : fixedTargets) sum[f] = imposed[f];
}

void MNAContext::buildPreparedRhs(Vector& estimate, Vector& b) {
    if (!preparable || scaledSources) {
        buildRhs(estimate, b);
        return;
    }
    // Starts from the sum left by the last prepareRhs, so steady components are seen as they were
    // then.
    double* out = b.data();
    const double* sum = preparedSum.data();
    for (Eigen::Index i = 0; i < preparedSum.size(); ++i) out[i] = sum[i];
    if (soleTriode) {
        // Qualified: a direct call. The triode heads the tail plans, so
        // asking it first keeps the plans' order.
        soleTriode->Triode::getRhs(estimate);
        for (const RhsTerm& term : soleRhsTerms) out[term.target] += *term.value;
        return;
    }
    // Steady components in the tail are not called again; their values come from steadyValues. A
    // null dependent block adds nothing, as in assembleRhs.
    for (const TailPlan& plan : tailPlans) {
        const double* rhs = plan.dependsOnEstimate ? plan.component->getRhs(estimate)
                                                   : steadyValues.data() + plan.first;
        if (!rhs) continue;
        const TailEntry* entry = tailEntries.data() + plan.firstTail;
        for (int32_t e = 0; e < plan.tailCount; ++e) out[entry[e].target] += rhs[entry[e].index];
    }
}

void MNAContext::assignCurrentIndices() {
    const int32_t nodes = lastNodeIndex + 1;
    firstCurrentIndices.clear();
    currentMap.clear();
    // Each component with currents gets a consecutive block after the ordinary nodes. With nodes 0
    // to 4, a component with two currents gets 5 and 6, and the next one gets 7. Components
    // without currents get a placeholder that no loop reads, since their count is zero.
    for (size_t i = 0; i < components.size(); ++i) {
        const int32_t k = currentCounts[i];
        if (k > 0) {
            const int32_t first = nodes + numberOfCurrents;
            components[i]->setCurrentIndex(first);
            currentMap[componentNames[i]] = first;
            firstCurrentIndices.push_back(first);
            numberOfCurrents += k;
        } else {
            firstCurrentIndices.push_back(nodes);
        }
    }
}

const MNAContext::Matrix& MNAContext::getLinearMatrix() {
    // Rebuilds on each call, which also raises linearBuilds, so the next buildJacobian recopies.
    buildLinearMatrix();
    return linearMatrix;
}

void MNAContext::buildLinearMatrix() {
    ++linearBuilds;
    linearMatrix.setZero();
    // Rows beyond this are the unit rows of fixed-voltage nodes.
    const int32_t lastStamped = lastNodeIndex + numberOfCurrents;
    for (size_t i = 0; i < components.size(); ++i) {
        Component& component = *components[i];
        const std::vector<int32_t>& idx = *nodeIndices[i];
        const int32_t p = static_cast<int32_t>(idx.size());
        if (double** g = component.getConductances()) {
            for (int32_t r = 0; r < p; ++r) {
                // Rows of ground and fixed nodes are not stamped, but their columns are, so a
                // fixed voltage reaches its neighbours' rows.
                if (idx[r] == -1 || idx[r] > lastStamped) continue;
                for (int32_t c = 0; c < p; ++c)
                    if (idx[c] != -1) linearMatrix(idx[r], idx[c]) += g[r][c];
            }
        }
        const int32_t k = currentCounts[i];
        if (k <= 0) continue;
        const int32_t s = firstCurrentIndices[i];
        if (double** b = component.getB()) {
            for (int32_t j = 0; j < k; ++j)
                for (int32_t r = 0; r < p; ++r)
                    if (idx[r] != -1 && idx[r] <= lastStamped) linearMatrix(idx[r], s + j) += b[r][j];
        }
        if (double** c = component.getC()) {
            for (int32_t j = 0; j < k; ++j)
                for (int32_t col = 0; col < p; ++col)
                    if (idx[col] != -1) linearMatrix(s + j, idx[col]) += c[j][col];
        }
        if (double** d = component.getD()) {
            for (int32_t j = 0; j < k; ++j)
                for (int32_t l = 0; l < k; ++l) linearMatrix(s + j, s + l) += d[j][l];
        }
    }
    // Nothing else is stamped into these rows, so each reads x[f] = imposed value.
    for (int32_t f : fixedNodeIndices)
        if (f >= 0) linearMatrix(f, f) = 1.0;
    // Shunts apply only to stamped rows, and a vector shorter than the system covers only its
    // first rows; zeros are skipped.
    for (Eigen::Index i = 0; i < shunts.size() && i <= lastStamped; ++i)
        if (shunts[i] != 0.0) linearMatrix(i, i) += shunts[i];
}

void MNAContext::setShunts(const Vector& conductances) { shunts = conductances; }

void MNAContext::setSourceScale(double scale) {
    // Any scale but 1 switches both rhs builds to scaled assembly, which bypasses the prepared
    // sum.
    sourceScale = scale;
    scaledSources = scale != 1.0;
}

const MNAContext::Matrix& MNAContext::buildJacobian(Vector& estimate) {
    // The copy is refreshed only after a new linear build; between builds, only the planned
    // offsets are rewritten.
    if (jacobianOf != linearBuilds) {
        jacobian = linearMatrix;
        jacobianOf = linearBuilds;
    }
    const double* a = linearMatrix.data();
    double* j = jacobian.data();
    if (soleTriode) {
        soleTriode->Triode::getJacobian(estimate);
        for (const JacobianTerm& term : soleJacobianTerms) {
            const double start = term.first ? a[term.target] : j[term.target];
            j[term.target] = start + *term.value;
        }
        return jacobian;
    }
    for (const Plan& plan : jacobianPlans) {
        double** stamp = plan.component->getJacobian(estimate);
        const JacobianEntry* entry = jacobianEntries.data() + plan.first;
        // A component without a stamp still resets the offsets where it is first, so no value from
        // an earlier build remains; offsets where it is not first are reset by the component that
        // is.
        if (!stamp) {
            for (int32_t e = 0; e < plan.count; ++e)
                if (entry[e].first) j[entry[e].target] = a[entry[e].target];
            continue;
        }
        for (int32_t e = 0; e < plan.count; ++e) {
            const int32_t target = entry[e].target;
            const double start = entry[e].first ? a[target] : j[target];
            j[target] = start + stamp[entry[e].row][entry[e].column];
        }
    }
    return jacobian;
}

void MNAContext::buildRhs(Vector& estimate, Vector& b) {
    if (scaledSources)
        assembleRhs<true>(estimate, b);
    else
        assembleRhs<false>(estimate, b);
}

template <bool Scaled>
void MNAContext::assembleRhs(Vector& estimate, Vector& b) {
    b.setZero();
    double* out = b.data();
    double* imposed = fixedValues.data();
    for (const Plan& plan : rhsPlans) {
        const double* rhs = plan.component->getRhs(estimate);
        if (!rhs) continue;
        const int32_t* target = rhsTargets.data() + plan.first;
        for (int32_t r = 0; r < plan.count; ++r) {
            double value = rhs[r];
            if constexpr (Scaled)
                if (plan.source) value *= sourceScale;
            // Only independent sources are scaled, their imposed voltages included. Entries coded
            // -1 fall through both branches and are dropped.
            if (target[r] >= 0)
                out[target[r]] += value;
            else if (target[r] <= -2)
                imposed[-2 - target[r]] = value;
        }
    }
    // Whatever else reached the row of a fixed-voltage node gives way to the
    // imposed voltage.
    for (const int32_t f : fixedTargets) out[f] = imposed[f];
}

void MNAContext::setSolution(const Vector& solution) { x = solution; }

void MNAContext::setAnalysis(int32_t mode) {
    // Listeners get the old and the new mode before the mode is stored.
    if (initialized)
        for (MNAEventListener* listener : listeners) listener->analysisChanged(analysis, mode);
    analysis = mode;
}

void MNAContext::addListener(MNAEventListener* listener) {
    // Listeners are borrowed; null and repeated registrations are ignored.
    if (!listener) return;
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void MNAContext::notifySolutionUpdated() {
    if (!initialized) return;
    for (MNAEventListener* listener : listeners) listener->solutionUpdated();
}

void MNAContext::setInputs(const std::shared_ptr<ValueList>& values) { inputs = values; }

void MNAContext::setOutputNodes(const std::shared_ptr<NameList>& names) { outputNodeNames = names; }

const std::shared_ptr<MNAContext::ValueList>& MNAContext::getOutputs() {
    // Null when no output nodes were set before initialize. Each call rewrites the shared list
    // from the current solution.
    if (outputs) {
        // The circuit hands over only solutions well inside a float's range;
        // the clamp keeps the conversion defined for one set directly.
        constexpr double largest = std::numeric_limits<scalar>::max();
        for (size_t i = 0; i < outputIndices.size(); ++i)
            (*outputs)[i] = static_cast<scalar>(std::clamp(x[outputIndices[i]], -largest, largest));
    }
    return outputs;
}

int32_t MNAContext::getCurrentIndex(const std::string& componentName) const {
    auto found = currentMap.find(componentName);
    return found == currentMap.end() ? -1 : found->second;
}

int32_t MNAContext::getNodeIndex(const std::string& nodeName) const {
    // -1 for an unknown name, the same value ground names give, as ground never enters nodeMap.
    auto found = nodeMap.find(nodeName);
    return found == nodeMap.end() ? -1 : found->second;
}

// Only the nonlinear components (the tubes) steer their estimates.
void MNAContext::keepEstimateStates() {
    for (const Plan& plan : jacobianPlans) plan.component->keepEstimateState();
}

void MNAContext::restoreEstimateStates() {
    for (const Plan& plan : jacobianPlans) plan.component->restoreEstimateState();
}

void MNAContext::forgetEstimateStates() {
    for (const Plan& plan : jacobianPlans) plan.component->forgetEstimateState();
}

bool MNAContext::hasEstimateStates() const {
    for (const Plan& plan : jacobianPlans)
        if (plan.component->hasEstimateState()) return true;
    return false;
}

bool MNAContext::anyGridCapped(const Eigen::VectorXd& x, bool orLastEvaluated) const {
    // gridComponents holds the nonlinear components that report a grid, collected by planAssembly.
    for (const Component* component : gridComponents)
        if (component->gridCapped(x, orLastEvaluated)) return true;
    return false;
}

bool MNAContext::estimateStatesMove(const Eigen::VectorXd& x) const {
    for (const Plan& plan : jacobianPlans)
        if (plan.component->stateMovesEstimate(x)) return true;
    return false;
}

} // namespace qel
