#pragma once

#include "engine/core/QELException.h"

namespace qel {

class OperationNotSupportedException : public QELException {
public:
    using QELException::QELException;
    ~OperationNotSupportedException() override;
};

} // namespace qel
