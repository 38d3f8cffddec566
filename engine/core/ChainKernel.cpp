#include "engine/core/ChainKernel.h"

namespace qel {

size_t ChainKernel::processChain(ChainKernel* const*, size_t, const scalar*, uint64_t) { return 0; }

size_t ChainKernel::processTwinChains(ChainKernel* const*, size_t, const scalar*, ChainKernel* const*, size_t,
                                      const scalar*, uint64_t, ChainFollower*) {
    return 0;
}

bool ChainKernel::processesInPieces() const { return false; }

void ChainKernel::processPiece(const scalar*, uint64_t, uint64_t) {}

scalar* ChainKernel::pieceOutput() const { return nullptr; }

bool ChainKernel::tableShape(TableShape&) const { return false; }

} // namespace qel
