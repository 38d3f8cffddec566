/*
 * A VU meter element: each block its input is rectified into a scratch buffer, then a detector
 * state follows every sample and an envelope state follows the detector once per group of four
 * samples. The highest envelope reached in the block is scaled, offset and bounded into one meter
 * value. Detector and envelope carry over between blocks. setMaxBlockSize must size the scratch
 * before any block, and samplingRateChanged sets the coefficient. processTwinChains runs two
 * meters in the two lanes of one vector register; it returns 0 when it cannot, so that each meter
 * then runs its own process.
 */
#include "plugin/processor/VUMeterFilter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/Util.h"
#include "engine/kernels/InstructionSet.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The states are kept within +-20; a state that became NaN restarts at the top.
float limitState(float x) {
    if (std::isnan(x) || x > 20.0f) return 20.0f;
    // Example: -25 becomes -20, 7.5 stays 7.5.
    if (x < -20.0f) return -20.0f;
    return x;
}

} // namespace

// The coefficient stays 0 until samplingRateChanged, so before that every step leaves the detector
// and the envelope where they are.
VUMeterFilter::VUMeterFilter(float scale, float reference) : meterScale(scale), zeroDbReference(reference) {}

VUMeterFilter::~VUMeterFilter() = default;

void VUMeterFilter::reset() {
    detector = 0.0f;
    envelope = 0.0f;
}

void VUMeterFilter::init(const std::string& elementName, const qel::PropertyMap& elementProperties,
                         const std::shared_ptr<qel::DSPContext>& elementContext) {
    qel::Gain::init(elementName, elementProperties, elementContext);
    // Example: "ZerodB" "6" gives a reference of 10^0.3, about 1.995. Without the property, the
    // constructor's reference stays.
    const auto zeroDb = elementProperties.find("ZerodB");
    if (zeroDb != elementProperties.end())
        zeroDbReference = ::powf(10.0f, qel::Util::stringToFloat(zeroDb->second) * 0.05f);
}

void VUMeterFilter::rectify(const qel::scalar* in, uint64_t framesPerBuffer) {
    // rectified holds room for the largest maximum block size set so far, so a longer block is
    // refused before anything is written.
    if (framesPerBuffer > rectified.size())
        throw std::out_of_range("VUMeterFilter: block longer than the maximum block size");
    if (in == nullptr)
        std::fill(rectified.begin(), rectified.begin() + static_cast<std::ptrdiff_t>(framesPerBuffer), 0.0f);
    else
        for (uint64_t k = 0; k < framesPerBuffer; ++k) rectified[k] = std::fabs(in[k]);
}

void VUMeterFilter::finish(float d, float e, float peak, qel::scalar* out) {
    // A NaN detector restarts at 0. The stored envelope always carries an added 1e-10.
    detector = std::isnan(d) ? 0.0f : d;
    envelope = std::isnan(e) ? 1e-10f : e + 1e-10f;

    // Example: peak 0.5 with the default scale and a reference of 1 gives (1.17825 - 0.0539) *
    // 0.7122507, about 0.801. A peak of 0 gives a negative value, which is bounded to 0.
    float value = (peak * meterScale / zeroDbReference - DisplayOffset) * DisplayScale;
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    if (out != nullptr) out[0] = value;
}

void VUMeterFilter::process(const std::vector<const qel::scalar*>& inputs, const std::vector<qel::scalar*>& outs,
                            uint64_t framesPerBuffer) {
    rectify(inputs.at(0), framesPerBuffer);
    qel::scalar* out = outs.at(0);

    float d = limitState(detector);
    float e = limitState(envelope);
    const float c = coefficient;
    const double c4 = static_cast<double>(c) * 4.0;
    float peak = 0.0f;
    const uint64_t groups = framesPerBuffer / 4;
    for (uint64_t g = 0; g < groups; ++g) {
        const float* a = rectified.data() + 4 * g;
        const float h = e * 0.5f;
        // Each step moves y by the fraction c towards the sample less half the envelope.
        float y = ((-h - d) + a[0]) * c + d;
        y = ((a[1] - h) - y) * c + y;
        y = ((a[2] - h) - y) * c + y;
        y = ((a[3] - h) - y) * c + y;
        d = y;
        // The envelope moves by 4c, once per group, and is computed in double. Example: at 48 kHz,
        // c is about 0.000231 and 4c about 0.000925.
        e = static_cast<float>(static_cast<double>(e) + static_cast<double>(y - e) * c4);
        // A select rather than a branch; a NaN never becomes the peak.
        peak = e > peak ? e : peak;
    }
    finish(d, e, peak, out);
}

#if defined(__x86_64__)
namespace {

// process's loop for two meters, lane 0 the first, lane 1 the second: each
// lane does that meter's operations in their order (the envelope step in
// double, as there; a maximum that keeps the old peak against a NaN).
__attribute__((target("avx2"))) void twinGroups(const float* first, const float* second, uint64_t groups,
                                                float (&d)[2], float (&e)[2], float (&peak)[2], const float (&c)[2]) {
    // The first meter's value goes to lane 0 and the second's to lane 1; the upper lanes hold
    // zeros that are never read back.
    auto pair = [](float a, float b) { return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)); };
    __m128 dv = pair(d[0], d[1]);
    __m128 ev = pair(e[0], e[1]);
    __m128 pv = _mm_setzero_ps();
    const __m128 cv = pair(c[0], c[1]);
    const __m128d c4 = _mm_mul_pd(_mm_cvtps_pd(cv), _mm_set1_pd(4.0));
    const __m128 half = _mm_set1_ps(0.5f);
    // Xor with -0.0 flips the sign of h, so lane by lane this computes (-h - d) + a[0] in the same
    // order as the scalar loop.
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (uint64_t g = 0; g < groups; ++g) {
        const float* a = first + 4 * g;
        const float* b = second + 4 * g;
        const __m128 h = _mm_mul_ps(ev, half);
        __m128 y = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_sub_ps(_mm_xor_ps(h, sign), dv), pair(a[0], b[0])), cv), dv);
        for (int k = 1; k < 4; ++k)
            y = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_sub_ps(pair(a[k], b[k]), h), y), cv), y);
        dv = y;
        ev = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(ev), _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(y, ev)), c4)));
        // When either operand is NaN, maxps returns its second operand, so a NaN envelope keeps
        // the old peak, as the scalar select does.
        pv = _mm_max_ps(ev, pv);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, dv);
    d[0] = lanes[0];
    d[1] = lanes[1];
    _mm_store_ps(lanes, ev);
    e[0] = lanes[0];
    e[1] = lanes[1];
    _mm_store_ps(lanes, pv);
    peak[0] = lanes[0];
    peak[1] = lanes[1];
}

} // namespace
#endif

size_t VUMeterFilter::processTwinChains(qel::ChainKernel* const*, size_t count, const qel::scalar* in,
                                        qel::ChainKernel* const* twinChain, size_t twinCount, const qel::scalar* twinIn,
                                        uint64_t framesPerBuffer, qel::ChainFollower*) {
#if defined(__x86_64__)
    // Only another meter's kernel answers this kind.
    auto* other = twinCount > 0 && twinChain[0] != nullptr && twinChain[0]->kernelKind() == &kind
                      ? static_cast<VUMeterFilter*>(twinChain[0])
                      : nullptr;
    // Returning 0 means neither meter was touched, so the caller can run both through process
    // instead.
    if (count == 0 || other == nullptr || other == this || qel::InstructionSet::level() < qel::InstructionSet::Avx2 ||
        framesPerBuffer > rectified.size() || framesPerBuffer > other->rectified.size() || outputs.empty() ||
        other->outputs.empty())
        return 0;
    rectify(in, framesPerBuffer);
    other->rectify(twinIn, framesPerBuffer);
    float d[2] = {limitState(detector), limitState(other->detector)};
    float e[2] = {limitState(envelope), limitState(other->envelope)};
    float peak[2] = {0.0f, 0.0f};
    const float c[2] = {coefficient, other->coefficient};
    twinGroups(rectified.data(), other->rectified.data(), framesPerBuffer / 4, d, e, peak, c);
    finish(d[0], e[0], peak[0], outputs[0]);
    other->finish(d[1], e[1], peak[1], other->outputs[0]);
    return 1;
#else
    (void)count;
    (void)in;
    (void)twinChain;
    (void)twinCount;
    (void)twinIn;
    (void)framesPerBuffer;
    return 0;
#endif
}

qel::scalar VUMeterFilter::process(qel::scalar) {
    throw qel::OperationNotSupportedException("VUMeterFilter does not support single sample processing.");
}

// Example: at 48000 Hz the coefficient is 11.1 / 48000, about 0.00023125.
void VUMeterFilter::samplingRateChanged(float samplingRate) { coefficient = 11.1f / samplingRate; }

qel::scalar* VUMeterFilter::iterate(const std::shared_ptr<std::vector<qel::scalar>>&, uint64_t, int32_t) {
    throw qel::OperationNotSupportedException("VUMeterFilter does not support iterative processing.");
}

const std::vector<qel::scalar>& VUMeterFilter::getLastIterationResults() const {
    throw qel::OperationNotSupportedException("VUMeterFilter does not support iterative processing.");
}

void VUMeterFilter::endIteration(int32_t) {
    throw qel::OperationNotSupportedException("VUMeterFilter does not support iterative processing.");
}

void VUMeterFilter::checkMaxBlockSize(int64_t n) const {
    // A non-positive size is refused here, before the base's own check.
    if (n <= 0)
        throw qel::InvalidArgumentException("VUMeterFilter: Invalid maxBlockSize" +
                                            qel::toString(static_cast<long long>(n)));
    qel::Gain::checkMaxBlockSize(n);
}

void VUMeterFilter::setMaxBlockSize(int64_t n) {
    // The check comes first, so a refused size leaves the scratch buffer and the size in force
    // unchanged.
    checkMaxBlockSize(n);
    // Scratch for one block: a new one, so that a fitted size gives the old back.
    if (n > maxBlockSize) std::vector<float>(static_cast<size_t>(n)).swap(rectified);
    qel::Gain::setMaxBlockSize(n);
}

