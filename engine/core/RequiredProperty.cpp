/*
 * Looks up a required property, returning a reference into the map, and builds a message only when
 * the key is missing, throwing QELException or InvalidArgumentException as Failure picks. Example:
 * prefix "Fir2: ", key "N", typeName "Filter", name "f1" and the default separator give "Fir2: N
 * is not defined. Filter name=f1".
 */
#include "engine/core/RequiredProperty.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"

namespace qel {

const std::string& RequiredProperty::read(const PropertyMap& properties, const std::string& key, const Owner& owner,
                                          Failure failure) {
    auto found = properties.find(key);
    if (found != properties.end()) return found->second;
    if (failure == Failure::plain) throw QELException(missingMessage(key, owner));
    throw InvalidArgumentException(missingMessage(key, owner));
}

std::string RequiredProperty::missingMessage(std::string_view key, const Owner& owner) {
    std::string message(owner.prefix);
    message.append(key).append(" is not defined.");
    if (!owner.typeName.empty()) message.append(" ").append(owner.typeName).append(owner.nameIs).append(owner.name);
    return message;
}

} // namespace qel
