#pragma once

#include <memory>

#include "engine/core/ElementMeta.h"

namespace qel {

// Port map of every element with exactly one input "in" and one output "out".
// Each element type shares one instance: getMeta returns
// BasicFilterMeta::of<ThatType>().
class BasicFilterMeta : public ElementMeta {
public:
    int32_t getInputIndex(const std::string& portName) const override;
    int32_t getNumberOfInputs() const override;
    int32_t getOutputIndex(const std::string& portName) const override;
    int32_t getNumberOfOutputs() const override;

    // The instance every element of type ElementType shares, made on first use.
    template <class ElementType>
    static const std::shared_ptr<ElementMeta>& of() {
        static const std::shared_ptr<ElementMeta> meta = std::make_shared<BasicFilterMeta>();
        return meta;
    }
};

} // namespace qel
