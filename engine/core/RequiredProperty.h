#pragma once

#include <string>
#include <string_view>

#include "engine/core/Types.h"

namespace qel {

// The one reader of the properties an element, component, solver or graph
// cannot do without. A missing one is reported as
//   "<prefix><key> is not defined."
// followed, when the owner has a type name, by " <typeName><nameIs><name>".
// The prefixes, the separator before the name and the exception type are
// each owner's own, kept as they stand, since descriptions' authors and the
// tests read these messages.
// Called while a description is read, never on the audio thread; it builds no
// string unless the property is missing.
class RequiredProperty {
public:
    // Most owners report a missing property as an InvalidArgumentException;
    // some throw the plain QELException, and callers that tell the two apart
    // see the one they know.
    enum class Failure { invalidArgument, plain };

    // Who asks, as the message names it.
    struct Owner {
        std::string_view prefix = {};   // before the key, such as "Fir2: "; often empty
        std::string_view typeName = {}; // empty: the message ends after "is not defined."
        std::string_view name = {};
        std::string_view nameIs = " name=";
    };

    // The key's text; throws as described above when it is missing.
    static const std::string& read(const PropertyMap& properties, const std::string& key, const Owner& owner,
                                   Failure failure = Failure::invalidArgument);

    // The message a missing key gets, for the few places that find a property
    // missing after it was read (a setting left unset by a failed init).
    static std::string missingMessage(std::string_view key, const Owner& owner);
};

} // namespace qel
