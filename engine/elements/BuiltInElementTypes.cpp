#include "engine/elements/BuiltInElementTypes.h"

#include "engine/core/Filter.h"

// One include per element class; keep them sorted.
#include "engine/elements/BiQuad.h"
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
#include "engine/elements/WindowedSincDecimator.h"
#include "engine/elements/WindowedSincInterpolator.h"

namespace qel {

namespace {
template <typename T>
std::function<Filter*()> creator() {
    return []() -> Filter* { return new T(); };
}
} // namespace

const std::unordered_map<std::string, std::function<Filter*()>>& builtInElementCreators() {
    // One row per element type, each added as its class lands: {"Name", creator<Class>()},
    static const std::unordered_map<std::string, std::function<Filter*()>> creators = [] {
        std::unordered_map<std::string, std::function<Filter*()>> table;
        table.max_load_factor(1.0f);
        // rows (one line each):
        table.emplace("Gain", creator<Gain>());
        table.emplace("BiQuad", creator<BiQuad>());
        table.emplace("DelayLine", creator<DelayLine>());
        table.emplace("FirstOrderIIR", creator<FirstOrderIIR>());
        table.emplace("LookupTableFilter", creator<LookupTableFilter>());
        table.emplace("Mixer", creator<Mixer>());
        table.emplace("Switch", creator<Switch>());
        table.emplace("ThirdOrderIIR", creator<ThirdOrderIIR>());
        table.emplace("Iir", creator<Iir>());
        table.emplace("IirInterpolator", creator<IirInterpolator>());
        table.emplace("IirDecimator", creator<IirDecimator>());
        table.emplace("Fir2", creator<Fir2>());
        table.emplace("PolyphaseFirInterpolator", creator<PolyphaseFirInterpolator>());
        table.emplace("PolyphaseFirDecimator", creator<PolyphaseFirDecimator>());
        table.emplace("WindowedSincInterpolator", creator<WindowedSincInterpolator>());
        table.emplace("WindowedSincDecimator", creator<WindowedSincDecimator>());
        table.emplace("Fir", creator<Fir>());
        table.emplace("PolyphaseDownsampler", creator<PolyphaseDownsampler>());
        table.emplace("PolyphaseUpsampler", creator<PolyphaseUpsampler>());
        table.emplace("ResamplingUpsampler", creator<ResamplingUpsampler>());
        table.emplace("ResamplingDecimator", creator<ResamplingDecimator>());
        table.emplace("DifferentialFilter", creator<DifferentialFilter>());
        table.emplace("Relaxation", creator<Relaxation>());
        return table;
    }();
    return creators;
}

} // namespace qel
