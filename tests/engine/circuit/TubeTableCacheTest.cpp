// The tube table store: tables shared by their parameters, bounded as a
// whole per description, and unused tables let go once they add up to more
// than the bound. The tables here are stand-ins that claim a size, so that
// the bound is reached without computing hundreds of megabytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "engine/circuit/Resistor.h"
#include "engine/circuit/TubeTableCache.h"
#include "engine/circuit/ComponentFactory.h"
#include "engine/elements/DSPElementFactory.h"
#include "engine/core/Driver.h"
#include "engine/core/PluginComponentFactory.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

using enginetest::messageOf;
using qel::TubeTableCache;

constexpr uint64_t budget = TubeTableCache::budgetBytes;
constexpr uint64_t MB = uint64_t{1} << 20;

// A table of the given kind and number that claims `bytes`; counts its builds.
std::shared_ptr<const int> obtain(const std::string& kind, double number, uint64_t bytes, int* built = nullptr) {
    return TubeTableCache::obtain<int>(kind, {number}, bytes, [&]() {
        if (built) ++*built;
        return std::make_shared<const int>(static_cast<int>(number));
    });
}

TEST(TubeTableCache, ADescriptionsTablesAreBoundedTogetherAndSharedOnesCountOnce) {
    TubeTableCache::Budget description;
    const TubeTableCache::Charge charge(description);
    int built = 0;
    auto a = obtain("budget-a", 1, budget / 2, &built);
    auto again = obtain("budget-a", 1, budget / 2, &built);
    EXPECT_EQ(again, a);
    EXPECT_EQ(description.bytes(), budget / 2);
    auto b = obtain("budget-a", 2, budget / 2, &built);
    EXPECT_EQ(description.bytes(), budget);
    EXPECT_EQ(built, 2);
    // Full: one megabyte more is refused before anything is computed.
    EXPECT_EQ(messageOf([&] { obtain("budget-a", 3, MB, &built); }),
              "Circuit: the tube tables of this description would take more than 256 MB: budget-a asks for "
              "1 MB more while 256 MB are taken. Choose larger DeltaVgk or DeltaVpk, or give tubes the "
              "same parameters so that they share their tables.");
    EXPECT_EQ(built, 2);
    // A table counted already costs nothing more.
    EXPECT_EQ(obtain("budget-a", 2, budget / 2, &built), b);
}

TEST(TubeTableCache, WithoutAChargeNothingIsCounted) {
    TubeTableCache::Budget description;
    {
        const TubeTableCache::Charge charge(description);
        obtain("budget-b", 1, budget);
    }
    int built = 0;
    obtain("budget-b", 2, budget, &built);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(description.bytes(), budget);
    description.clear();
    EXPECT_EQ(description.bytes(), 0u);
}

TEST(TubeTableCache, UnusedTablesAreLetGoBeyondTheBoundTablesInUseStay) {
    int built = 0;
    auto held = obtain("budget-c", 1, budget, &built);
    obtain("budget-c", 2, budget, &built); // not held by anybody
    obtain("budget-c", 3, budget, &built); // beyond the bound: table 2 goes
    EXPECT_EQ(built, 3);
    EXPECT_EQ(obtain("budget-c", 1, budget, &built), held);
    EXPECT_EQ(built, 3);
    obtain("budget-c", 2, budget, &built);
    EXPECT_EQ(built, 4);
}

// A resistor that also holds a stand-in table named by its "Table" property,
// claiming "Megabytes".
class TableResistor : public qel::Resistor {
public:
    void init(const std::string& name, const qel::PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              qel::MNAContext* context) override {
        qel::Resistor::init(name, properties, nodeNames, context);
        table = obtain("budget-description", std::stod(properties.at("Table")),
                       static_cast<uint64_t>(std::stod(properties.at("Megabytes")) * MB));
    }

private:
    std::shared_ptr<const int> table;
};

class TableResistors : public qel::PluginComponentFactory {
public:
    qel::Component* create(const std::string&) override { return new TableResistor(); }
    bool canCreate(const std::string& type) override { return type == "TableResistor"; }
};

// Reads a description of one circuit per entry of graphs, each a list of
// {table, megabytes} resistors from the battery to "mid", which a resistor
// holds to ground.
std::string buildCachedTables(const std::vector<std::vector<std::pair<int, int>>>& graphs) {
    using namespace circuittest;
    std::string xml;
    for (size_t g = 0; g < graphs.size(); ++g) {
        std::string body = element("Battery", "B", {"in", "GND"}, "Voltage=\"1\"") +
                           element("Resistor", "Rg", {"mid", "GND"}, "Resistance=\"1000\"");
        int k = 0;
        for (const auto& [table, megabytes] : graphs[g])
            body += element("TableResistor", "R" + std::to_string(k++), {"in", "mid"},
                            "Resistance=\"1000\" Table=\"" + std::to_string(table) + "\" Megabytes=\"" +
                                std::to_string(megabytes) + "\"");
        xml += circuitGraph("G" + std::to_string(g), body + outputs({"mid"}) +
                                                         "<Analysis Type=\"DC\"><Solver Type=\"Linear\"/></Analysis>");
    }
    auto factory = std::make_shared<qel::ComponentFactory>();
    factory->addFactory(std::make_shared<TableResistors>());
    auto driver = qel::Driver::create();
    driver->setDSPElementFactory(std::make_shared<qel::DSPElementFactory>());
    driver->setComponentFactory(factory);
    return messageOf([&] {
        std::istringstream stream(systemXml(xml, systemOutputs("G0", {"mid"})));
        driver->init(stream);
    });
}

TEST(TubeTableCache, TheBoundCoversAWholeDescriptionAndEachDescriptionAnew) {
    const std::string refused = "Circuit: the tube tables of this description would take more than 256 MB: "
                                "budget-description asks for 100 MB more while 200 MB are taken. Choose larger "
                                "DeltaVgk or DeltaVpk, or give tubes the same parameters so that they share their "
                                "tables.";
    // Two tables of one circuit, and the same two in two circuits.
    EXPECT_EQ(buildCachedTables({{{1, 200}, {2, 100}}}), refused);
    EXPECT_EQ(buildCachedTables({{{1, 200}}, {{2, 100}}}), refused);
    // Shared tables count once; every description starts from nothing.
    EXPECT_EQ(buildCachedTables({{{1, 200}, {1, 200}}, {{1, 200}}}), "<no exception>");
    EXPECT_EQ(buildCachedTables({{{2, 100}, {3, 100}}}), "<no exception>");
}

} // namespace
