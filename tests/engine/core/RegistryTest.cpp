// Element and component registries: built-in types first, then extensions
// in the order added.

#include <gtest/gtest.h>

#include "engine/circuit/ComponentFactory.h"
#include "engine/circuit/Resistor.h"
#include "engine/core/PluginComponentFactory.h"
#include "engine/elements/Gain.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/core/DSPGraphTestSupport.h"

namespace {

using enginetest::messageOf;

// Claims a fixed set of names and records which it was asked to create.
class Claimer : public qel::PluginDSPElementFactory {
public:
    // names lists the types this factory claims.
    explicit Claimer(std::vector<std::string> names) : names(std::move(names)) {}
    qel::Filter* create(const std::string& type) override {
        created.push_back(type);
        // Every claimed type yields a new fake::Scale, whatever the type. created records each
        // request so the tests can see which factory was asked.
        return new fake::Scale();
    }
    bool canCreate(const std::string& type) override {
        // An exact, case-sensitive match against names.
        return std::find(names.begin(), names.end(), type) != names.end();
    }
    std::vector<std::string> names;
    std::vector<std::string> created;
};

TEST(DSPElementFactory, LookUpOrder) {
    auto first = std::make_shared<Claimer>(std::vector<std::string>{"Gain", "Both", "First"});
    auto second = std::make_shared<Claimer>(std::vector<std::string>{"Both", "Second"});
    qel::DSPElementFactory factory;
    // first is added before second, so first wins for a type both claim. Gain still comes from the
    // built-in types even though first claims it too.
    factory.addFactory(first);
    factory.addFactory(second);

    struct Case {
        const char* type;
        const char* creator; // "builtin", "first", "second"
    } cases[] = {{"Gain", "builtin"}, {"Both", "first"}, {"First", "first"}, {"Second", "second"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        first->created.clear();
        second->created.clear();
        std::unique_ptr<qel::Filter> element(factory.create(c.type));
        ASSERT_NE(element, nullptr);
        const std::string who = c.creator;
        // Only a built-in creation can be a qel::Gain, because both claimers return fake::Scale.
        EXPECT_EQ(dynamic_cast<qel::Gain*>(element.get()) != nullptr, who == "builtin");
        EXPECT_EQ(first->created.size(), who == "first" ? 1u : 0u);
        EXPECT_EQ(second->created.size(), who == "second" ? 1u : 0u);
    }
}

TEST(DSPElementFactory, UnknownNames) {
    qel::DSPElementFactory factory;
    // Each of these names throws with the name in the message, including the lower-case gain and
    // the component type Resistor.
    for (const char* type : {"", "gain", "VUMeterFilter", "Resistor"})
        EXPECT_EQ(messageOf([&] { delete factory.create(type); }), std::string("Unknown element type: ") + type);
    // Adding fake::Extension makes Scale creatable.
    factory.addFactory(std::make_shared<fake::Extension>());
    std::unique_ptr<qel::Filter> scale(factory.create("Scale"));
    EXPECT_NE(dynamic_cast<fake::Scale*>(scale.get()), nullptr);
}

TEST(DSPElementFactory, EveryCallMakesANewElement) {
    qel::DSPElementFactory factory;
    std::unique_ptr<qel::Filter> a(factory.create("Gain"));
    std::unique_ptr<qel::Filter> b(factory.create("Gain"));
    // Each create returns a separate object.
    EXPECT_NE(a.get(), b.get());
    // create only constructs the element; its name stays empty until init.
    EXPECT_TRUE(a->getName().empty()); // not initialised
}

// A Resistor subclass that dynamic_cast can tell apart, showing the component came from the
// extension.
class FakeComponent : public qel::Resistor {};

class ComponentClaimer : public qel::PluginComponentFactory {
public:
    qel::Component* create(const std::string&) override { return new FakeComponent(); }
    bool canCreate(const std::string& type) override { return type == "Fake"; }
};

TEST(ComponentFactory, ExtensionsAndUnknownNames) {
    qel::ComponentFactory factory;
    // Before the extension is added, Fake is unknown, and component errors use the same Unknown
    // element type text.
    EXPECT_EQ(messageOf([&] { delete factory.create("Fake"); }), "Unknown element type: Fake");
    factory.addFactory(std::make_shared<ComponentClaimer>());
    std::unique_ptr<qel::Component> component(factory.create("Fake"));
    EXPECT_NE(dynamic_cast<FakeComponent*>(component.get()), nullptr);
    // The lower-case name resistor is still not found after the extension is added.
    EXPECT_EQ(messageOf([&] { delete factory.create("resistor"); }), "Unknown element type: resistor");
}

} // namespace
