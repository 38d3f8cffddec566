/*
 * Builds a filter-design record with zeroed coefficient vectors sized from the filter order,
 * refusing order zero.
 */
#include "engine/elements/DesignContext.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {
namespace filterdesign {

DesignContext::DesignContext(std::size_t filterOrder) : order(filterOrder) {
    // The check throws before either vector is allocated, so an order of 0 yields no record at
    // all.
    checkOrder(filterOrder);
    A = std::make_shared<std::vector<scalar>>(filterOrder, 0.0f);
    // B is one longer than A because A leaves out the denominator's leading 1; order 2 gives A of
    // 2 zeros and B of 3.
    B = std::make_shared<std::vector<scalar>>(filterOrder + 1, 0.0f);
}

DesignContext::DesignContext() = default;

DesignContext::~DesignContext() = default;

void DesignContext::checkOrder(std::size_t filterOrder) {
    if (filterOrder == 0)
        throw InvalidArgumentException("DesignContext: Invalid filter order: " +
                                       toString(static_cast<unsigned long>(filterOrder)));
}

} // namespace filterdesign
} // namespace qel
