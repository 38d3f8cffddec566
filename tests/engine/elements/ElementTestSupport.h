#pragma once

#include <memory>
#include <vector>

#include "engine/core/DSPContext.h"
#include "tests/engine/ExceptionTestSupport.h"

namespace elemtest {

using enginetest::throwsExactly;

// An element keeps a plain pointer to its context, which in a graph owns the
// element and outlives it; a switch reaches the driver through it when it
// moves. Here every context lives as long as the test program, so an element
// made with one never points at a freed context.
inline std::shared_ptr<qel::DSPContext> context() {
    static std::vector<std::shared_ptr<qel::DSPContext>> kept;
    kept.push_back(std::make_shared<qel::DSPContext>());
    return kept.back();
}

} // namespace elemtest
