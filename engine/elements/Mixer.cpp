#include "engine/elements/Mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"
#include "engine/kernels/InstructionSet.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qel {

namespace {

// Each sample's sum (0, then each connected input times its weight added in
// port order), a stretch of samples at a time in a local buffer that no
// input can overlap, so that it runs in vector lanes (inlined, so that each
// instruction-set form below compiles it for its own lanes).
[[gnu::always_inline]] inline void mixStretches(const scalar* const* inputs, const scalar* weights, size_t terms, scalar* out, uint64_t n) {
    constexpr uint64_t stretch = 64;
    for (uint64_t at = 0; at < n; at += stretch) {
        const uint64_t count = std::min(stretch, n - at);
        scalar sum[stretch];
        for (uint64_t i = 0; i < count; ++i) sum[i] = 0.0f;
        for (size_t j = 0; j < terms; ++j) {
            if (inputs[j] == nullptr) continue;
            const scalar* in = inputs[j] + at;
            const scalar weight = weights[j];
            for (uint64_t i = 0; i < count; ++i) sum[i] = in[i] * weight + sum[i];
        }
        std::copy(sum, sum + count, out + at);
    }
}

#if defined(__x86_64__)
// The same sums sixteen samples at a time in one register, the last few
// under a mask: every input of those samples is read before they are stored.
__attribute__((target("avx512f"))) void mixWidest(const scalar* const* inputs, const scalar* weights, size_t terms,
                                                  scalar* out, uint64_t n) {
    for (uint64_t at = 0; at < n; at += 16) {
        const uint64_t left = n - at;
        const __mmask16 inside = left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1u);
        __m512 sum = _mm512_setzero_ps();
        for (size_t j = 0; j < terms; ++j) {
            if (inputs[j] == nullptr) continue;
            const __m512 product = _mm512_mul_ps(_mm512_maskz_loadu_ps(inside, inputs[j] + at), _mm512_set1_ps(weights[j]));
            sum = _mm512_add_ps(product, sum);
        }
        _mm512_mask_storeu_ps(out + at, inside, sum);
    }
}

__attribute__((target("avx2"))) void mixWide(const scalar* const* inputs, const scalar* weights, size_t terms,
                                             scalar* out, uint64_t n) {
    mixStretches(inputs, weights, terms, out, n);
}
#endif

} // namespace

Mixer::Mixer()
    : SingleOutputFilter("Mixer"), meta(std::make_shared<MixerMeta>()),
      faders(std::make_shared<std::vector<scalar>>()) {}

Mixer::~Mixer() = default;

void Mixer::propertyChanged(const std::string& propertyName, scalar value) {
    const int32_t index = Util::parseInt(propertyName);
    if (index < 0 || static_cast<size_t>(index) >= faders->size())
        throw InvalidArgumentException("Mixer: Invalid fader index " + propertyName);
    if (!std::isfinite(value)) throw InvalidArgumentException("Invalid fader value: " + toString(value));
    (*faders)[static_cast<size_t>(index)] = value;
}

void Mixer::init(const std::string& elementName, const PropertyMap& elementProperties,
                 const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);
    const std::string& fadersText =
        RequiredProperty::read(properties, "Faders", {.typeName = "Mixer", .name = name});
    const size_t count = Util::countPieces(fadersText, "|");
    if (count < 2)
        throw InvalidArgumentException("Number of Faders must be at least 2. Number of Faders: " + fadersText +
                                       " Mixer name=" + name);
    // Each fader is an input port the graph keeps tables for.
    if (count > static_cast<size_t>(MaxBufferSamples))
        throw InvalidArgumentException("Mixer: Invalid number of Faders " +
                                       toString(static_cast<unsigned long>(count)) + " Mixer name=" + name);
    auto values = std::make_shared<std::vector<scalar>>();
    Util::splitToFloats(fadersText, "|", values);
    for (scalar value : *values) {
        // Positive range test, so that NaN is refused too.
        if (!(value >= 0.0f && value <= 1.0f))
            throw InvalidArgumentException("Invalid fader value: " + toString(value));
    }
    faders = values;
    meta->setNumberOfInputs(static_cast<int32_t>(faders->size()));
    sizeOutputs();
}

void Mixer::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs, uint64_t n) {
    const std::vector<scalar>& weights = *faders;
    // The graph hands every element one shared list as long as the largest
    // input count in the graph, so entries past our faders belong to no port
    // of ours. An unconnected port (null) contributes nothing.
    const size_t terms = std::min(inputs.size(), weights.size());
    scalar* out = outs[0];
    bool inPlace = false;
    for (size_t j = 0; j < terms; ++j) inPlace = inPlace || inputs[j] == out;
    if (inPlace) {
        for (uint64_t i = 0; i < n; ++i) {
            out[i] = 0.0f;
            for (size_t j = 0; j < terms; ++j)
                if (inputs[j] != nullptr) out[i] = inputs[j][i] * weights[j] + out[i];
        }
        return;
    }
    // The same sum for every sample (0, then each connected input times its
    // weight added in port order), as many samples at a time as the level allows.
#if defined(__x86_64__)
    const InstructionSet::Level level = InstructionSet::level();
    if (level >= InstructionSet::Avx512)
        mixWidest(inputs.data(), weights.data(), terms, out, n);
    else if (level >= InstructionSet::Avx2)
        mixWide(inputs.data(), weights.data(), terms, out, n);
    else
#endif
        mixStretches(inputs.data(), weights.data(), terms, out, n);
}

void Mixer::process(const std::vector<const scalar*>& inputs, uint64_t n) { process(inputs, outputs, n); }

scalar* Mixer::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    scalar trial = 0.0f;
    for (size_t j = 0; j < faders->size(); ++j) trial = trial + (*faders)[j] * inputs->at(j);
    trialOutputs[0] = trial;
    return trialOutputs.data();
}

std::shared_ptr<ElementMeta> Mixer::getMeta() const { return meta; }

} // namespace qel
