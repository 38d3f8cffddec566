#include "tools/render/TestSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace quorvex::tools {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double beatSeconds = 0.5; // 120 BPM

double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Sawtooth made of its harmonics (amplitude 1/k) below the given limit, so it
// does not alias at any sample rate.
double sawtooth(double frequency, double t, double limit) {
    // sin(k x) by the recurrence s[k] = 2 cos(x) s[k-1] - s[k-2]: one sine and
    // one cosine per voice and sample instead of one sine per harmonic.
    const double x = std::fmod(frequency * t, 1.0) * twoPi;
    const double twoCos = 2.0 * std::cos(x);
    double previous = 0.0;
    double current = std::sin(x);
    double sum = 0.0;
    for (int k = 1; k * frequency < limit; ++k) {
        sum += current / k;
        const double next = twoCos * current - previous;
        previous = current;
        current = next;
    }
    return sum * (2.0 / std::numbers::pi);
}

struct Chord {
    int notes[3];
    int bass;
};
constexpr Chord progression[] = {
    {{57, 60, 64}, 33}, // A minor over A1
    {{53, 57, 60}, 29}, // F major over F1
    {{55, 60, 64}, 36}, // C major over C2
    {{55, 59, 62}, 31}, // G major over G1
};

// xorshift32: fixed seed, same noise on every machine.
class Noise {
public:
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state = 0x9E3779B9u;
};

} // namespace

AudioBuffer TestSignal::synthesise(double sampleRate, double seconds) {
    if (!(sampleRate >= 8000.0 && sampleRate <= 768000.0)) throw std::invalid_argument("TestSignal: sample rate out of range");
    if (!(seconds > 0.0 && seconds <= 600.0)) throw std::invalid_argument("TestSignal: length out of range");

    const auto frames = static_cast<std::size_t>(std::llround(seconds * sampleRate));
    AudioBuffer buffer(2, frames, sampleRate);
    float* left = buffer.channel(0);
    float* right = buffer.channel(1);
    const double limit = std::min(8000.0, 0.45 * sampleRate);
    const double chordSeconds = 2.0 * beatSeconds;
    Noise noise;
    double hatPrevious = 0.0;

    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;

        // Chord: one per two beats, 5 ms attack, decay to a sustain, 30 ms release at the change.
        const auto chordIndex = static_cast<std::size_t>(t / chordSeconds);
        const Chord& chord = progression[chordIndex % std::size(progression)];
        const double tc = t - static_cast<double>(chordIndex) * chordSeconds;
        const double chordEnvelope = std::min(1.0, tc / 0.005) * (0.55 + 0.45 * std::exp(-tc / 0.25)) *
                                     std::clamp((chordSeconds - tc) / 0.03, 0.0, 1.0);
        double chordLeft = 0.0;
        double chordRight = 0.0;
        for (int note : chord.notes) {
            const double f = midiToHz(note);
            chordLeft += sawtooth(f * 0.9985, tc, limit);
            chordRight += sawtooth(f * 1.0015, tc, limit);
        }
        chordLeft *= 0.16 * chordEnvelope;
        chordRight *= 0.16 * chordEnvelope;

        // Bass: plucked eighth notes on the chord's root.
        const double eighth = beatSeconds / 2.0;
        const double tb = std::fmod(t, eighth);
        const double bassEnvelope = std::min(1.0, tb / 0.002) * std::exp(-tb / 0.12);
        const double bass = 0.35 * bassEnvelope * sawtooth(midiToHz(chord.bass), tb, std::min(limit, 3000.0));

        // Kick on every beat: a falling sine.
        const double tk = std::fmod(t, beatSeconds);
        const double kickPhase = twoPi * (50.0 * tk + (150.0 - 50.0) * 0.03 * (1.0 - std::exp(-tk / 0.03)));
        const double kick = 0.7 * std::exp(-tk / 0.15) * std::sin(kickPhase);

        // Snare on beats two and four: noise and a 180 Hz body.
        const double white = noise.next();
        const auto beat = static_cast<std::size_t>(t / beatSeconds);
        double snare = 0.0;
        if (beat % 2 == 1) snare = std::exp(-tk / 0.09) * (0.25 * white + 0.2 * std::sin(twoPi * 180.0 * tk));

        // Closed hi-hat on the off-beats: differenced (high-passed) noise, 25 ms.
        const double th = std::fmod(t + beatSeconds / 2.0, beatSeconds);
        const double highNoise = white - hatPrevious;
        hatPrevious = white;
        const double hat = 0.12 * std::exp(-th / 0.025) * highNoise;

        const double centre = bass + kick + snare;
        left[i] = static_cast<float>(centre + chordLeft + 0.4 * hat);
        right[i] = static_cast<float>(centre + chordRight + hat);
    }

    float peak = 0.0f;
    for (std::size_t c = 0; c < 2; ++c)
        for (float s : buffer.samples(c)) peak = std::max(peak, std::fabs(s));
    if (peak > 0.0f) {
        const float gain = peakLevel / peak;
        for (std::size_t c = 0; c < 2; ++c)
            for (float& s : buffer.samples(c)) s *= gain;
    }
    return buffer;
}

} // namespace quorvex::tools
