#include "engine/core/OperationNotSupportedException.h"

namespace qel {

OperationNotSupportedException::~OperationNotSupportedException() = default;

} // namespace qel
