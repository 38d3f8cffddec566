// The built-in component creators: every type name makes a new, uninitialised
// object (of its class, for the classes named here), and only those names do.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/circuit/Battery.h"
#include "engine/circuit/BuiltInComponentTypes.h"
#include "engine/circuit/Capacitor.h"
#include "engine/circuit/ComponentFactory.h"
#include "engine/circuit/IdealAmplifier.h"
#include "engine/circuit/IdealDifferentialAmplifier.h"
#include "engine/circuit/LookupTableAmp.h"
#include "engine/circuit/OpAmp.h"
#include "engine/circuit/Pentode.h"
#include "engine/circuit/Potentiometer.h"
#include "engine/circuit/Resistor.h"
#include "engine/circuit/Triode.h"
#include "engine/circuit/VoltageInputSource.h"
#include "tests/engine/ExceptionTestSupport.h"

// The first loop checks the exact dynamic type of each listed name with typeid(*a), so a subclass
// would fail.
TEST(BuiltInComponentTypes, EveryNameCreatesItsClass) {
    const struct {
        const char* name;
        const std::type_info& type;
    } types[] = {
        {"Resistor", typeid(qel::Resistor)},
        {"Capacitor", typeid(qel::Capacitor)},
        {"Battery", typeid(qel::Battery)},
        {"VoltageInputSource", typeid(qel::VoltageInputSource)},
        {"Pentode", typeid(qel::Pentode)},
        {"Triode", typeid(qel::Triode)},
        {"Potentiometer", typeid(qel::Potentiometer)},
        {"IdealAmplifier", typeid(qel::IdealAmplifier)},
        {"IdealDifferentialAmplifier", typeid(qel::IdealDifferentialAmplifier)},
        {"OpAmp", typeid(qel::OpAmp)},
        {"LookupTableAmp", typeid(qel::LookupTableAmp)},
    };
    qel::ComponentFactory factory;
    for (const auto& entry : types) {
        // The created object is wrapped in a unique_ptr, so the test deletes it.
        std::unique_ptr<qel::Component> a(factory.create(entry.name));
        ASSERT_NE(a, nullptr) << entry.name;
        EXPECT_EQ(typeid(*a), entry.type) << entry.name;
    }
    // Every row of the table, a component added since too.
    for (const auto& [name, create] : qel::builtInComponentCreators()) {
        std::unique_ptr<qel::Component> a(factory.create(name)), b(factory.create(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_NE(a.get(), b.get()) << name;
        EXPECT_TRUE(a->getName().empty()) << name;
    }
    // These names are near misses: a different case, a trailing space, another type name, a longer
    // name, and the empty string. Each must throw exactly QELException with the name echoed after
    // the prefix. The delete keeps the test from leaking if create returns an object instead.
    for (const char* name : {"pentode", "OpAmp ", "VoltageSource", "PentodeCurrent", ""})
        EXPECT_TRUE(enginetest::throwsExactly<qel::QELException>([&] { delete factory.create(name); },
                                                                 std::string("Unknown element type: ") + name));
}
