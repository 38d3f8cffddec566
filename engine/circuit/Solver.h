#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Types.h"

namespace qel {

class MNAContext;

// Advances a circuit's MNA system by one solve. Calling order: setProperties,
// init, then per sample an optional initMatrix followed by solve.
//
// Threading: init where the circuit is initialised; initMatrix and solve on
// the thread that runs the circuit, one call at a time. Never shared.
class Solver {
public:
    virtual void setProperties(const PropertyMap& properties) = 0;
    // Throws OperationNotSupportedException "Solver: Cannot change the property <name>".
    virtual void setProperty(const std::string& name, float value);
    // Binds to an initialised context (replacing an earlier one) and prepares.
    virtual void init(const std::shared_ptr<MNAContext>& context) = 0;
    // Takes up a changed linear matrix.
    virtual void initMatrix() = 0;
    virtual ~Solver();
    // x: the starting point, overwritten with the result. Returns whether the
    // solve converged within its iteration limit.
    virtual bool solve(Eigen::VectorXf& x) = 0;

protected:
    // init's first step: takes the context, then throws QELException
    // "<solverName>: Properties must be set before calling init()." unless
    // propertiesSet, or "<solverName>: init without a context." for none.
    void bindContext(const std::shared_ptr<MNAContext>& mnaContext, const char* solverName, bool propertiesSet);
    // Throws QELException "<solverName>: initMatrix before init." until init
    // has bound a context. Builds no string unless it throws (also below).
    void requireContext(const char* solverName) const;
    // Throws QELException "<solverName>: the solution vector does not match
    // the circuit's size." unless x has n entries.
    static void requireSize(const Eigen::VectorXf& x, Eigen::Index n, const char* solverName);

    // A required property's text; a missing one throws InvalidArgumentException
    // "<prefix><key> is not defined.".
    static const std::string& requiredProperty(const PropertyMap& properties, const std::string& key,
                                               const std::string& prefix);
    // A required number above 0 (atof), such as a tolerance; any other throws
    // InvalidArgumentException "<prefix><key> must be greater than 0.
    // <shownAs>=<value>", shownAs naming the value the way each key's message
    // has always written it.
    static float positiveProperty(const PropertyMap& properties, const std::string& key, const std::string& shownAs,
                                  const std::string& prefix);
    // "MaxIterations" (required, atoi, at least 1; else InvalidArgumentException
    // "<prefix>MaxIterations must be greater than 0. MaxIterations=<value>").
    static int32_t maxIterationsProperty(const PropertyMap& properties, const std::string& prefix);

    std::shared_ptr<MNAContext> context;
};

} // namespace qel
