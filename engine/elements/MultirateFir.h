#pragma once

#include <cstddef>
#include <string>

#include "engine/core/WholeBlockFilter.h"
#include "engine/elements/Fir.h"

namespace qel {

// What the polyphase downsampler and upsampler share on top of the Fir: an
// integer "Factor", required at init and fixed from then on, without which no
// buffers can be sized; whole blocks only (no iteration, and a single sample
// cannot change the rate). Messages name the concrete class.
//
// Threading: as the Fir.
class MultirateFir : public WholeBlockFilter<Fir> {
public:
    using Fir::process;

    // OperationNotSupportedException without a message.
    scalar process(scalar in) override;

    size_t getFactor() const { return factor; }

protected:
    explicit MultirateFir(const std::string& className);

    // "Factor" (required; atoi rules; > 0) into factor.
    void readFactor(const PropertyMap& properties, const std::string& elementName);
    // Before init there is no factor to size buffers with.
    void requireFactor() const;

    // 0 until init.
    size_t factor = 0;

private:
    std::string className;
};

} // namespace qel
