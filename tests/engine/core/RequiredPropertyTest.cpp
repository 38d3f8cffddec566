/*
 * Checks RequiredProperty::read, which returns a property map's text for a key by reference, and
 * throws when the key is missing. The message for a missing key names the key and the owner
 * described by an Owner record. The Failure argument chooses between a plain QELException and an
 * InvalidArgumentException. missingMessage builds the same text that the thrown exception carries.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "tests/engine/ExceptionTestSupport.h"

namespace {

using qel::RequiredProperty;

TEST(RequiredProperty, GivesThePresentValueItself) {
    const qel::PropertyMap properties{{"Gain", "0.5"}, {"Empty", ""}};
    const RequiredProperty::Owner owner{.typeName = "Gain", .name = "g"};
    // The text is the map's own, not a copy: callers keep it while they parse.
    EXPECT_EQ(&RequiredProperty::read(properties, "Gain", owner), &properties.at("Gain"));
    // An empty value counts as present: read returns it rather than throwing.
    EXPECT_EQ(RequiredProperty::read(properties, "Empty", owner), "");
}

struct MissingCase {
    RequiredProperty::Owner owner;
    RequiredProperty::Failure failure;
    const char* message;
};

TEST(RequiredProperty, NamesTheMissingKeyItsOwnerAndKeepsTheOwnersExceptionType) {
    const qel::PropertyMap properties{{"Other", "1"}};
    // Owner fields are each optional. A prefix leads the message. A typeName adds "Type
    // name=value", even with an empty name. nameIs replaces the " name=" separator. An owner with
    // no typeName gets no suffix at all.
    const MissingCase cases[] = {
        {{.typeName = "Mixer", .name = "mix"}, RequiredProperty::Failure::invalidArgument,
         "Key is not defined. Mixer name=mix"},
        {{.prefix = "Fir2: ", .typeName = "Fir2", .name = "f"}, RequiredProperty::Failure::plain,
         "Fir2: Key is not defined. Fir2 name=f"},
        {{.prefix = "P: ", .typeName = "P", .name = "d", .nameIs = " name = "}, RequiredProperty::Failure::plain,
         "P: Key is not defined. P name = d"},
        {{.typeName = "Gain", .name = ""}, RequiredProperty::Failure::plain, "Key is not defined. Gain name="},
        {{.prefix = "Solver: "}, RequiredProperty::Failure::invalidArgument, "Solver: Key is not defined."},
        {{}, RequiredProperty::Failure::plain, "Key is not defined."},
    };
    for (const auto& c : cases) {
        const auto read = [&] { RequiredProperty::read(properties, "Key", c.owner, c.failure); };
        // Plain failures are expected as QELException and invalidArgument ones as
        // InvalidArgumentException, both with the same message text.
        if (c.failure == RequiredProperty::Failure::plain)
            EXPECT_TRUE(enginetest::throwsExactly<qel::QELException>(read, c.message));
        else
            EXPECT_TRUE(enginetest::throwsExactly<qel::InvalidArgumentException>(read, c.message));
        EXPECT_EQ(RequiredProperty::missingMessage("Key", c.owner), c.message);
    }
}

} // namespace
