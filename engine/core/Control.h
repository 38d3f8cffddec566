#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Types.h"
#include "engine/core/ValueHandOff.h"

namespace qel {

class Property;

// A named engine value (normally 0 to 1) with its targets. Setting the value
// converts it at once for every target and raises the changed flag; the
// driver hands the converted values on at the start of its next block.
//
// Threading: the value, the changed flag and the lock are one ValueHandOff.
// setValue and the converter setters run on the main thread; they hold its
// lock, waiting (with sched_yield) only while another writer or the driver
// holds it. The audio thread never waits: it writes with postValue, which
// stores the value and raises the flags without the lock, and the driver
// converts it at the start of its next block (tryLock; a locked control is
// left for the next block). getValue is an atomic read and needs no lock.
// setProperties and setUIProperties run while the description is read,
// before any other thread can reach the control.
class Control {
public:
    using ScalarConverter = std::function<float(float)>;
    using VectorConverter = std::function<std::shared_ptr<std::vector<float>>(float)>;
    using PropertyList = std::vector<std::shared_ptr<Property>>;

    Control();
    Control(std::string name, std::string displayName, int32_t id, float value);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& getName() const { return name; }
    void setName(const std::string& newName) { name = newName; }
    const std::string& getDisplayName() const { return displayName; }
    int32_t getId() const { return id; }
    void setId(int32_t newId) { id = newId; }
    float getValue() const { return value.load(); }

    // Null until setProperties.
    const std::shared_ptr<PropertyList>& getProperties() const { return properties; }
    // Once only. Installs the default converters, gives every scalar target
    // the current value and raises the changed flag.
    void setProperties(const std::shared_ptr<PropertyList>& targets);

    // Replace the converter of the target whose id matches target's and
    // convert the current value through it. No matching target: no change.
    void setScalarConverter(const std::shared_ptr<Property>& target, ScalarConverter converter);
    void setVectorConverter(const std::shared_ptr<Property>& target, VectorConverter converter);

    // Stores the value and converts it for every target. A failing converter
    // leaves the changed flag as it was; the lock is released on every path.
    void setValue(float newValue);

    // Audio thread: stores the value and raises the changed flag; takes no
    // lock and converts nothing. The targets get the value converted by the
    // driver's next block (convertPosted), or by a later setValue.
    void postValue(float newValue);
    // With the lock held (the driver): converts a posted value for every
    // target. Nothing posted since the last conversion: nothing to do.
    void convertPosted();

    // Sets the lock flag and returns its previous state: false, the caller
    // now holds the lock; true, somebody else holds it (and keeps it).
    bool tryLock() { return value.tryLock(); }
    void unlock() { value.unlock(); }

    bool isChanged() const { return value.isChanged(); }
    void clearChanged() { value.clearChanged(); }

    // Display properties: "Image", "ControlType", "X", "Y", "Width",
    // "Height", "NumberOfImages", "HeightOfOneImage".
    void setUIProperties(const PropertyMap& uiProperties);
    const std::string& getControlType() const { return controlType; }
    const std::string& getImage() const { return image; }
    int32_t getX() const { return x; }
    int32_t getY() const { return y; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    int32_t getNumberOfImages() const { return numberOfImages; }
    double getHeightOfOneImage() const { return heightOfOneImage; }

    static float identityConverter(float value);
    static std::shared_ptr<std::vector<float>> emptyVectorConverter(float value);

private:
    // Under the lock: every target gets its conversion of v.
    void convert(float v);

    template <typename Converter, typename Apply>
    void replaceConverter(const std::shared_ptr<Property>& target, std::vector<Converter>& converters,
                          Converter converter, Apply apply);

    std::string controlType;
    std::string image;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t numberOfImages = -1;
    double heightOfOneImage = -1.0;
    int32_t id = -1;
    std::string name;
    std::string displayName;
    // The value with its changed flag and the lock that also guards the
    // targets' converted values. A posted value waits, marked, for its
    // conversion: the mark goes up after the value is stored and down before
    // it is read, so a conversion never misses the last value posted.
    ValueHandOff<float> value{0.0f};
    std::shared_ptr<PropertyList> properties;
    std::vector<ScalarConverter> scalarConverters;
    std::vector<VectorConverter> vectorConverters;
};

} // namespace qel
