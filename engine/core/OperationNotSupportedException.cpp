/*
 * Builds the one refusal wording from three pieces: prefix "Gain: ", operation "setX" and an empty
 * suffix give "Gain: setX is not supported.", wrapped in the exception.
 */
#include "engine/core/OperationNotSupportedException.h"

#include <string>

namespace qel {

OperationNotSupportedException::~OperationNotSupportedException() = default;

OperationNotSupportedException OperationNotSupportedException::of(std::string_view prefix, std::string_view operation,
                                                                  std::string_view suffix) {
    std::string message(prefix);
    message.append(operation).append(" is not supported.").append(suffix);
    return OperationNotSupportedException(message);
}

} // namespace qel
