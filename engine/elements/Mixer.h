#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"
#include "engine/elements/MixerMeta.h"

namespace qel {

// Sums its inputs, each weighted by its fader: "Faders" lists one weight per
// input ("in_0", "in_1", ...), at least two, each in 0..1 at initialisation.
// A control addresses fader k through the scalar property named "k".
//
// Threading: init and setMaxBlockSize on the main thread; process and
// iterate on the audio thread; propertyChanged between blocks.
class Mixer : public SingleOutputFilter {
public:
    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    Mixer();
    ~Mixer() override;

    // The fader whose index the name gives (atoi rules); the value is stored
    // as given, except that NaN and infinities are refused.
    void propertyChanged(const std::string& name, scalar value) override;

    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // out[i] = 0, then out[i] = in_j[i] * fader[j] + out[i] for each input in
    // order. Only the first (number of faders) entries are read; a null entry
    // (unconnected port) adds nothing.
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;

    std::shared_ptr<ElementMeta> getMeta() const override;

    const std::shared_ptr<std::vector<scalar>>& getFaders() const { return faders; }

private:
    std::shared_ptr<MixerMeta> meta;
    std::shared_ptr<std::vector<scalar>> faders;
};

} // namespace qel
