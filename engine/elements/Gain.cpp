/*
 * Multiplies a block of samples by the gain. On x86-64 each call picks an AVX-512, an AVX2 or a
 * plain loop; elsewhere the plain loop is always used. An input range that overlaps the output
 * without coinciding with it is first moved into place with memmove, so every loop can then scale
 * in place. Only the caller-buffer block form and iterate compute anything; the own-buffer form
 * and the per-sample form throw.
 */
#include "engine/elements/Gain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"
#include "engine/kernels/InstructionSet.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qel {

namespace {

// out[k] = factor * in[k], where in either coincides with out or does not
// overlap it: each stretch is read before it is written. One multiplication
// per sample whatever the width, so every form gives the same bits.
void scalePlain(const scalar* in, scalar* out, uint64_t n, scalar factor) {
    for (uint64_t k = 0; k < n; ++k) out[k] = factor * in[k];
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void scaleWidest(const scalar* in, scalar* out, uint64_t n, scalar factor) {
    const __m512 f = _mm512_set1_ps(factor);
    uint64_t k = 0;
    for (; k + 16 <= n; k += 16) _mm512_storeu_ps(out + k, _mm512_mul_ps(f, _mm512_loadu_ps(in + k)));
    if (k < n) {
        // Here n − k is 1 to 15, so the mask covers exactly the last samples. For n = 21 the loop
        // handles 0 … 15, then n − k = 5 gives mask 0b11111 for 16 … 20. The masked load leaves
        // the other lanes zero and reads nothing past in + n.
        const auto rest = static_cast<__mmask16>((1u << (n - k)) - 1u);
        _mm512_mask_storeu_ps(out + k, rest, _mm512_mul_ps(f, _mm512_maskz_loadu_ps(rest, in + k)));
    }
}

__attribute__((target("avx2"))) void scaleWide(const scalar* in, scalar* out, uint64_t n, scalar factor) {
    const __m256 f = _mm256_set1_ps(factor);
    uint64_t k = 0;
    // For n = 21, two steps cover 0 … 15 and the tail loop does 16 … 20 one by one.
    for (; k + 8 <= n; k += 8) _mm256_storeu_ps(out + k, _mm256_mul_ps(f, _mm256_loadu_ps(in + k)));
    for (; k < n; ++k) out[k] = factor * in[k];
}
#endif

} // namespace

Gain::Gain() : SingleOutputFilter("Gain") {}

Gain::~Gain() = default;

void Gain::init(const std::string& elementName, const PropertyMap& elementProperties,
                const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);
    gain = Util::floatConverter(RequiredProperty::read(elementProperties, "Gain",
                                                       {.typeName = "Gain", .name = elementName},
                                                       RequiredProperty::Failure::plain));
}

void Gain::init(const std::string& elementName, const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementContext);
}

void Gain::process(const scalar* in, scalar* out, uint64_t framesPerBuffer) {
    if (framesPerBuffer == 0) return;
    const auto inAt = reinterpret_cast<uintptr_t>(in);
    const auto outAt = reinterpret_cast<uintptr_t>(out);
    // bytes is the extent of either range. For in = out + 4 and 8 frames, the two 32-byte ranges
    // overlap, so the input is moved onto out and scaled there.
    const uintptr_t bytes = framesPerBuffer * sizeof(scalar);
    // Ranges that overlap without coinciding: the input is moved first, then scaled where it lies.
    if (in != nullptr && in != out && inAt < outAt + bytes && outAt < inAt + bytes) {
        std::memmove(out, in, bytes);
        in = out;
    }
    // The gain is read once, so a whole block uses one factor; a propertyChanged between blocks
    // takes effect with the next call.
    const scalar factor = gain;
    // A zero gain gives silence whatever comes in, NaN and infinity too.
    if (factor == 0.0f) {
        std::fill(out, out + framesPerBuffer, 0.0f);
    } else if (in == nullptr) {
        // Zero times the factor gives a zero that carries the factor's sign when the factor is
        // finite.
        std::fill(out, out + framesPerBuffer, 0.0f * factor);
    } else {
#if defined(__x86_64__)
        const InstructionSet::Level level = InstructionSet::level();
        // Each form does one multiplication per sample, so the level chosen changes only the
        // speed, not the bits.
        if (level >= InstructionSet::Avx512)
            scaleWidest(in, out, framesPerBuffer, factor);
        else if (level >= InstructionSet::Avx2)
            scaleWide(in, out, framesPerBuffer, factor);
        else
            scalePlain(in, out, framesPerBuffer, factor);
#else
        scalePlain(in, out, framesPerBuffer, factor);
#endif
    }
}

scalar* Gain::process(scalar*, uint64_t) { throw OperationNotSupportedException(); }

scalar Gain::process(scalar) { throw OperationNotSupportedException(); }

void Gain::propertyChanged(const std::string& propertyName, scalar value) {
    // Any other name throws, and the message names the rejected property.
    if (propertyName != "Gain") throw InvalidArgumentException("Gain: Invalid property name " + propertyName);
    gain = value;
}

scalar* Gain::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    // The trial output depends only on the current input, so repeated iterations for one sample
    // keep no state.
    trialOutputs[0] = gain * firstInput(inputs);
    return trialOutputs.data();
}

std::shared_ptr<ElementMeta> Gain::getMeta() const { return BasicFilterMeta::of<Gain>(); }

} // namespace qel
