/*
 * The default processChain processes nothing and answers 0, so the graph runs the chain itself.
 */
#include "engine/core/ChainKernel.h"

namespace qel {

size_t ChainKernel::processChain(ChainKernel* const*, size_t, const scalar*, uint64_t) { return 0; }

} // namespace qel
