/*
 * Carries out the block runner's work on the audio thread. beginBlock takes a restart the main
 * thread asked for through atomic flags, and hear feeds the bypass delay before the engine can
 * overwrite the input. run either refuses the block or runs the engine, whole or split at the
 * hooks' pause, and then fades or holds the output; bypass mixes the delayed input back in.
 * fadePosition and fadeSamples link run to smooth, so the raised-cosine gain follows the count of
 * engine samples. Input channels are checked for infinities and NaN, with AVX-512 where the
 * processor reports it, and copied with such samples zeroed.
 */
#include "plugin/processor/BlockRunner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/core/Driver.h"
#include "engine/core/QELException.h"
#include "engine/kernels/InstructionSet.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

void BlockRunner::prepare(int64_t maxBlockSize, std::size_t systemOutputs, std::size_t latency, double rate,
                          bool streamGoesOn) {
    resizeBlocks(maxBlockSize);
    // The delay and its crossfade are kept only when the caller says the stream goes on and
    // neither the latency nor the rate differs from the last prepare, because a ring of another
    // length or a fade for another rate cannot carry on.
    delayKept = streamGoesOn && latency == bypassDelay.getLength() && rate == preparedRate;
    preparedRate = rate;
    outputHeads.assign(systemOutputs, 0.0f);
    // The bypass crossfade goes on with the delay it mixes: a switch right
    // after moves from where the bypassed signal stands.
    if (!delayKept) {
        bypassDelay.prepare(latency);
        bypassFade.prepare(Crossfade::lengthFor(SwitchSeconds, rate));
    }
    monoFade.prepare(Crossfade::lengthFor(SwitchSeconds, rate));
    rightHidden.store(monoFade.settledOn(false));
}

void BlockRunner::resizeBlocks(int64_t maxBlockSize) {
    // None of these buffers carries anything from one block to the next.
    // New ones, all made before any is replaced: shorter blocks give the
    // memory of longer ones back, and a failure leaves the old ones whole.
    const std::size_t samples = maxBlockSize > 0 ? static_cast<std::size_t>(maxBlockSize) : 0;
    // Pointers to the five members, so the new vectors are built in one loop and swapped in, in
    // the same order, in the next.
    std::vector<qel::scalar>* buffers[] = {&silence, &cleanedLeft, &cleanedRight, &delayedLeft, &delayedRight};
    std::vector<std::vector<qel::scalar>> made;
    made.reserve(std::size(buffers));
    // If an allocation throws here, nothing has been swapped yet and the runner keeps its old
    // buffers.
    for (std::size_t k = 0; k < std::size(buffers); ++k) made.emplace_back(samples, 0.0f);
    for (std::size_t k = 0; k < std::size(buffers); ++k) buffers[k]->swap(made[k]);
}

void BlockRunner::requestRestart() {
    // A reset asked for before such a prepare still empties the delay.
    if (!delayKept) clearDelayPending.store(true);
    // Cleared so that a later restart empties the delay unless another prepare with streamGoesOn
    // comes first.
    delayKept = false;
    restartPending.store(true);
}

void BlockRunner::beginBlock() {
    // exchange tests and clears the request in one step, so a request made while this block runs
    // is taken by the next block rather than lost.
    if (!restartPending.exchange(false)) return;
    rampPending.store(true);
    fadePosition = 0;
    if (clearDelayPending.exchange(false)) {
        bypassDelay.clear();
        bypassFade.jump();
    }
    monoFade.jump();
    rightHidden.store(monoFade.settledOn(false));
    // Heads read 0 until an engine block succeeds again, as they do in a new processor.
    std::fill(outputHeads.begin(), outputHeads.end(), 0.0f);
}

// Computes 0.5 - 0.5 cos(pi p / L). For L = 1000: p = 250 gives about 0.146, p = 500 gives 0.5,
// and p = 750 about 0.854. The clamps come first, so a length of 0 gives 1 at once.
float BlockRunner::fadeGain(int64_t position, int64_t length) {
    if (position >= length) return 1.0f;
    if (position <= 0) return 0.0f;
    const double phase = M_PI * static_cast<double>(position) / static_cast<double>(length);
    return static_cast<float>(0.5 - 0.5 * std::cos(phase));
}

int64_t BlockRunner::fadeLength(int32 blocks, double rate) {
    // The reference: blocks of 512 samples at 48 kHz.
    if (blocks <= 0 || !(rate > 0.0)) return 0;
    // Example: 4 blocks at 44.1 kHz give 4 * 512 * 44100 / 48000 = 1881.6, rounded to 1882
    // samples; at 96 kHz the same 4 blocks give 4096.
    return static_cast<int64_t>(std::llround(static_cast<double>(blocks) * 512.0 * rate / 48000.0));
}

void BlockRunner::run(BlockHooks& hooks, const std::shared_ptr<qel::Driver>& driver, ProcessData& data,
                      bool bypassed) {
    const int32 numSamples = data.numSamples;
    // Only a block that is not bypassed takes the pending start. The length is asked once here and
    // then holds for the whole fade.
    if (!bypassed && rampPending.exchange(false)) {
        fadePosition = 0;
        fadeSamples = fadeLength(hooks.getRampBlocks(), driver ? driver->getSamplingRate() : 0.0);
    }
    // None of these refusals needs an exception (and its message) on the audio
    // thread; a host that keeps calling process while inactive hits the last.
    if (!driver || numSamples > driver->getMaxBlockSize() || driver->isSuspended()) {
        clearOutputs(data);
        return;
    }
    try {
        runEngine(hooks, driver, data);

        AudioBusBuffers& out = data.outputs[0];
        if (bypassed) {
            // Only what a crossfade lets through is heard: the gain the fade stands at.
            const float gain = rampPending.load() ? 0.0f : fadeGain(fadePosition, fadeSamples);
            if (gain != 1.0f) holdFade(gain, numSamples, out);
        } else if (fadePosition < fadeSamples) {
            // fadePosition still advances when the host gives no channel list, so the fade's
            // timing stays tied to engine samples.
            if (out.channelBuffers32 != nullptr)
                hooks.applyRamp(numSamples, out.channelBuffers32, out.numChannels);
            fadePosition += numSamples;
        }
    } catch (...) {
        clearOutputs(data);
    }
}

void BlockRunner::recordHeads(const std::shared_ptr<qel::Driver>& driver) {
    const auto& systemOutputs = driver->getOutputs();
    // Only as many outputs as both the engine reports and prepare sized for; a null output keeps
    // its previous head.
    const std::size_t known = systemOutputs ? std::min(systemOutputs->size(), outputHeads.size()) : 0;
    for (std::size_t k = 0; k < known; ++k)
        if (const qel::scalar* head = (*systemOutputs)[k]) outputHeads[k] = head[0];
}

namespace {

// Two channels of a bus from sample `from` on (a null channel stays null).
struct BusFrom {
    // Offsets only the first two channel pointers and keeps numChannels unchanged, so it is used
    // only on buses of at most two channels (see atMostStereo).
    BusFrom(const AudioBusBuffers& whole, int32 from) : bus(whole) {
        for (int32 c = 0; c < 2; ++c) {
            Sample32* channel = BlockRunner::channelOf(whole, c);
            channels[c] = channel != nullptr ? channel + from : nullptr;
        }
        bus.channelBuffers32 = channels;
    }
    // Copying is deleted because bus.channelBuffers32 points into this object's own channels
    // array; a copy would still point at the original's array.
    BusFrom(const BusFrom&) = delete;
    BusFrom& operator=(const BusFrom&) = delete;
    AudioBusBuffers bus;
    Sample32* channels[2];
};

bool atMostStereo(const ProcessData& data) {
    return data.inputs[0].numChannels <= 2 && data.outputs[0].numChannels <= 2;
}

} // namespace

void BlockRunner::runEngine(BlockHooks& hooks, const std::shared_ptr<qel::Driver>& driver, ProcessData& data) {
    const int32 numSamples = data.numSamples;
    // pauseAt is asked first and once per block, before any getInputs.
    const int32 pause = hooks.pauseAt(numSamples);
    // A pause at 0, or at or past the end, needs no split, and wider buses cannot be cut with
    // BusFrom's two pointers; such blocks run whole, and heads are recorded only when the block
    // has a first sample.
    if (pause <= 0 || pause >= numSamples || !atMostStereo(data)) {
        driver->process(*hooks.getInputs(data), static_cast<uint64_t>(numSamples));
        hooks.copyOutputs(driver, data);
        if (numSamples > 0) recordHeads(driver);
        return;
    }
    // Example: numSamples 256 with pause 100 runs samples 0 to 99, then 100 to 255 with the
    // channel pointers offset by 100. Each part is a copy of data with one input bus and one
    // output bus.
    for (const auto& [from, count] : {std::pair{0, pause}, std::pair{pause, numSamples - pause}}) {
        BusFrom in(data.inputs[0], from);
        BusFrom out(data.outputs[0], from);
        ProcessData part = data;
        part.numSamples = count;
        part.numInputs = part.numOutputs = 1;
        part.inputs = &in.bus;
        part.outputs = &out.bus;
        driver->process(*hooks.getInputs(part), static_cast<uint64_t>(count));
        hooks.copyOutputs(driver, part);
        // Heads come from the first part, whose first sample is the block's. paused() then makes
        // the component's control writes apply to the second part only.
        if (from == 0) {
            recordHeads(driver);
            hooks.paused();
        }
    }
}

void BlockRunner::holdFade(float gain, int32 numSamples, AudioBusBuffers& out) {
    for (int32 c = 0; c < out.numChannels && c < 2; ++c) {
        Sample32* x = channelOf(out, c);
        // A right channel that shares the left's buffer is skipped; otherwise its samples would be
        // scaled twice, and a gain of 0.5 would become 0.25.
        if (x == nullptr || (c == 1 && x == channelOf(out, 0))) continue;
        for (int32 k = 0; k < numSamples; ++k) x[k] *= gain;
    }
}

// True while bypassed, and also after leaving the bypass until the crossfade has settled on the
// engine's output.
bool BlockRunner::needsBypass(bool bypassed) const { return !bypassFade.settledOn(!bypassed) || bypassed; }

void BlockRunner::hear(const ProcessData& data, bool bypassed) {
    // Reset first, so a block that returns early never lets bypass mix a stale delayed input.
    delayedReady = false;
    blockBypassed = bypassed;
    // The target is B, the engine's output, when not bypassed; it is given in every block, even an
    // empty one.
    bypassFade.begin(!bypassed);
    if (data.numSamples <= 0) return;
    const auto n = static_cast<std::size_t>(data.numSamples);
    const qel::scalar* left = nullptr;
    const qel::scalar* right = nullptr;
    inputChannels(data, left, right);
    // Outside the bypass and its crossfade, the input only goes into the delay so that a later
    // switch finds the right history; the delay's output is not needed then.
    if (!needsBypass(bypassed) || n > delayedLeft.size()) {
        // Without room for the delayed input, a bypassed block is delayed whole, in place, by bypass.
        if (!bypassed) bypassDelay.remember(left, right, n);
        return;
    }
    float* delayed[2] = {delayedLeft.data(), delayedRight.data()};
    // Pushes this block in and reads the input from latency samples ago into delayedLeft and
    // delayedRight, before the engine runs.
    bypassDelay.process(left, right, delayed, 2, n);
    delayedReady = true;
}

void BlockRunner::bypass(ProcessData& data) {
    // Uses the state hear stored rather than a newer one, so the delay and the mix agree within a
    // block.
    const bool bypassed = blockBypassed;
    AudioBusBuffers& out = data.outputs[0];
    if (data.numSamples <= 0 || out.channelBuffers32 == nullptr || out.numChannels <= 0) return;
    const auto n = static_cast<std::size_t>(data.numSamples);
    if (!delayedReady) {
        // No room for the delayed input (no set-up, or a block longer than it
        // allows): the engine did not run on it, and only the delayed input,
        // whole, can be heard.
        if (bypassed) {
            const qel::scalar* left = nullptr;
            const qel::scalar* right = nullptr;
            inputChannels(data, left, right);
            // The delay runs from the input straight into the output, which may be the same
            // buffer. The crossfade is settled at once because there is no delayed copy to mix
            // with.
            bypassDelay.process(left, right, out.channelBuffers32, out.numChannels, n);
            bypassFade.jump();
        }
        return;
    }
    delayedReady = false;
    Sample32* left = channelOf(out, 0);
    Sample32* right = channelOf(out, 1);
    // Two aliased output pointers would otherwise be mixed twice.
    if (right == left) right = nullptr;
    const qel::scalar* delayed[2] = {delayedLeft.data(), delayedRight.data()};
    const qel::scalar* processed[2] = {left, right};
    float* outputs[2] = {left, right};
    // At most two channels are mixed, because the delayed input holds only left and right.
    bypassFade.mix(!bypassed, delayed, processed, outputs, std::min(out.numChannels, 2), n);
    // Channels beyond stereo have no delayed counterpart, so a bypassed block silences them.
    if (bypassed)
        for (int32 c = 2; c < out.numChannels; ++c)
            if (Sample32* extra = channelOf(out, c)) std::fill(extra, extra + n, 0.0f);
}

void BlockRunner::joinRight(const qel::scalar* left, const qel::scalar* right, Sample32* out, bool mono,
                            std::size_t n) {
    const qel::scalar* a[1] = {left};
    const qel::scalar* b[1] = {right};
    float* y[1] = {out};
    // A one-channel use of the crossfade: A is the left system output, B the right one, and the
    // target is B unless mono.
    monoFade.mix(!mono, a, b, y, 1, n);
    // Published after each block so that rightOutputHidden, read on another thread, shows whether
    // the move into mono has finished.
    rightHidden.store(monoFade.settledOn(false));
}

void BlockRunner::fillInputs(const ProcessData& data, InputList& inputs) {
    const qel::scalar* left = nullptr;
    const qel::scalar* right = nullptr;
    inputChannels(data, left, right);
    const std::size_t n = static_cast<std::size_t>(std::max(data.numSamples, 0));
    if (left != nullptr) {
        const qel::scalar* cleanLeft = finiteInput(left, cleanedLeft, n);
        // A right channel that aliases the left reuses the cleaned left, so one scan serves both
        // channels and the alias survives.
        right = right == left ? cleanLeft : finiteInput(right, cleanedRight, n);
        left = cleanLeft;
    }
    // Right is null only when left is, since inputChannels falls back to left; either way, a
    // missing channel reads the shared silent buffer.
    if (left == nullptr || right == nullptr) {
        // silence is only as long as the last prepare or resizeBlocks allowed, so a longer block
        // has no silent input and is refused by throwing.
        if (silence.size() < n) throw qel::QELException("QelVst3Processor: no silent input for this block length");
        if (left == nullptr) left = silence.data();
        if (right == nullptr) right = silence.data();
    }
    // inputs must already hold two entries; this only overwrites them.
    inputs[0] = left;
    inputs[1] = right;
}

void BlockRunner::smooth(int32 numSamples, Sample32** channels, int32 count) const {
    for (int32 c = 0; c < count; ++c) {
        // An aliased right channel ends the loop, so the shared buffer is faded once and any
        // channels after it are left as they are.
        if (c == 1 && channels[1] == channels[0]) break;
        Sample32* x = channels[c];
        if (x == nullptr) continue;
        // The gain comes from fadePosition + k, so an engine sample gets the same gain however the
        // host splits blocks; fadePosition itself advances in run.
        for (int32 k = 0; k < numSamples; ++k) x[k] *= fadeGain(fadePosition + k, fadeSamples);
    }
}

float BlockRunner::getOutputHead(std::size_t index) const {
    return index < outputHeads.size() ? outputHeads[index] : 0.0f;
}

void BlockRunner::clearOutputs(ProcessData& data) {
    // The guards make it usable on whatever the host sends, including a block with no outputs or
    // no samples.
    if (data.numOutputs <= 0 || data.outputs == nullptr || data.numSamples <= 0) return;
    const AudioBusBuffers& out = data.outputs[0];
    for (int32 c = 0; c < out.numChannels; ++c)
        if (Sample32* channel = channelOf(out, c))
            std::memset(channel, 0, static_cast<std::size_t>(data.numSamples) * sizeof(Sample32));
}

Sample32* BlockRunner::channelOf(const AudioBusBuffers& bus, int32 channel) {
    if (channel < 0 || channel >= bus.numChannels || bus.channelBuffers32 == nullptr) return nullptr;
    return bus.channelBuffers32[channel];
}

void BlockRunner::inputChannels(const ProcessData& data, const qel::scalar*& left, const qel::scalar*& right) {
    const AudioBusBuffers& in = data.inputs[0];
    left = channelOf(in, 0);
    // A one-channel bus feeds both engine inputs from its only channel, and a missing right
    // channel falls back to left.
    right = in.numChannels == 1 ? left : channelOf(in, 1);
    if (right == nullptr) right = left;
}

namespace {

// Whether any of the n samples has all exponent bits set (an infinity or not
// a number): one pass over the exponent bits, so that a clean block costs only that.
bool anyNonFinitePlain(const qel::scalar* channel, std::size_t n) {
    // Flags are combined with OR and no early exit, so the loop has no branch that depends on the
    // data.
    uint32_t special = 0;
    for (std::size_t k = 0; k < n; ++k) {
        uint32_t bits;
        // memcpy reads the float's bits without breaking aliasing rules.
        std::memcpy(&bits, channel + k, sizeof bits);
        special |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    return special != 0;
}

#if defined(__x86_64__)
// Sixteen samples per comparison, the last few under a mask.
__attribute__((target("avx512f"))) bool anyNonFiniteWidest(const qel::scalar* channel, std::size_t n) {
    const __m512i exponent = _mm512_set1_epi32(0x7f800000);
    __mmask16 special = 0;
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16)
        special |= _mm512_cmpeq_epi32_mask(_mm512_and_si512(_mm512_loadu_si512(channel + k), exponent), exponent);
    if (k < n) {
        // Example: n = 37 runs full passes at 0 and 16, leaving k = 32 and a mask of 0x1F, five
        // lanes; the masked load reads nothing past the last sample.
        const auto rest = static_cast<__mmask16>((1u << (n - k)) - 1u);
        special |= _mm512_mask_cmpeq_epi32_mask(
            rest, _mm512_and_si512(_mm512_maskz_loadu_epi32(rest, channel + k), exponent), exponent);
    }
    return special != 0;
}
#endif

bool anyNonFinite(const qel::scalar* channel, std::size_t n) {
#if defined(__x86_64__)
    // The path is chosen at run time from the reported instruction level, so the AVX-512 code runs
    // only where that level is reported.
    if (qel::InstructionSet::level() >= qel::InstructionSet::Avx512) return anyNonFiniteWidest(channel, n);
#endif
    return anyNonFinitePlain(channel, n);
}

} // namespace

const qel::scalar* BlockRunner::finiteInput(const qel::scalar* channel, std::vector<qel::scalar>& cleaned,
                                            std::size_t n) {
    // A clean channel is handed on without a copy; a block longer than the cleaned buffer is also
    // handed on as it is.
    if (!anyNonFinite(channel, n) || cleaned.size() < n) return channel;
    // Example: 1, inf, NaN, 2 becomes 1, 0, 0, 2.
    for (std::size_t k = 0; k < n; ++k) cleaned[k] = std::isfinite(channel[k]) ? channel[k] : 0.0f;
    return cleaned.data();
}
