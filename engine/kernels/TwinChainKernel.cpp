/*
 * Defaults for kernels that override nothing: no twin chains, no piecewise processing, no piece
 * buffer and no table shaping.
 */
#include "engine/kernels/TwinChainKernel.h"

namespace qel {

size_t TwinChainKernel::processTwinChains(ChainKernel* const*, size_t, const scalar*, ChainKernel* const*, size_t,
                                          const scalar*, uint64_t, ChainFollower*) {
    // Zero taken, so neither chain's elements are processed here.
    return 0;
}

bool TwinChainKernel::processesInPieces() const { return false; }

void TwinChainKernel::processPiece(const scalar*, uint64_t, uint64_t) {}

scalar* TwinChainKernel::pieceOutput() const { return nullptr; }

bool TwinChainKernel::tableShape(TableShape&) const { return false; }

} // namespace qel
