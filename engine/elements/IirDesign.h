#pragma once

#include <memory>

#include "engine/elements/IirDesignContext.h"

namespace dsp {

// Designs the record's filter through qel::filterdesign::design and replaces
// its A (count values) and B (count + 1 values), count being the order, or
// twice the order for BAND_PASS and BAND_STOP. The result has unity gain at
// its pass-band reference point: DC for LOW_PASS and BAND_STOP, half the
// sampling rate for HIGH_PASS, the band centre for BAND_PASS. A failed design
// leaves A and B as they were and lets the routine's standard exception pass.
// Threading: the caller's thread; runs on property and rate changes, never per sample.
void iir_design(std::shared_ptr<qel::filterdesign::IirDesignContext>& context);

} // namespace dsp
