#pragma once

#include <bitset>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/core/Types.h"
#include "engine/elements/FilterDesignOptions.h"

namespace qel {
namespace filterdesign {

// Base of the filter-design records. A caller builds a record, hands it to a
// design function once, then passes A and B to a recursive filter's "A" and
// "B" vector properties. A holds the denominator without its leading 1 and
// is subtracted by the filters: y = sum(B[k] x[n-k]) - sum(A[k] y[n-1-k]).
//
// Threading: a record belongs to the thread that designs with it; never shared.
class DesignContext {
public:
    // order > 0; A becomes order zeros and B order + 1 zeros.
    explicit DesignContext(std::size_t order);
    // No vectors yet: for records whose design function sets the order itself.
    DesignContext();
    virtual ~DesignContext();

    std::size_t order = 0;
    std::shared_ptr<std::vector<scalar>> A;
    std::shared_ptr<std::vector<scalar>> B;
    // Indexed by Options.
    std::bitset<OptionCount> options;

protected:
    // Refuses order 0 with "DesignContext: Invalid filter order: 0".
    static void checkOrder(std::size_t order);
};

} // namespace filterdesign
} // namespace qel
