#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Filter.h"
#include "engine/core/WholeBlockFilter.h"
#include "engine/elements/Convolver.h"

namespace qel {

namespace waveconvolver {
// Where the names of "ImpulseResponses" are found.
enum class Location : int32_t { Memory = 0, File = 1, Dll = 2 };
} // namespace waveconvolver

// A convolver whose impulse responses are named WAV recordings: files, WAV
// resources of the module's bundle, or responses added in memory. Whenever
// the sampling rate changes or another name is selected it loads the
// selected response, takes its first channel, resamples it to the current
// rate when the rates differ, cuts trailing near-silence (|x| <= 1e-15),
// limits it to "MaxIRSize" samples, optionally removes its mean ("Scale"),
// applies "Gain" and installs it in its inner Convolver, which does all the
// filtering.
//
// Resampling keeps the response in place and its sum (its gain at 0 Hz): an
// impulse at sample i of rate S lands at i * D / S at rate D, with
// trunc(L * D / S + 0.5) samples in all, of which only the first MaxIRSize
// are kept (the rest is only looked at: does anything beyond them stop the
// tail cut).
//
// Properties: "ImpulseResponses" (names split on "|"), "Location" ("Memory",
// "File" or "Dll"), "MaxIRSize" (the inner convolver's), and optionally
// "Selected" (0), "Scale" (true only for "true") and "Gain" (1.0).
//
// A failed load (unreadable WAV, unknown name, empty response...) ends with
// its exception and leaves the response installed before in force.
//
// Threading: init, setMaxBlockSize, samplingRateChanged and addImpulseResponse
// on the main thread; process on the audio thread (allocation-free, as the
// inner convolver). A "Selected" change loads, with file reading, resampling
// and transform planning, on whichever thread makes it: on the audio thread
// between blocks when a control makes it.
class WaveConvolver : public WholeBlockFilter<Filter> {
public:
    using Filter::process;
    using Filter::propertyChanged;

    WaveConvolver();
    ~WaveConvolver() override;

    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    // Not supported: the element needs its properties.
    void init(const std::string& name, const std::shared_ptr<DSPContext>& context) override;

    // "Selected": rounded half away from zero, checked against the names,
    // then loaded. Other names are ignored.
    void propertyChanged(const std::string& name, scalar value) override;
    // Accepted and ignored.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;

    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;

    // A new rate is stored and the selected response loaded for it.
    void samplingRateChanged(float samplingRate) override;
    void setMaxBlockSize(int64_t n) override;
    void checkMaxBlockSize(int64_t n) const override;
    void fitMaxBlockSize(int64_t n) override;
    scalar* getOutput(int32_t index) override;
    const std::vector<scalar*>& getOutputs() const override;
    std::shared_ptr<ElementMeta> getMeta() const override;
    void reset() override;

    // Stores a Memory response (shared, not copied) under name, replacing one
    // of the same name. The rate must be positive and finite.
    void addImpulseResponse(const std::string& name, float sampleRate,
                            const std::shared_ptr<std::vector<scalar>>& samples);

    const Convolver& getConvolver() const { return *convolver; }
    int32_t getSelection() const { return selection; }
    waveconvolver::Location getLocation() const { return location; }

private:
    // A response as loaded, before its tail is cut: either whole, or its
    // first MaxIRSize samples and whether a sample after them is louder than
    // near-silence (then the tail cut, which goes back from the very end,
    // stops beyond them and cuts nothing of them).
    struct Loaded {
        std::vector<scalar> samples;
        bool loudBeyond = false;
    };

    void load();
    Loaded samplesFromWav(const std::string& responseName) const;
    Loaded samplesFromMemory(const std::string& responseName) const;
    // Resamples from rate `from` to the element's rate, keeping the first MaxIRSize samples.
    Loaded resample(const scalar* samples, uint64_t count, double from) const;

    std::unique_ptr<Convolver> convolver;
    bool scale = false;
    waveconvolver::Location location = waveconvolver::Location::Memory;
    int32_t selection = 0;
    float samplingRate = 0.0f;
    float gain = 1.0f;
    std::map<std::string, float> memoryRates;
    std::map<std::string, std::shared_ptr<std::vector<scalar>>> memorySamples;
    std::shared_ptr<std::vector<std::string>> names;
};

} // namespace qel
