#pragma once

#include <Eigen/Dense>
#include <boost/dynamic_bitset.hpp>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/circuit/Component.h"
#include "engine/core/Context.h"
#include "engine/core/Types.h"

namespace qel {

class MNAEventListener;
class Triode;

// The context of a circuit: owns its components, numbers the unknowns of the
// modified-nodal-analysis system once every component is registered, and
// assembles the dense, column-major, double-precision linear matrix A, the
// right-hand side b(x) and the Jacobian J(x) from the components' stamps.
//
// Unknowns after initialize (n = N + M + F):
//   0 … N-1      ordinary node voltages, in order of first appearance
//                (components in registration order, nodes in list order)
//   N … N+M-1    current unknowns, component by component
//   N+M … n-1    voltages of the nodes a component holds fixed, in the order
//                the fixing components were registered
// Ground ("GND", "0") has index -1 and no unknown. The row of a fixed-voltage
// node is a unit row and its b entry the imposed voltage, so the solution
// takes that voltage exactly; its column keeps the stamps of its neighbours.
//
// Threading: built on the thread that reads the description; afterwards used
// only by the thread that runs the circuit. Nothing is locked; listeners are
// called synchronously. After initialize, assembly allocates nothing.
class MNAContext : public Context {
public:
    using Matrix = Eigen::MatrixXd;
    using Vector = Eigen::VectorXd;
    using NameList = std::vector<std::string>;
    using ValueList = std::vector<scalar>;

    MNAContext();
    ~MNAContext() override;
    MNAContext(const MNAContext&) = delete;
    MNAContext& operator=(const MNAContext&) = delete;

    // Stores the rate; once initialised, tells every listener.
    void setSamplingRate(float samplingRate) override;
    Element* getElement(const std::string& name) override;
    // The element must be a Component. On success the context owns it; a
    // refused element stays with the caller.
    void addElement(Element* element) override;

    // Numbers the unknowns and sizes the system. Once only.
    void initialize();
    bool isInitialized() const { return initialized; }

    const Matrix& getLinearMatrix();
    void buildLinearMatrix();
    // A plus the nonlinear components' Jacobians at x; A must be current.
    const Matrix& buildJacobian(Vector& x);
    // Overwrites b (n entries) with the right-hand side at x.
    void buildRhs(Vector& x, Vector& b);
    // For the solve about to start: takes the entries of the components whose
    // right-hand side does not depend on the estimate (see
    // Component::rhsDependsOnEstimate), and sums those that precede, in
    // assembly order, every estimate-dependent entry of their row.
    void prepareRhs(Vector& x);
    // buildRhs bit for bit, asking only the estimate-dependent components
    // and adding the rest of each row in buildRhs's order. Valid until an
    // input, a component state or a property changes, that is, within one
    // solve after prepareRhs.
    void buildPreparedRhs(Vector& x, Vector& b);

    // Conductances from unknowns to ground that A takes on its diagonal, one
    // per unknown (zero for none); an empty vector, the default, adds none.
    // The operating point uses them for nodes that only capacitors hold and,
    // stepped away, to find a hard one. The caller rebuilds A.
    void setShunts(const Vector& conductances);
    const Vector& getShunts() const { return shunts; }
    // The factor on the right-hand side of every independent source
    // (Component::isIndependentSource); 1, the default, leaves assembly as
    // it is. The operating point ramps it from 0 to find a hard one.
    void setSourceScale(double scale);
    double getSourceScale() const { return sourceScale; }

    void setSolution(const Vector& solution);
    const Vector& getSolution() const { return x; }
    // 0 DC operating point, 1 transient. Listeners hear every call once
    // initialised, also when the mode stays the same.
    void setAnalysis(int32_t mode);
    int32_t getAnalysis() const { return analysis; }
    void addListener(MNAEventListener* listener);
    void notifySolutionUpdated();
    // Every nonlinear component's keepEstimateState, restoreEstimateState
    // or forgetEstimateState (no other has a state to keep); after
    // initialize.
    void keepEstimateStates();
    void restoreEstimateStates();
    void forgetEstimateStates();
    // Whether a nonlinear component has such a state.
    bool hasEstimateStates() const;
    // Whether a component's state (Component::stateMovesEstimate) would
    // move the next evaluation at x to another point than a first one.
    bool estimateStatesMove(const Eigen::VectorXd& x) const;
    // Counts the evaluations (of b or J) in which a tube's step limit moved
    // a plate or screen; the tubes note them. An iteration whose point a
    // limit moved has not converged, however short its step: the solvers
    // compare the count around their own evaluations.
    void noteEstimateLimited() { ++estimateLimits; }
    uint64_t getEstimateLimits() const { return estimateLimits; }
    // A limit that moved an electrode to `at` by no more than the solve's
    // tolerance there (relative·|at| + absolute, as the solver under way
    // sets them) says nothing of its step: the tubes note only the others.
    // A plate that a coupling capacitor holds below its cathode is halved
    // toward it evaluation by evaluation, ever less.
    void setLimitTolerance(double relative, double absolute) {
        limitRelative = relative;
        limitAbsolute = absolute;
    }
    bool limitMatters(double moved, double at) const {
        return std::fabs(moved) > limitRelative * std::fabs(at) + limitAbsolute;
    }
    // While set, a tube takes the slopes of a plate or screen that lies
    // below its cathode as zero: it takes that electrode at its cathode's
    // voltage, so its currents do not move with it there. The Jacobian of
    // the equations themselves, which the check of a solve that ran out
    // asks for; a solve's own steps keep the slopes at the cathode.
    // So too a grid beyond its grid current's VgkMax, and a voltage beyond
    // the clamps of a triode's anode current, where the current holds its
    // value and the slope the tube answers is that at the clamp.
    void setFlatBelowCathode(bool flat) { flatBelowCathode = flat; }
    bool isFlatBelowCathode() const { return flatBelowCathode; }
    // Whether a tube's grid lies beyond its VgkMax at x, or lay there at
    // its last evaluation (Component::gridCapped): a Newton step from or
    // to there measures nothing of the distance to the root (the slope it
    // took is not the current's), and the solver asks the equations
    // before it takes such a solve as converged.
    // Every converged Newton solve asks: the one tube of a single stage is
    // asked without a walk.
    bool gridsCapped(const Eigen::VectorXd& x, bool orLastEvaluated) const {
        if (gridComponents.size() == 1) return gridComponents.front()->gridCapped(x, orLastEvaluated);
        return anyGridCapped(x, orLastEvaluated);
    }
    // Counts the Jacobians asked while isFlatBelowCathode in which a tube
    // took a slope as zero: such a J(x) is not the one a solve's own step
    // at x takes.
    void noteFlattened() { ++flattened; }
    uint64_t getFlattened() const { return flattened; }
    void setInputs(const std::shared_ptr<ValueList>& values);
    const std::shared_ptr<ValueList>& getInputs() const { return inputs; }
    void setOutputNodes(const std::shared_ptr<NameList>& names);
    // x at every output node, written into the outputs vector (none without output names).
    const std::shared_ptr<ValueList>& getOutputs();
    int32_t getNumberOfFixedNodes() const { return -1 - fixedCounter; }
    void setMatrixChanged(bool changed) { matrixChanged = changed; }
    bool isMatrixChanged() const { return matrixChanged; }
    // The component's first current index, -1 when it has none.
    int32_t getCurrentIndex(const std::string& componentName) const;
    int32_t getLastNodeIndex() const { return lastNodeIndex; }
    // n: the number of unknowns (0 before initialize).
    int32_t getSize() const { return static_cast<int32_t>(x.size()); }
    // Registration order.
    const std::vector<Component*>& getComponents() const { return components; }
    // The unknown of a node, -1 for ground or an unknown name (after initialize).
    int32_t getNodeIndex(const std::string& nodeName) const;
    // Every place of J (column-major, row + column·n) that a nonlinear
    // component's stamp writes: J is A everywhere else. Set by initialize.
    const std::vector<int32_t>& getStampedPlaces() const { return stampedPlaces; }
    // Counts the builds of A: J's other entries are those of A as long as
    // the count stays.
    uint64_t getLinearBuilds() const { return linearBuilds; }

private:
    // Throws QELException "Circuit: node <n> is fixed by both <a> and <b>.
    // Graph name=<g>" when the voltages that sources and amplifier outputs
    // impose (Component::getImposedVoltageNodes) close a loop, such as two
    // sources on one node, and "Circuit: <a> imposes a voltage between node
    // <n> and itself. Graph name=<g>" for one whose nodes are the same.
    void checkImposedVoltages() const;
    void assignCurrentIndices();
    // Fills the assembly plans below for a system of n unknowns.
    void planAssembly(int32_t n);
    // The prepared right-hand side's part of them.
    void planPreparedRhs(int32_t n);
    // The single-triode assembly below, when the circuit allows it.
    void planSoleTriode();
    // gridsCapped's walk over more than one component.
    bool anyGridCapped(const Eigen::VectorXd& x, bool orLastEvaluated) const;

    int32_t lastNodeIndex = -1;
    int32_t numberOfCurrents = 0;
    int32_t fixedCounter = -1;
    Matrix linearMatrix;
    Vector x;
    Matrix jacobian;
    std::unordered_map<std::string, Component*> componentsByName;
    std::vector<std::unique_ptr<Component>> owned;
    std::vector<Component*> components;
    std::unordered_map<std::string, int32_t> nodeMap;
    std::unordered_map<std::string, int32_t> currentMap;
    std::vector<int32_t> firstCurrentIndices;
    boost::dynamic_bitset<> rhsFlags;
    boost::dynamic_bitset<> nonlinearFlags;
    boost::dynamic_bitset<> estimateRhsFlags;
    boost::dynamic_bitset<> sourceFlags;
    Vector shunts;
    double sourceScale = 1.0;
    // sourceScale differs from 1: the sources' right-hand sides are scaled.
    bool scaledSources = false;
    // buildRhs, with the sources' right-hand sides scaled or as they are (a
    // sample's assembly multiplies nothing).
    template <bool Scaled>
    void assembleRhs(Vector& x, Vector& b);
    std::vector<int32_t> currentCounts;
    std::vector<std::shared_ptr<std::vector<int32_t>>> nodeIndices;
    std::vector<MNAEventListener*> listeners;
    std::vector<std::string> componentNames;
    std::shared_ptr<ValueList> inputs;
    std::shared_ptr<ValueList> outputs;
    std::vector<int32_t> outputIndices;
    std::shared_ptr<NameList> outputNodeNames;
    boost::dynamic_bitset<> fixesFlags;
    std::vector<int32_t> fixedNodeIndices;
    Vector fixedValues;
    // Where every entry a component hands over lands, worked out once by
    // initialize so that assembly is a walk over flat lists. A component's
    // entries are targets[first] … targets[first + count - 1], in the order
    // of its rhs entries or of its Jacobian rows and columns.
    struct Plan {
        Component* component;
        int32_t first;
        int32_t count;
        bool source; // an independent source: its right-hand side takes sourceScale
    };
    // Rhs targets: the entry of b, -1 for ground, or -2 - f for the value a
    // component imposes on its fixed node f.
    std::vector<Plan> rhsPlans;
    std::vector<int32_t> rhsTargets;
    std::vector<int32_t> fixedTargets;
    // The prepared assembly. Per rhs entry (indexed like rhsTargets): the
    // value prepareRhs took, and whether it belongs to the prepared sum.
    // Entries on the rows of fixed-voltage nodes are left out: the imposed
    // voltages replace them. Not possible when an estimate-dependent
    // component imposes a voltage; buildPreparedRhs then builds in full.
    struct TailPlan {
        Component* component;
        // Its first entry in rhsTargets, its first entry in tailEntries.
        int32_t first;
        int32_t firstTail;
        int32_t tailCount;
        bool dependsOnEstimate;
    };
    struct TailEntry {
        int32_t target;
        int32_t index;
    };
    std::vector<Plan> steadyPlans;
    std::vector<char> inPreparedSum;
    std::vector<double> steadyValues;
    // Every estimate-dependent component (its evaluation may limit the
    // estimate) and every other with entries after such a one in its row.
    std::vector<TailPlan> tailPlans;
    std::vector<TailEntry> tailEntries;
    Vector preparedSum;
    bool preparable = false;
    // Jacobian stamps: the stamp entry (row·p + column) and its place in J
    // (column-major), entries off ground and off fixed-voltage rows only.
    // J equals A everywhere the stamps do not reach; the first entry at a
    // place (in plan order) starts again from A's value there.
    struct JacobianEntry {
        int32_t row;
        int32_t column;
        int32_t target;
        bool first;
    };
    std::vector<Plan> jacobianPlans;
    // The nonlinear components with a grid (Component::hasGrid), in plan order.
    std::vector<const Component*> gridComponents;
    std::vector<JacobianEntry> jacobianEntries;
    std::vector<int32_t> stampedPlaces;
    // A circuit whose one nonlinear component is a triode, and whose
    // right-hand side depends on the estimate through that triode alone (a
    // single tube stage), is assembled without a virtual call or a walk over
    // plans: the triode is asked directly, in the same order as the plans
    // would ask it, and every entry it or a prepared component adds is a
    // flat list of (place, value) pairs in the plans' order. The values are
    // read where the triode and the prepared assembly keep them, storage
    // that stays put for the context's life. Null when not possible.
    struct RhsTerm {
        int32_t target;
        const double* value;
    };
    struct JacobianTerm {
        int32_t target;
        bool first;
        const double* value;
    };
    Triode* soleTriode = nullptr;
    std::vector<RhsTerm> soleRhsTerms;
    std::vector<JacobianTerm> soleJacobianTerms;
    // Counts the builds of A; J was copied whole from A at build jacobianOf.
    uint64_t linearBuilds = 0;
    uint64_t jacobianOf = ~uint64_t{0};
    uint64_t estimateLimits = 0;
    double limitRelative = 0;
    double limitAbsolute = 0;
    uint64_t flattened = 0;
    bool flatBelowCathode = false;
    int32_t analysis = 1;
    bool initialized = false;
    bool matrixChanged = false;
};

} // namespace qel
