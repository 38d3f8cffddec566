/*
 * Maps each built-in element's type name to a creator for its class. The map is one table, built
 * once by a lambda into a function-local static. C++ runs that initialisation once even when the
 * first callers are concurrent. The table is handed out by const reference, so callers can look
 * names up but never add to it.
 */
#include "engine/elements/BuiltInElementTypes.h"

#include "engine/core/Filter.h"

// One include per element class; keep them sorted.
#include "engine/elements/BiQuad.h"
#include "engine/elements/Convolver.h"
#include "engine/elements/DelayLine.h"
#include "engine/elements/DifferentialFilter.h"
#include "engine/elements/Fir.h"
#include "engine/elements/Fir2.h"
#include "engine/elements/FirstOrderIIR.h"
#include "engine/elements/Gain.h"
#include "engine/elements/Iir.h"
#include "engine/elements/IirDecimator.h"
#include "engine/elements/IirInterpolator.h"
#include "engine/elements/LookupTableFilter.h"
#include "engine/elements/Mixer.h"
#include "engine/elements/PolyphaseDownsampler.h"
#include "engine/elements/PolyphaseFirDecimator.h"
#include "engine/elements/PolyphaseFirInterpolator.h"
#include "engine/elements/PolyphaseUpsampler.h"
#include "engine/elements/Relaxation.h"
#include "engine/elements/ResamplingDecimator.h"
#include "engine/elements/ResamplingUpsampler.h"
#include "engine/elements/Switch.h"
#include "engine/elements/ThirdOrderIIR.h"
#include "engine/elements/WaveConvolver.h"
#include "engine/elements/WindowedSincDecimator.h"
#include "engine/elements/WindowedSincInterpolator.h"

namespace qel {

// Returns the same table on every call; only the first call pays for building all the rows.
const CreatorTable<Filter>& builtInElementCreators() {
    // One row per element type, each added as its class lands: table.emplace("Name", creatorOf<Filter, Class>());
    static const CreatorTable<Filter> creators = [] {
        CreatorTable<Filter> table;
        // With a maximum load factor of 1 the table adds buckets as rows arrive, keeping on
        // average at most one name per bucket.
        table.max_load_factor(1.0f);
        // rows (one line each):
        table.emplace("Gain", creatorOf<Filter, Gain>());
        // emplace ignores a key already present, so a name listed twice would silently keep its
        // first creator; each name here appears once.
        table.emplace("BiQuad", creatorOf<Filter, BiQuad>());
        table.emplace("DelayLine", creatorOf<Filter, DelayLine>());
        table.emplace("FirstOrderIIR", creatorOf<Filter, FirstOrderIIR>());
        table.emplace("LookupTableFilter", creatorOf<Filter, LookupTableFilter>());
        table.emplace("Mixer", creatorOf<Filter, Mixer>());
        table.emplace("Switch", creatorOf<Filter, Switch>());
        table.emplace("ThirdOrderIIR", creatorOf<Filter, ThirdOrderIIR>());
        table.emplace("Iir", creatorOf<Filter, Iir>());
        table.emplace("IirInterpolator", creatorOf<Filter, IirInterpolator>());
        table.emplace("IirDecimator", creatorOf<Filter, IirDecimator>());
        table.emplace("Fir2", creatorOf<Filter, Fir2>());
        table.emplace("PolyphaseFirInterpolator", creatorOf<Filter, PolyphaseFirInterpolator>());
        table.emplace("PolyphaseFirDecimator", creatorOf<Filter, PolyphaseFirDecimator>());
        table.emplace("WindowedSincInterpolator", creatorOf<Filter, WindowedSincInterpolator>());
        table.emplace("WindowedSincDecimator", creatorOf<Filter, WindowedSincDecimator>());
        table.emplace("Fir", creatorOf<Filter, Fir>());
        table.emplace("PolyphaseDownsampler", creatorOf<Filter, PolyphaseDownsampler>());
        table.emplace("PolyphaseUpsampler", creatorOf<Filter, PolyphaseUpsampler>());
        table.emplace("ResamplingUpsampler", creatorOf<Filter, ResamplingUpsampler>());
        table.emplace("ResamplingDecimator", creatorOf<Filter, ResamplingDecimator>());
        table.emplace("DifferentialFilter", creatorOf<Filter, DifferentialFilter>());
        table.emplace("Relaxation", creatorOf<Filter, Relaxation>());
        // The row name matches the type name Convolver passes to its own base constructor.
        table.emplace("Convolver", creatorOf<Filter, Convolver>());
        table.emplace("WaveConvolver", creatorOf<Filter, WaveConvolver>());
        // The finished table is returned from the lambda and becomes the static, which is never
        // changed afterwards.
        return table;
    }();
    return creators;
}

} // namespace qel
