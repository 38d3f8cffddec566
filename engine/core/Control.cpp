/*
 * Holds a control value and converts it into its target properties. setProperties installs the
 * targets with identity scalar and empty vector converters. setValue stores and converts under the
 * hand-off's write lock, while postValue only posts the value for convertPosted to convert later.
 * The converter setters replace one target's converter after converting the current value through
 * it. convert dispatches each target by kind to the matching converter list, which stays
 * index-aligned with the properties.
 */
#include "engine/core/Control.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Property.h"
#include "engine/core/Util.h"

namespace qel {

Control::Control() = default;

Control::Control(std::string controlName, std::string controlDisplayName, int32_t controlId, float controlValue)
    : id(controlId), name(std::move(controlName)), displayName(std::move(controlDisplayName)), value(controlValue) {}

Control::~Control() = default;

float Control::identityConverter(float input) { return input; }

std::shared_ptr<std::vector<float>> Control::emptyVectorConverter(float) {
    return std::make_shared<std::vector<float>>();
}

void Control::setProperties(const std::shared_ptr<PropertyList>& targets) {
    // A second call throws QELException, so targets and converters are installed only once.
    if (properties) throw QELException("Control: Properties are already set.");
    // A null target list installs an empty list.
    auto installed = targets ? targets : std::make_shared<PropertyList>();
    // Every entry is checked before anything is assigned, so a null target leaves the control
    // unchanged.
    for (const auto& target : *installed)
        if (!target) throw InvalidArgumentException("Control: Empty property in the targets of control " + name);
    // One converter per target, at the same index as its property.
    scalarConverters.assign(installed->size(), ScalarConverter(&Control::identityConverter));
    vectorConverters.assign(installed->size(), VectorConverter(&Control::emptyVectorConverter));
    properties = installed;
    const float current = value.load();
    // Every target, whatever its kind, receives the raw current value here.
    for (const auto& target : *properties) target->setValue(current);
    value.markChanged();
}

template <typename Converter, typename Apply>
void Control::replaceConverter(const std::shared_ptr<Property>& target, std::vector<Converter>& converters,
                               Converter converter, Apply apply) {
    if (!properties) throw QELException("Control: Properties are not set.");
    if (!converter) throw InvalidArgumentException("Control: Empty converter. Control name: " + name);
    if (!target) throw InvalidArgumentException("Control: Empty target. Control name: " + name);
    const ValueHandOff<float>::Write hold(value);
    for (size_t i = 0; i < properties->size(); ++i) {
        Property& candidate = *(*properties)[i];
        // Targets are matched by id; only the first match is replaced, and no match returns
        // without raising the changed flag.
        if (candidate.getId() != target->getId()) continue;
        // Convert first, so a failing converter leaves the old one installed.
        apply(candidate, converter(value.load()));
        // Installed only after apply succeeded with its conversion.
        converters[i] = std::move(converter);
        value.markChanged();
        return;
    }
}

void Control::setScalarConverter(const std::shared_ptr<Property>& target, ScalarConverter converter) {
    replaceConverter(target, scalarConverters, std::move(converter),
                     [](Property& property, float converted) { property.setValue(converted); });
}

void Control::setVectorConverter(const std::shared_ptr<Property>& target, VectorConverter converter) {
    replaceConverter(target, vectorConverters, std::move(converter),
                     [](Property& property, std::shared_ptr<std::vector<float>> converted) {
                         property.setVectorValue(std::move(converted));
                     });
}

void Control::setValue(float newValue) {
    ValueHandOff<float>::Write write(value);
    write.store(newValue);
    // If a converter throws, markChanged is skipped and the flag keeps its old state.
    convert(newValue);
    value.markChanged();
}

void Control::postValue(float newValue) { value.post(newValue); }

void Control::convertPosted() {
    // A false result means nothing was posted since the last conversion.
    if (!value.takePosted()) return;
    convert(value.load());
}

void Control::convert(float newValue) {
    if (properties) {
        for (size_t i = 0; i < properties->size(); ++i) {
            Property& target = *(*properties)[i];
            switch (target.getKind()) {
            case property_kind::SCALAR:
                target.setValue(scalarConverters[i](newValue));
                break;
            case property_kind::VECTOR:
                target.setVectorValue(vectorConverters[i](newValue));
                break;
            default:
                // Any kind other than scalar or vector throws.
                throw QELException("Control: Unknown property type: " + toString(target.getKind()));
            }
        }
    }
}

void Control::setUIProperties(const PropertyMap& uiProperties) {
    auto found = uiProperties.find("Image");
    if (found != uiProperties.end()) image = Util::stringConverter(found->second);
    found = uiProperties.find("ControlType");
    if (found != uiProperties.end()) controlType = Util::stringConverter(found->second);
    // Each key found is parsed as an int into its field; absent keys keep their earlier values.
    const std::pair<const char*, int32_t*> geometry[] = {{"X", &x}, {"Y", &y}, {"Width", &width}, {"Height", &height}};
    for (const auto& [key, field] : geometry) {
        found = uiProperties.find(key);
        if (found != uiProperties.end()) *field = Util::stringToInt(found->second);
    }
    // Unlike the other keys, these two fall back to -1 on every call when absent.
    numberOfImages = -1;
    found = uiProperties.find("NumberOfImages");
    if (found != uiProperties.end()) numberOfImages = Util::stringToInt(found->second);
    heightOfOneImage = -1.0;
    found = uiProperties.find("HeightOfOneImage");
    if (found != uiProperties.end()) heightOfOneImage = Util::stringToDouble(found->second);
}

} // namespace qel
