/*
 * Implements the buffer's members that need more than a field read: the constructor makes every
 * channel the same length and silent, durationSeconds divides frames by rate, resizeFrames pads or
 * cuts each channel, and replaceNonFinite zeroes NaN and infinite samples.
 */
#include "tools/render/AudioBuffer.h"

#include <algorithm>
#include <cmath>

namespace quorvex::tools {

AudioBuffer::AudioBuffer(std::size_t channels, std::size_t frames, double sampleRate)
    : rate(sampleRate), data(channels, std::vector<float>(frames, 0.0f)) {}

double AudioBuffer::durationSeconds() const {
    // A default-built buffer has rate 0, so this returns 0 rather than dividing by zero.
    return rate > 0.0 ? static_cast<double>(frameCount()) / rate : 0.0;
}

void AudioBuffer::resizeFrames(std::size_t frames) {
    for (auto& channelData : data) channelData.resize(frames, 0.0f);
}

std::size_t AudioBuffer::replaceNonFinite(std::size_t frames) {
    std::size_t replaced = 0;
    for (auto& channelData : data)
        for (std::size_t k = 0; k < std::min(frames, channelData.size()); ++k)
            if (!std::isfinite(channelData[k])) {
                channelData[k] = 0.0f;
                ++replaced;
            }
    return replaced;
}

} // namespace quorvex::tools
