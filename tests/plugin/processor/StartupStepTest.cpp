// The start-up failure record the processor and the controller keep.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "plugin/processor/StartupStep.h"

namespace {

// Each case starts `why` at "earlier text". A step that returns must leave it unchanged and make
// run return true. A throw makes run return false and replaces `why` with the exception's message,
// including for engine subclasses and standard exceptions. A thrown non-exception such as an int
// gives "unknown failure".
TEST(StartupStep, KeepsWhyAStepFailed) {
    struct Case {
        const char* label;
        std::function<void()> step;
        bool succeeds;
        std::string why;
    } cases[] = {
        {"returns", [] {}, true, "earlier text"},
        {"engine exception", [] { throw qel::QELException("no system description"); }, false,
         "no system description"},
        {"engine subclass", [] { throw qel::InvalidArgumentException("bad value"); }, false, "bad value"},
        {"standard exception", [] { throw std::runtime_error("out of range"); }, false, "out of range"},
        {"anything else", [] { throw 7; }, false, "unknown failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string why = "earlier text";
        EXPECT_EQ(StartupStep::run(c.step, why), c.succeeds);
        EXPECT_EQ(why, c.why);
    }
}

} // namespace
