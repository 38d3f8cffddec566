#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

// One current of a pentode (anode, screen or control grid) as a function of
// the control-grid, anode and screen-grid voltages against the cathode, in
// that order everywhere (Vg1k, Vpk, Vg2k), with its partial derivatives for
// the Newton Jacobian. Parameters are doubles and the formulas run in double
// precision; voltages come in and results go out as floats.
//
// Configured once by setProperties on the thread that reads the circuit;
// evaluated afterwards by the one thread that processes the circuit, without
// allocating. gradient overwrites the model's single vector, so a model
// serves one caller at a time.
class PentodeCurrent {
public:
    virtual ~PentodeCurrent();

    // Reads and checks the parameters; throws a QELException on a missing or
    // invalid one.
    virtual void setProperties(const PropertyMap& properties) = 0;
    // No model accepts a change after configuration: always throws.
    virtual void setProperty(const std::string& name, double value) = 0;

    virtual double current(double Vg1k, double Vpk, double Vg2k) const = 0;
    // Writes [dI/dVg1k, dI/dVpk, dI/dVg2k] into the model's own vector (an
    // entry the current does not depend on stays 0) and returns it.
    virtual const std::shared_ptr<std::vector<double>>& gradient(double Vg1k, double Vpk, double Vg2k) = 0;
    virtual bool dependsOnVg1k() const = 0;
    virtual bool dependsOnVpk() const = 0;
    virtual bool dependsOnVg2k() const = 0;
    virtual double dIdVg1k(double Vg1k, double Vpk, double Vg2k) const = 0;
    virtual double dIdVpk(double Vg1k, double Vpk, double Vg2k) const = 0;
    virtual double dIdVg2k(double Vg1k, double Vpk, double Vg2k) const = 0;
};

} // namespace qel
