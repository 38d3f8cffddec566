#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/core/Filter.h"
#include "engine/core/Types.h"

namespace elemtest {

// One example of a built-in element type: properties it accepts, how it is
// wired, and what the tests that run every type (RealTimeBlocksTest,
// SwitchedPathTest) need to know of it. A new element type adds one row to
// the table in ElementExamples.cpp; ElementExamples.EveryBuiltInTypeHasARow
// names a type that has none.
struct ElementExample {
    const char* type;
    std::vector<std::pair<const char*, const char*>> properties{};
    // Its input ports (each fed the same signal) and the output that is heard.
    std::vector<const char*> inputs{"in"};
    const char* output = "out";
    // A rate changer: its output rate over its input rate; 1 for the others.
    double rateFactor = 1.0;
    // A scalar change the driver hands on between blocks; empty: none.
    const char* changed = "";
    qel::scalar changedValue = 0.0f;
    // Runs only under the Iterative method.
    bool iterated = false;
    // Run after init, before the rate is set (a response to install); null: nothing.
    void (*prepare)(qel::Filter&) = nullptr;

    qel::PropertyMap propertyMap() const;
    // The properties as the attributes of a description's Properties element.
    std::string attributes() const;
};

// One row per type the element registry knows, none for any other.
const std::vector<ElementExample>& elementExamples();

} // namespace elemtest
