#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Element.h"
#include "engine/core/Types.h"

namespace qel {

class MNAContext;

// A circuit component: hands its stamps to the MNA context, which numbers the
// unknowns and assembles the system. With p node positions (description
// order) and k = getNumberOfCurrents() current positions, the blocks are
// arrays of row pointers into the component's own storage:
//   getConductances  p × p, added to A(node r, node c)
//   getB             p × k, added to A(node r, current c)
//   getC             k × p, added to A(current r, node c)
//   getD             k × k, added to A(current r, current c)
//   getRhs           p + k entries: per node position, then per current
//   getJacobian      p × p, added to J(node r, node c)
// Null means the component adds nothing there. A block stays valid until the
// next call of the same operation. Ground ("GND", "0") has node index -1 and
// is never stamped; where a stamp lands is the context's business alone.
//
// The context asks hasRhs, getNumberOfCurrents, fixesNodeVoltage,
// isNonlinear and rhsDependsOnEstimate once, when the component is
// registered: their answers must be final after init.
//
// A component that fixes a node voltage answers hasRhs true, names one of its
// own non-ground nodes in getFixedNodeName and puts the imposed voltage into
// its rhs entry at that node's position.
//
// Threading: init on the thread that reads the description; everything else
// on the thread that runs the circuit. Per-sample operations allocate nothing.
class Component : public Element {
public:
    using NameList = std::vector<std::string>;
    using IndexList = std::vector<int32_t>;

    Component();
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Pure, with a body: overrides call Component::init first, which stores
    // name, node names and context; the properties are the override's to read.
    virtual void init(const std::string& name, const PropertyMap& properties,
                      const std::shared_ptr<NameList>& nodeNames, MNAContext* context) = 0;
    virtual double** getConductances() = 0;
    virtual double** getB() = 0;
    virtual double** getC() = 0;
    virtual double** getD() = 0;
    // x is the solver's current estimate; a component may limit entries of it.
    virtual double* getRhs(Eigen::VectorXd& x) = 0;
    virtual int32_t getNumberOfCurrents() = 0;
    virtual bool isNonlinear() = 0;
    virtual double** getJacobian(Eigen::VectorXd& x) = 0;
    virtual void setNodeIndices(const std::shared_ptr<IndexList>& indices);
    virtual const std::shared_ptr<IndexList>& getNodeIndices() const;
    virtual const std::shared_ptr<NameList>& getNodeNames() const;
    virtual void setCurrentIndex(int32_t index);
    virtual bool hasRhs();
    virtual bool fixesNodeVoltage();
    // Whether getRhs reads (or limits) the solver's estimate. A component
    // that answers false hands out the same entries for any estimate until
    // its inputs, state or properties change, which happens only between
    // solves: a solve may then take them once (true, the default, is safe).
    virtual bool rhsDependsOnEstimate();
    virtual std::string getFixedNodeName();
    // The two nodes between which the component imposes a voltage, as an
    // ideal source or an amplifier's output does ("GND" for the second of a
    // voltage held against ground); false for a component that imposes
    // none. The default: a component that fixes a node holds it against
    // ground. Imposed voltages that close a loop leave a circuit with no
    // solution or with many, so the context refuses them.
    virtual bool getImposedVoltageNodes(std::string& positive, std::string& negative);
    // Whether the component conducts between its nodes only while the
    // circuit runs in time (a capacitor, open at the operating point), so
    // that its conductances say nothing in the DC mode.
    virtual bool conductsInTransientOnly() const;
    // Whether the component is an independent source whose right-hand side
    // scales with its value: the operating point ramps such sources up from
    // zero when the plain solve fails.
    virtual bool isIndependentSource() const;
    // What evaluating the right-hand side or the Jacobian at an estimate
    // leaves behind for the next evaluation (a tube's limit on how far its
    // plate may move from the last one), kept and put back around an
    // evaluation that must not steer the solve, such as a check of the
    // equations. Allocates nothing. The default keeps nothing; the context
    // asks nonlinear components only.
    virtual void keepEstimateState();
    virtual void restoreEstimateState();
    // Drops that state: the next evaluation is as the first after
    // construction (a search for the operating point that starts afresh).
    virtual void forgetEstimateState();
    // Whether there is such a state (false by default).
    virtual bool hasEstimateState() const;
    // Whether that state would make the next evaluation at x take another
    // point than the first evaluation after forgetEstimateState takes there
    // (a limit cutting a step the first would not cut). Changes nothing.
    // False by default.
    virtual bool stateMovesEstimate(const Eigen::VectorXd& x) const;
    // Whether at x (or, where asked, at the last evaluation) a grid lies
    // beyond its grid current's VgkMax (false by default). Changes nothing.
    virtual bool gridCapped(const Eigen::VectorXd& x, bool orLastEvaluated) const;
    // Whether gridCapped may answer true (false by default): a solve asks
    // only those components, once at its end.
    virtual bool hasGrid() const;

    // "GND" and "0".
    static bool isGround(const std::string& nodeName);

protected:
    // Throws InvalidArgumentException "<typeName> must have <countText> nodes"
    // unless exactly count node names were given.
    void requireNodeCount(size_t count, const char* typeName, const char* countText) const;
    // The text of a required property; a missing one throws QELException
    // "<key> is not defined. <typeName> name=<name>".
    const std::string& requiredProperty(const PropertyMap& properties, const char* key, const char* typeName) const;
    // Throws InvalidArgumentException "propertyChanged: Invalid property name:
    // <property>. <typeName> name=<name>" for a property the kind cannot change.
    [[noreturn]] void refuseProperty(const std::string& property, const char* typeName) const;
    // checkControlledProperty of a type whose only run-time property is the
    // scalar `accepted`: refuses a vector control as the default
    // propertyChanged(vector) does and any other name as refuseProperty.
    void checkScalarControl(const std::string& property, bool vector, const char* accepted,
                            const char* typeName) const;
    // Returns value when it is finite; otherwise throws InvalidArgumentException
    // "<key> must be a finite number. <typeName> name=<name>, value=<value>",
    // prefixed with "propertyChanged: " when a control changed it. An infinity
    // or a NaN in a stamp would poison every later solution of the circuit.
    double requireFinite(double value, const char* key, const char* typeName, bool changed = false) const;

    // Not owned; the context owns the component.
    MNAContext* context = nullptr;
    std::shared_ptr<NameList> nodeNames;
    std::shared_ptr<IndexList> nodeIndices;
    int32_t currentIndex = -1;
    std::string fixedNodeName;
};

} // namespace qel
