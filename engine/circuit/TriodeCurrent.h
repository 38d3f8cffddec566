#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

// One current of a triode (anode or grid) as a function of the grid-cathode
// voltage Vgk and the anode-cathode voltage Vpk, with its partial
// derivatives for the Newton Jacobian. Configured once by setProperties on
// the thread that reads the circuit; evaluated afterwards by the one thread
// that processes the circuit, without allocating.
class TriodeCurrent {
public:
    virtual ~TriodeCurrent();

    // Reads and checks the parameters and builds (or shares) the tables;
    // throws a QELException on a missing or invalid parameter.
    virtual void setProperties(const PropertyMap& properties) = 0;
    // No model accepts a change after configuration: always throws.
    virtual void setProperty(const std::string& name, double value) = 0;

    virtual double current(double Vgk, double Vpk) const = 0;
    // Writes [dI/dVgk, dI/dVpk] into the model's own vector and returns it;
    // the vector is overwritten by the next call.
    virtual const std::shared_ptr<std::vector<double>>& gradient(double Vgk, double Vpk) = 0;
    virtual bool dependsOnVgk() const = 0;
    virtual bool dependsOnVpk() const = 0;
    virtual double dIdVgk(double Vgk, double Vpk) const = 0;
    virtual double dIdVpk(double Vgk, double Vpk) const = 0;
    // Whether the current holds its value as Vgk (or Vpk) moves on from
    // (Vgk, Vpk): beyond a clamp, where gradient still answers the slope at
    // the clamp, which steers a Newton step back but is not the current's.
    // False by default.
    virtual bool holdsInVgk(double Vgk, double Vpk) const;
    virtual bool holdsInVpk(double Vgk, double Vpk) const;

    // The current and both derivatives at one point, as current and gradient
    // give them, in one call: what a Newton step needs each iteration.
    virtual void evaluate(double Vgk, double Vpk, double& current, double& dVgk, double& dVpk);
};

} // namespace qel
