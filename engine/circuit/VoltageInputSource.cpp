/*
 * Feeds one circuit input sample into the MNA system as an ideal voltage source. init sets the
 * source up: base setup, fixed-node choice, form and offset, form lock, the required input number,
 * then registration as a context listener. The input vector is bound either by an explicit
 * bindInputs or on the first getRhs. Each getRhs reads the current sample, adds the DC offset and
 * lays the value out for the form fixed at init.
 */
#include "engine/circuit/VoltageInputSource.h"

#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

VoltageInputSource::VoltageInputSource() = default;
VoltageInputSource::~VoltageInputSource() = default;

void VoltageInputSource::init(const std::string& componentName, const PropertyMap& properties,
                              const std::shared_ptr<NameList>& names, MNAContext* owner) {
    VoltageSource::init(componentName, properties, names, owner);
    // Drops any earlier binding, so a re-initialised source binds the context's inputs afresh.
    inputTaken = false;
    inputVector.reset();
    // Must come before setProperties: readForm masks "UseFixedVoltage" with the possibility that
    // pickFixedNode computes here.
    pickFixedNode("VoltageInputSource");
    setProperties(properties);
    // After this, later property changes can no longer switch between fixed and branch form.
    lockForm();
    inputNumber = Util::parseInt(
        RequiredProperty::read(properties, "InputNumber", {.typeName = "VoltageInputSource", .name = name}));
    context->addListener(this);
}

void VoltageInputSource::setProperties(const PropertyMap& properties) {
    readForm(properties);
    auto found = properties.find("DCOffset");
    if (found != properties.end())
        dcOffset = requireFinite(Util::floatConverter(found->second), "DCOffset", "VoltageInputSource");
}

void VoltageInputSource::propertiesChanged(const PropertyMap& properties) { setProperties(properties); }

void VoltageInputSource::propertyChanged(const std::string& property, scalar value) {
    // Only "DCOffset" can change at run time; any other name goes to refuseProperty.
    if (property != "DCOffset") refuseProperty(property, "VoltageInputSource");
    dcOffset = requireFinite(value, "DCOffset", "VoltageInputSource", true);
}

void VoltageInputSource::bindInputs(const std::shared_ptr<std::vector<scalar>>& inputs) {
    // A null vector counts as zero inputs, so every input number fails. Example: with 2 inputs,
    // InputNumber 2 throws with "number of inputs: 2".
    const int32_t count = inputs ? static_cast<int32_t>(inputs->size()) : 0;
    if (inputNumber < 0 || inputNumber >= count)
        throw InvalidArgumentException("InputNumber " + toString(inputNumber) +
                                       " is not an input of the circuit (number of inputs: " + toString(count) +
                                       "). VoltageInputSource name=" + name);
    inputVector = inputs;
    inputTaken = true;
}

double* VoltageInputSource::getRhs(Eigen::VectorXd&) {
    // Without an earlier bindInputs, the first getRhs binds the context's inputs, and a bad input
    // number throws here.
    if (!inputTaken) bindInputs(context->getInputs());
    inputSample = (*inputVector)[static_cast<size_t>(inputNumber)];
    if (fixed) {
        // Fixed form carries V in the first entry and -V in the second, matching the held node's
        // side. Example: sample 0.5 and offset 0.1 give {0.6, -0.6, 0}.
        rhs = {inputSample + dcOffset, -dcOffset - inputSample, 0.0};
    } else {
        // Branch form puts V only on the third entry, the branch equation's right-hand side.
        rhs = {0.0, 0.0, inputSample + dcOffset};
    }
    // Points into the member array, which the next getRhs overwrites.
    return rhs.data();
}

void VoltageInputSource::checkControlledProperty(const std::string& property, bool vector) const {
    // Only "DCOffset" is accepted as a control target, and only as a scalar.
    checkScalarControl(property, vector, "DCOffset", "VoltageInputSource");
}

} // namespace qel
