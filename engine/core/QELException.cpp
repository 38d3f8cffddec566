/*
 * Stores one message per exception; a null char pointer gives an empty message, since a
 * std::string may not be built from null.
 */
#include "engine/core/QELException.h"

namespace qel {

QELException::QELException() = default;
QELException::QELException(const char* message) : message(message ? message : "") {}
QELException::QELException(const std::string& message) : message(message) {}
QELException::~QELException() = default;

const std::string& QELException::getMessage() const { return message; }

} // namespace qel
