#include "plugin/processor/VUMeterFilter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/Util.h"

namespace {

// The states are kept within +-20; a state that became NaN restarts at the top.
float limitState(float x) {
    if (std::isnan(x) || x > 20.0f) return 20.0f;
    if (x < -20.0f) return -20.0f;
    return x;
}

} // namespace

VUMeterFilter::VUMeterFilter(float scale, float reference) : meterScale(scale), zeroDbReference(reference) {}

VUMeterFilter::~VUMeterFilter() = default;

void VUMeterFilter::init(const std::string& elementName, const qel::PropertyMap& elementProperties,
                         const std::shared_ptr<qel::DSPContext>& elementContext) {
    qel::Gain::init(elementName, elementProperties, elementContext);
    const auto zeroDb = elementProperties.find("ZerodB");
    if (zeroDb != elementProperties.end())
        zeroDbReference = ::powf(10.0f, qel::Util::stringToFloat(zeroDb->second) * 0.05f);
}

void VUMeterFilter::process(const std::vector<const qel::scalar*>& inputs, const std::vector<qel::scalar*>& outs,
                            uint64_t framesPerBuffer) {
    const qel::scalar* in = inputs.at(0);
    if (framesPerBuffer > rectified.size())
        throw std::out_of_range("VUMeterFilter: block longer than the maximum block size");
    if (in == nullptr)
        std::fill(rectified.begin(), rectified.begin() + static_cast<std::ptrdiff_t>(framesPerBuffer), 0.0f);
    else
        for (uint64_t k = 0; k < framesPerBuffer; ++k) rectified[k] = std::fabs(in[k]);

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
        e = static_cast<float>(static_cast<double>(e) + static_cast<double>(y - e) * c4);
        // A select rather than a branch; a NaN never becomes the peak.
        peak = e > peak ? e : peak;
    }
    detector = std::isnan(d) ? 0.0f : d;
    envelope = std::isnan(e) ? 1e-10f : e + 1e-10f;

    float value = (peak * meterScale / zeroDbReference - DisplayOffset) * DisplayScale;
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    qel::scalar* out = outs.at(0);
    if (out != nullptr) out[0] = value;
}

qel::scalar VUMeterFilter::process(qel::scalar) {
    throw qel::OperationNotSupportedException("VUMeterFilter does not support single sample processing.");
}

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

void VUMeterFilter::setMaxBlockSize(int64_t n) {
    if (n <= 0)
        throw qel::InvalidArgumentException("VUMeterFilter: Invalid maxBlockSize" +
                                            qel::toString(static_cast<long long>(n)));
    if (n > maxBlockSize) rectified.resize(static_cast<size_t>(n));
    qel::Gain::setMaxBlockSize(n);
}

