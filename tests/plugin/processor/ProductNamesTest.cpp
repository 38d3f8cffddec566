// The product's names agree across the files a new parameter touches: the UI
// description (the host parameters), the system description (the engine
// controls, found by their DisplayName), the processor's tables, the linked
// pairs and the tests' parameter ids. Each mismatch fails with the name and
// the file that lacks it.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin/processor/LinkedControlPairs.h"
#include "plugin/processor/ParameterLayout.h"
#include "plugin/processor/Processor.h"
#include "plugin/processor/ProductDescriptions.h"
#include "tests/plugin/processor/ProductParameterIds.h"

namespace {

// What the system description declares, by name.
struct SystemNames {
    // One Property row of a control: the property it sets and the graph and element that hold it;
    // an absent attribute reads as pugixml's empty value.
    struct Target {
        std::string property, graph, element;
    };
    // Controls by Name, their DisplayName and their targets.
    std::map<std::string, std::string> displayNames;
    // Keyed by the control's Name. A control with no Property rows gets no entry here, though it
    // is in displayNames, so targets.find fails for it as for an undeclared control.
    std::map<std::string, std::vector<Target>> targets;
    // Graphs by name, with their elements' names.
    std::map<std::string, std::set<std::string>> graphs;

    // Each test builds its own instance, so the description is parsed anew every time and no test
    // sees another's state.
    SystemNames() {
        document.load_string(ProductDescriptions::systemDescription().c_str());
        for (const pugi::xpath_node& graph : document.select_nodes("/System/Graphs/Graph")) {
            // operator[] makes the entry before any element is read, so a graph without elements
            // still exists for the twin check below; two graphs of one name share one set.
            std::set<std::string>& elements = graphs[graph.node().attribute("Name").value()];
            for (const pugi::xml_node& element : graph.node().children("Element"))
                elements.insert(element.attribute("Name").value());
        }
        for (const pugi::xpath_node& control : document.select_nodes("/System/Controls/Control")) {
            const std::string name = control.node().attribute("Name").value();
            // A second control of the same Name overwrites its DisplayName but appends its targets
            // to the first one's list.
            displayNames[name] = control.node().attribute("DisplayName").value();
            for (const pugi::xml_node& property : control.node().child("Properties").children("Property"))
                targets[name].push_back({property.attribute("Name").value(), property.attribute("Graph").value(),
                                         property.attribute("Element").value()});
        }
    }

    // Holds the parsed tree; the maps keep their own std::string copies of the names.
    pugi::xml_document document;
};

const ParameterLayout& productLayout() {
    // Read once, on the first call, and shared by every test of the file.
    static const auto layout = ParameterLayout::read(
        {ProductDescriptions::uiDescription().begin(), ProductDescriptions::uiDescription().end()});
    return *layout;
}

// Used only to name the file in failure messages.
const char* const systemFile = "plugin/processor/QuorvexSystem.xml";

// Whether a row of the processor's transform table names this target.
bool reaches(const Processor::TransformTarget& wanted, const SystemNames::Target& target) {
    // The element is never compared, and a row without a graph matches the property on any graph:
    // a wanted {"Off", null} reaches both {"Off", "AR"} and {"Off", "BR"}, while {"Off", "AR"}
    // reaches only the first.
    return target.property == wanted.property && (wanted.graph == nullptr || target.graph == wanted.graph);
}

// The UI description's count must equal ProductParameterCount, and each parameter's id must index
// ProductParameterNames at its own title.
TEST(ProductNames, ParameterIdsOfTheTestsAreTheUIDescriptions) {
    const auto& parameters = productLayout().getParameters();
    EXPECT_EQ(parameters.size(), static_cast<size_t>(ProductParameterCount))
        << "tests/plugin/processor/ProductParameterIds.h lists another number of parameters than QuorvexUI.xml";
    for (const ParameterLayout::Parameter& parameter : parameters) {
        // Stops the test at a negative id, which would index before the array.
        ASSERT_GE(parameter.id, 0);
        // An id past the count would read beyond ProductParameterNames, so it is reported and
        // skipped.
        if (parameter.id >= ProductParameterCount) {
            ADD_FAILURE() << parameter.title << " (id " << parameter.id
                          << ") is missing from tests/plugin/processor/ProductParameterIds.h";
            continue;
        }
        EXPECT_EQ(parameter.title, ProductParameterNames[parameter.id])
            << "tests/plugin/processor/ProductParameterIds.h names id " << parameter.id << " otherwise";
    }
}

// A UI control's Name is the DisplayName of the engine control it moves.
TEST(ProductNames, EveryHostParameterMovesOneEngineControlAndEveryControlHasOne) {
    const SystemNames system;
    std::map<std::string, int> controlsByDisplayName;
    // Counting rather than collecting makes two controls sharing a DisplayName show as 2 instead
    // of disappearing into one map entry.
    for (const auto& [name, displayName] : system.displayNames) ++controlsByDisplayName[displayName];
    std::set<std::string> parameterTitles;
    for (const ParameterLayout::Parameter& parameter : productLayout().getParameters()) {
        parameterTitles.insert(parameter.title);
        // The title is recorded before this skip, so an engine control whose DisplayName names a
        // UI-only parameter still passes the reverse check below.
        if (parameter.uiOnly || parameter.control == nullptr) continue;
        // operator[] inserts 0 for a title no control carries, so a missing control fails as 0 and
        // a duplicate as 2.
        EXPECT_EQ(controlsByDisplayName[parameter.title], 1)
            << "UI control " << parameter.title << " needs one control in " << systemFile << " with DisplayName=\""
            << parameter.title << "\"";
    }
    // The reverse direction: every engine control's DisplayName must be the title of some UI
    // parameter.
    for (const auto& [name, displayName] : system.displayNames)
        EXPECT_EQ(parameterTitles.count(displayName), 1u)
            << "control " << name << " of " << systemFile << ": its DisplayName \"" << displayName
            << "\" is the Name of no UI control in plugin/processor/QuorvexUI.xml";
}

TEST(ProductNames, TheProcessorsTablesNameWhatTheSystemDescriptionDeclares) {
    const SystemNames system;
    // Every target of a row must be reachable from every control the row lists.
    for (const Processor::TransformAssignment& row : Processor::transformAssignments()) {
        for (const char* control : row.controls) {
            const auto targets = system.targets.find(control);
            // Both an undeclared control and a declared one without Property rows land here.
            if (targets == system.targets.end()) {
                ADD_FAILURE() << "Processor.cpp's transform table names control " << control << ", which "
                              << systemFile << " does not declare (it names controls by Name)";
                continue;
            }
            // At least one of the control's declared rows must match the wanted target through
            // reaches.
            for (const Processor::TransformTarget& wanted : row.targets)
                EXPECT_TRUE(std::any_of(targets->second.begin(), targets->second.end(),
                                        [&](const SystemNames::Target& target) { return reaches(wanted, target); }))
                    << "Processor.cpp's transform table: control " << control << " has no target " << wanted.property
                    << (wanted.graph != nullptr ? std::string(" of graph ") + wanted.graph : std::string());
        }
    }
    // Each pair must name a declared graph that holds that element.
    for (const auto& [graph, element] : Processor::rbjBiquadElements()) {
        const auto found = system.graphs.find(graph);
        EXPECT_TRUE(found != system.graphs.end() && found->second.count(element) == 1)
            << "Processor.cpp's biquad table names " << graph << "/" << element << ", which " << systemFile
            << " does not declare";
    }
}

// Mode decides what every right-channel graph does in mono (runs on unheard
// or stops): every graph that is the right twin of a left one is among
// Mode's targets, and Processor.cpp's transforms cover every target.
TEST(ProductNames, ModeReachesEveryRightChannelGraph) {
    const SystemNames system;
    // at throws if Mode has no Property rows, which fails the test as an uncaught exception.
    const auto& modeTargets = system.targets.at("Mode");
    std::set<std::string> turnedOff;
    for (const SystemNames::Target& target : modeTargets)
        if (target.property == "Off") turnedOff.insert(target.graph);
    for (const auto& [graph, elements] : system.graphs) {
        // The empty check keeps back() off an empty name. "EqR" is a right twin only if "EqL" is
        // declared too; without it the graph is skipped.
        if (graph.empty() || graph.back() != 'R') continue;
        if (system.graphs.count(graph.substr(0, graph.size() - 1) + "L") == 0) continue;
        EXPECT_EQ(turnedOff.count(graph), 1u) << "right-channel graph \"" << graph
                                              << "\" needs an Off target in Mode's control in " << systemFile;
    }
    // Each of Mode's targets must be matched by exactly one table entry across all of Mode's rows;
    // an entry without a graph matches every target of its property and so can push the count past
    // one.
    for (const SystemNames::Target& target : modeTargets) {
        int rows = 0;
        for (const Processor::TransformAssignment& row : Processor::transformAssignments())
            for (const char* control : row.controls)
                if (std::string(control) == "Mode")
                    rows += std::count_if(row.targets.begin(), row.targets.end(),
                                          [&](const Processor::TransformTarget& wanted) { return reaches(wanted, target); });
        // rows counts matching entries, not table rows.
        EXPECT_EQ(rows, 1) << "Mode's target " << target.property << " of graph \"" << target.graph
                           << "\" needs one entry (its graph's name) in Mode's rows of TransformAssignments in "
                              "Processor.cpp";
    }
}

// Every pair of host parameters that differ only in a final L and R follows
// each other while linked, and every linked name is a host parameter.
TEST(ProductNames, LeftAndRightParametersAreLinkedPairs) {
    // The titles of the parameters that move an engine control; UI-only ones cannot be linked.
    std::set<std::string> settings;
    for (const ParameterLayout::Parameter& parameter : productLayout().getParameters())
        if (!parameter.uiOnly && parameter.control != nullptr) settings.insert(parameter.title);
    for (const std::string& name : settings) {
        // Pairs are found from their L side only, so "BassL" with "BassR" is checked once.
        if (name.back() != 'L' || settings.count(name.substr(0, name.size() - 1) + "R") == 0) continue;
        const std::string right = name.substr(0, name.size() - 1) + "R";
        // Null for an unlinked name; for a linked L it must be exactly its R twin.
        const std::string* partner = LinkedControlPairs::partnerOf(name);
        EXPECT_TRUE(partner != nullptr && *partner == right)
            << name << " and " << right << " need their two rows in plugin/processor/LinkedControlPairs.cpp";
    }
    // Both names of every listed pair must be parameters that move an engine control.
    for (const auto& [first, second] : LinkedControlPairs::list())
        for (const std::string& name : {first, second})
            EXPECT_EQ(settings.count(name), 1u)
                << "LinkedControlPairs.cpp names " << name << ", which is no parameter of QuorvexUI.xml";
}

} // namespace
