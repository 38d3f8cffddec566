#pragma once

#include <memory>

#include "engine/core/DSPContext.h"
#include "tests/engine/ExceptionTestSupport.h"

namespace elemtest {

using enginetest::throwsExactly;

inline std::shared_ptr<qel::DSPContext> context() { return std::make_shared<qel::DSPContext>(); }

} // namespace elemtest
