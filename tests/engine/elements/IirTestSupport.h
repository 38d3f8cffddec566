#pragma once

#include "tests/engine/ExceptionTestSupport.h"

namespace iirtest {

using enginetest::throwsExactly;

} // namespace iirtest
