#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/Types.h"

namespace qel {

// For elements whose output block is not one sample per input sample (the
// rate changers): they run whole blocks only, so the trial-sample iteration of
// the circuit solver is refused, each call with
// "<Class>: <operation> is not supported.".
//
// Base is Filter or one of its descendants; its constructor arguments follow
// the class name.
template <class Base>
class WholeBlockFilter : public Base {
public:
    scalar* iterate(const std::shared_ptr<std::vector<scalar>>&, uint64_t, int32_t) override {
        throw OperationNotSupportedException::of(refusalPrefix, "Iteration");
    }
    const std::vector<scalar>& getLastIterationResults() const override {
        throw OperationNotSupportedException::of(refusalPrefix, "getLastIterationResults");
    }
    void endIteration(int32_t) override { throw OperationNotSupportedException::of(refusalPrefix, "endIteration"); }

protected:
    template <class... BaseArguments>
    explicit WholeBlockFilter(const std::string& className, BaseArguments&&... arguments)
        : Base(std::forward<BaseArguments>(arguments)...), refusalPrefix(className + ": ") {}

private:
    std::string refusalPrefix;
};

} // namespace qel
