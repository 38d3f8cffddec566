/*
 * Implements an element that forwards all filtering and block sizing to an inner Convolver and
 * feeds it prepared impulse responses. init parses the names, where they are found, the selection,
 * Scale and Gain, then initialises the convolver with the same properties, but loads nothing. A
 * rate notification or a new "Selected" value runs load. load fetches the response either from the
 * two memory maps that addImpulseResponse fills, or from WAV bytes. It resamples with soxr when
 * the rates differ, trims, limits, centres and scales the response, then installs it and resets
 * the convolver.
 */
#include "engine/elements/WaveConvolver.h"

#include <soxr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/RequiredProperty.h"
#include "engine/io/DllResourceReader.h"
#include "engine/io/FileReader.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/elements/AudioFileRead.h"

namespace qel {

namespace {

using waveconvolver::Location;

// Samples at or below this magnitude at the end of a response are dropped.
constexpr scalar silence = 1e-15f;
// Input samples handed to the resampler per call, and room for its output.
constexpr size_t resamplerBlock = 128;
constexpr size_t resamplerOutputBlock = 4096;

// Lets unique_ptr release the soxr handle with soxr_delete on every exit from resample, the throws
// included.
struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};

// NaN fails isfinite, so NaN, infinite, zero and negative rates are all refused.
bool validRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

} // namespace

// names starts as an empty list rather than null, so a "Selected" change before init is refused
// instead of dereferencing nothing.
WaveConvolver::WaveConvolver()
    : WholeBlockFilter<Filter>("WaveConvolver"), convolver(std::make_unique<Convolver>()),
      names(std::make_shared<std::vector<std::string>>()) {}

WaveConvolver::~WaveConvolver() = default;

void WaveConvolver::init(const std::string& elementName, const PropertyMap& elementProperties,
                         const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);
    const std::string& responses =
        RequiredProperty::read(elementProperties, "ImpulseResponses",
                               {.prefix = "WaveConvolver: ", .typeName = "WaveConvolver", .name = elementName},
                               RequiredProperty::Failure::plain);
    // The names are parsed into a fresh list and stored only once Location is accepted, so a bad
    // Location leaves the previous names in place.
    auto newNames = std::make_shared<std::vector<std::string>>();
    Util::splitToStrings(responses, "|", newNames);

    auto found = elementProperties.find("Location");
    if (found == elementProperties.end()) throw QELException("WaveConvolver: Missing Location property.");
    if (found->second == "Memory")
        location = Location::Memory;
    else if (found->second == "File")
        location = Location::File;
    else if (found->second == "Dll")
        location = Location::Dll;
    else
        throw InvalidArgumentException("WaveConvolver: Invalid Location property " + found->second);
    names = std::move(newNames);

    int32_t selected = 0;
    if ((found = elementProperties.find("Selected")) != elementProperties.end())
        selected = Util::stringToInt(found->second);
    // Selected defaults to 0, but with no names even 0 is refused. For example, 3 names accept 0
    // to 2, and 3 throws with "max selection value 3".
    if (selected < 0 || static_cast<size_t>(selected) >= names->size())
        throw QELException("WaveConvolver: Invalid selection: " + toString(selected) + " max selection value " +
                           toString(static_cast<unsigned long>(names->size())));
    selection = selected;
    // Scale and Gain keep their current values when absent.
    if ((found = elementProperties.find("Scale")) != elementProperties.end())
        scale = Util::boolConverter(found->second);
    if ((found = elementProperties.find("Gain")) != elementProperties.end())
        gain = Util::stringToFloat(found->second);

    // The inner convolver reads the same property map, MaxIRSize among them; the first
    // samplingRateChanged does the first load.
    convolver->init(elementName, elementProperties, elementContext);
}

void WaveConvolver::init(const std::string&, const std::shared_ptr<DSPContext>&) {
    throw OperationNotSupportedException("WaveConvolver: init(name, context) is not yet implemented.");
}

void WaveConvolver::propertyChanged(const std::string& propertyName, scalar value) {
    if (propertyName != "Selected") return;
    // std::round sends halves away from zero: 1.5 gives 2, and -0.4 gives -0.0, which passes the
    // test below as 0.
    const double rounded = std::round(static_cast<double>(value));
    const double count = static_cast<double>(names->size());
    // Checked before it is stored: a refused selection leaves the current one.
    if (!(rounded >= 0.0 && rounded < count)) {
        // This value is for the message only: NaN is shown as 0 and huge values are clamped so the
        // int cast is defined.
        const double shown = std::isnan(rounded) ? 0.0 : std::clamp(rounded, double{INT_MIN}, double{INT_MAX});
        throw QELException("WaveConvolver: Invalid selection: " + toString(static_cast<int>(shown)) +
                           " max selection value " + toString(static_cast<unsigned long>(names->size())));
    }
    // The selection is stored before load, because load reads the response name from it.
    selection = static_cast<int32_t>(rounded);
    load();
}

void WaveConvolver::propertyChanged(const std::string&, const std::shared_ptr<std::vector<scalar>>&) {}

void WaveConvolver::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                            uint64_t framesPerBuffer) {
    convolver->process(inputs, outputs, framesPerBuffer);
}

void WaveConvolver::process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    convolver->process(inputs, framesPerBuffer);
}

// A notification equal to the stored rate reloads nothing; since samplingRate starts at 0, a first
// rate of 0 returns here before load can check it.
void WaveConvolver::samplingRateChanged(float rate) {
    if (rate == samplingRate) return;
    samplingRate = rate;
    load();
}

void WaveConvolver::setMaxBlockSize(int64_t n) {
    convolver->setMaxBlockSize(n);
    // maxBlockSize is copied back from the convolver so both report the same value.
    maxBlockSize = convolver->getMaxBlockSize();
}

void WaveConvolver::checkMaxBlockSize(int64_t n) const { convolver->checkMaxBlockSize(n); }

void WaveConvolver::fitMaxBlockSize(int64_t n) {
    convolver->fitMaxBlockSize(n);
    maxBlockSize = convolver->getMaxBlockSize();
}

scalar* WaveConvolver::getOutput(int32_t index) { return convolver->getOutput(index); }

const std::vector<scalar*>& WaveConvolver::getOutputs() const { return convolver->getOutputs(); }

std::shared_ptr<ElementMeta> WaveConvolver::getMeta() const { return BasicFilterMeta::of<WaveConvolver>(); }

void WaveConvolver::reset() { convolver->reset(); }

void WaveConvolver::addImpulseResponse(const std::string& responseName, float sampleRate,
                                       const std::shared_ptr<std::vector<scalar>>& samples) {
    // Both checks run before either map is written, so a refused call keeps an earlier response of
    // the same name.
    if (!validRate(sampleRate))
        throw InvalidArgumentException("WaveConvolver: Invalid sample rate " + toString(sampleRate) +
                                       " for impulse response " + responseName);
    if (!samples) throw InvalidArgumentException("WaveConvolver: No samples for impulse response " + responseName);
    // The two maps are written together under the same name, which is what lets samplesFromMemory
    // look up the rate with at.
    memoryRates[responseName] = sampleRate;
    memorySamples[responseName] = samples;
}

void WaveConvolver::load() {
    // The rate is checked first so resampling never divides by a zero or non-finite rate.
    if (!validRate(samplingRate))
        throw QELException("WaveConvolver: Invalid sampling rate " + toString(samplingRate) +
                           ". WaveConvolver name=" + name);
    const std::string& selected = names->at(static_cast<size_t>(selection));
    // File and Dll both go through the WAV reader; only Memory reads the added maps.
    Loaded loaded = location == Location::Memory ? samplesFromMemory(selected) : samplesFromWav(selected);
    std::vector<scalar>& response = loaded.samples;

    // The tail is cut first, then the length limited: a response that is
    // silent for its first MaxIRSize samples installs that silence.
    if (!loaded.loudBeyond)
        while (!response.empty() && std::fabs(response.back()) <= silence) response.pop_back();
    const auto limit = static_cast<uint64_t>(convolver->getMaxIRSize());
    if (response.size() > limit) response.resize(static_cast<size_t>(limit));
    // Mean removal, for example: {1, 3} has mean 2 and becomes {-1, 1}. An exact zero mean leaves
    // the samples untouched.
    if (scale && !response.empty()) {
        scalar sum = 0.0f;
        for (scalar v : response) sum += v;
        const scalar mean = sum / static_cast<scalar>(response.size());
        if (mean != 0.0f)
            for (scalar& v : response) v -= mean;
    }
    // Gain is applied after centring, so the mean removal does not depend on it.
    for (scalar& v : response) v *= gain;

    // The response is handed over as a new shared vector, and the convolver is reset after it.
    convolver->propertyChanged("ImpulseResponse", std::make_shared<std::vector<scalar>>(std::move(response)));
    convolver->reset();
}

WaveConvolver::Loaded WaveConvolver::samplesFromWav(const std::string& responseName) const {
    stk::AudioFileRead reader(responseName, false, 1, stk::Stk::STK_SINT16, 22050.0);
    const std::shared_ptr<std::vector<char>> bytes =
        location == Location::File ? FileReader(responseName).getData() : DllResourceReader(responseName).getData();
    // A bundle may ship an empty resource; there is no response in it.
    if (!bytes || bytes->empty())
        throw QELException("WaveConvolver: Impulse response " + responseName + " is empty. WaveConvolver name=" + name);
    reader.open(bytes);
    const uint64_t frameCount = reader.getFrameCount();
    // StkFrames takes an unsigned int frame count, so longer files are refused rather than
    // truncated.
    if (frameCount > std::numeric_limits<unsigned int>::max())
        throw QELException("WaveConvolver: Impulse response " + responseName + " is too long.");
    stk::StkFrames frames(static_cast<unsigned int>(frameCount), reader.getChannels());
    reader.read(frames, 0, true);

    // The first channel; each value was a float before StkFrames widened it.
    std::vector<scalar> first(static_cast<size_t>(frameCount));
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<scalar>(frames(i, 0));
    // With equal rates nothing is resampled: the whole first channel is returned with loudBeyond
    // false, and load applies the length limit.
    if (reader.getFileRate() == samplingRate) return {std::move(first), false};
    return resample(first.data(), first.size(), reader.getFileRate());
}

WaveConvolver::Loaded WaveConvolver::samplesFromMemory(const std::string& responseName) const {
    const auto samples = memorySamples.find(responseName);
    if (samples == memorySamples.end())
        throw QELException("WaveConvolver: No impulse response named " + responseName +
                           " has been added. WaveConvolver name=" + name);
    // This lookup cannot miss, since addImpulseResponse writes both maps for every name.
    const float rate = memoryRates.at(responseName);
    const std::vector<scalar>& stored = *samples->second;
    // Building Loaded copies the stored vector, so load's trimming and scaling never alter the
    // shared original.
    if (rate == samplingRate) return {stored, false};
    return resample(stored.data(), stored.size(), rate);
}

WaveConvolver::Loaded WaveConvolver::resample(const scalar* samples, uint64_t count, double from) const {
    const double to = samplingRate;
    // For example, 1000 samples from 44100 to 48000 gives 1000 * 48000 / 44100 + 0.5 = 1088.9,
    // truncated to 1088 samples.
    const double length = static_cast<double>(count) * (to / from) + 0.5;
    // The negated test also refuses NaN and infinity; below 2^62 the later uint64_t cast is in
    // range.
    if (!(length < 0x1p62))
        throw QELException("WaveConvolver: Impulse response too long to resample. WaveConvolver name=" + name);
    const auto wanted = static_cast<uint64_t>(std::trunc(length));
    // A negative MaxIRSize counts as 0. Only the first kept samples are stored, but production
    // runs on to wanted so that loudBeyond can be set.
    const auto kept = std::min<uint64_t>(wanted, static_cast<uint64_t>(std::max<int64_t>(convolver->getMaxIRSize(), 0)));
    Loaded result{std::vector<scalar>(static_cast<size_t>(kept), 0.0f), false};
    if (wanted == 0) return result;

    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    // Very high quality, linear phase; one thread, so nothing is started inside a host.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    std::unique_ptr<soxr, SoxrDeleter> resampler(soxr_create(from, to, 1, &error, &io, &quality, &runtime));
    if (error != nullptr || !resampler)
        throw QELException("WaveConvolver: Cannot resample from " + toString(from) + " to " + toString(to) + ": " +
                           (error != nullptr ? error : "unknown error"));

    // The resampler's output is aligned with its input (it absorbs its own
    // filter delay), so output sample k is at input time k * from / to.
    const double factor = from / to;
    std::vector<double> in(resamplerBlock);
    std::vector<double> out(resamplerOutputBlock);
    uint64_t produced = 0;
    uint64_t consumed = 0;
    while (produced < wanted) {
        // n drops to 0 once all input is consumed, which turns the call below into a flush.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(resamplerBlock, count - consumed));
        for (size_t i = 0; i < n; ++i) in[i] = static_cast<double>(samples[consumed + i]);
        size_t taken = 0;
        size_t given = 0;
        // room never exceeds what is still wanted, so soxr is never asked for more than wanted
        // samples in all.
        const auto room = static_cast<size_t>(std::min<uint64_t>(out.size(), wanted - produced));
        // No input left: the end of the input flushes what the resampler holds.
        error = soxr_process(resampler.get(), n > 0 ? in.data() : nullptr, n, &taken, out.data(), room, &given);
        if (error != nullptr) throw QELException(std::string("WaveConvolver: Resampling failed: ") + error);
        for (size_t i = 0; i < given; ++i) {
            const auto value = static_cast<scalar>(out[i] * factor);
            const uint64_t at = produced + i;
            if (at < kept)
                result.samples[static_cast<size_t>(at)] = value;
            else if (std::fabs(value) > silence)
                result.loudBeyond = true;
        }
        consumed += taken;
        produced += given;
        // The loop stops when a call yields nothing and either the flush is exhausted or no input
        // was accepted; otherwise it would spin forever. Positions never produced keep their
        // initial 0.
        if (given == 0 && (n == 0 || taken == 0)) break;
    }
    return result;
}

} // namespace qel
