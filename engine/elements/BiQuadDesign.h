#pragma once

#include <memory>

#include "engine/elements/BiQuadDesignContext.h"

namespace dsp {

// Designs one RBJ audio-EQ cookbook section into the record's B (3 values) and
// A (2 values, normalised, leading 1 dropped). Arithmetic is double precision;
// results are rounded to scalar at the end.
// Throws std::invalid_argument when none of Q, bandwidth or slope is usable
// for the record's type.
// Threading: the caller's thread; runs on property and rate changes, never per sample.
void biquad_design(std::shared_ptr<qel::filterdesign::BiQuadDesignContext>& context);

} // namespace dsp
