/*
 * Declares InvalidArgumentException, a QELException with the same constructors, thrown for refused
 * arguments such as bad indices.
 */
#pragma once

#include "engine/core/QELException.h"

namespace qel {

class InvalidArgumentException : public QELException {
public:
    using QELException::QELException;
    ~InvalidArgumentException() override;
};

} // namespace qel
