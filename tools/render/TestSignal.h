#pragma once

#include "tools/render/AudioBuffer.h"

namespace quorvex::tools {

// A short, deterministic piece of music for listening tests and demos: a
// four-chord progression (Am F C G, one chord per second at 120 BPM) of
// band-limited sawtooth voices, a plucked eighth-note bass line an octave and
// more below, and drums with sharp transients (kick on every beat, snare on
// two and four, closed hi-hat on the off-beats). Stereo, with the chord
// slightly detuned between the channels and the hi-hat to the right. The peak
// is scaled to peakLevel. The same arguments always give the same samples.
class TestSignal {
public:
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr double defaultSeconds = 4.0;
    static constexpr float peakLevel = 0.5f; // -6 dBFS

    static AudioBuffer synthesise(double sampleRate = defaultSampleRate, double seconds = defaultSeconds);
};

} // namespace quorvex::tools
