#pragma once

#include <Eigen/Dense>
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
    std::shared_ptr<MNAContext> context;
};

} // namespace qel
