#pragma once

#include <string_view>

#include "engine/core/QELException.h"

namespace qel {

class OperationNotSupportedException : public QELException {
public:
    using QELException::QELException;
    ~OperationNotSupportedException() override;

    // The one wording of a refused operation: "<prefix><operation> is not supported.<suffix>".
    static OperationNotSupportedException of(std::string_view prefix, std::string_view operation,
                                             std::string_view suffix = {});
};

} // namespace qel
