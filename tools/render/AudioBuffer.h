#pragma once

#include <cstddef>
#include <vector>

namespace quorvex::tools {

// Non-interleaved 32-bit float audio with its sample rate.
class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(std::size_t channels, std::size_t frames, double sampleRate);

    std::size_t channelCount() const { return data.size(); }
    std::size_t frameCount() const { return data.empty() ? 0 : data.front().size(); }
    double sampleRate() const { return rate; }
    void setSampleRate(double sampleRate) { rate = sampleRate; }
    double durationSeconds() const;

    float* channel(std::size_t index) { return data.at(index).data(); }
    const float* channel(std::size_t index) const { return data.at(index).data(); }
    std::vector<float>& samples(std::size_t index) { return data.at(index); }
    const std::vector<float>& samples(std::size_t index) const { return data.at(index); }

    // Every channel gets the same new length; new samples are silent.
    void resizeFrames(std::size_t frames);
    // Sets every sample of the first `frames` frames that is not finite to 0;
    // returns how many there were.
    std::size_t replaceNonFinite(std::size_t frames);

private:
    double rate = 0.0;
    std::vector<std::vector<float>> data;
};

} // namespace quorvex::tools
