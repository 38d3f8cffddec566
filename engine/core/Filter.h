#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Element.h"
#include "engine/core/Types.h"

namespace qel {

class DSPContext;
class ElementMeta;
class PropertiesHandler;

// The signal element that DSP graphs run.
//
// Threading: init, samplingRateChanged, setMaxBlockSize and
// setPropertiesHandler run while no block is being processed (main thread, or
// the audio thread between blocks during a rate update). reset runs likewise,
// and also on the audio thread before a block's graphs run when the element
// comes back to life (see DSPGraph), so it must not allocate. process,
// iterate and endIteration run on the audio thread. propertyChanged runs on the audio
// thread between the graphs of a block, or on the main thread while the
// driver is not processing.
//
// Output buffers belong to the element and are reallocated only inside
// setMaxBlockSize or samplingRateChanged: the Sequential method keeps their
// addresses between those calls.
//
// Derived classes overriding one propertyChanged or process overload should
// bring the others into scope with `using Filter::propertyChanged;` etc.
// An element that can run faster together with its neighbours in a chain
// also derives from ChainKernel.
class Filter : public Element {
public:
    using Element::propertyChanged;

    // Stores name, context and a copy of the properties; element inits call it first.
    virtual void init(const std::string& name, const PropertyMap& properties,
                      const std::shared_ptr<DSPContext>& context) = 0;
    // For elements another element creates and configures itself; keeps the properties.
    virtual void init(const std::string& name, const std::shared_ptr<DSPContext>& context);

    // One input port, one output port, one block.
    virtual void process(const scalar* in, scalar* out, uint64_t framesPerBuffer);
    // One port, in the element's own buffer; see each element for its answer.
    virtual scalar* process(scalar* in, uint64_t framesPerBuffer);
    // One pointer per port, into the given output buffers.
    virtual void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                         uint64_t framesPerBuffer);
    // One pointer per input port, into the element's own buffers (getOutputs).
    virtual void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer);
    // One sample.
    virtual scalar process(scalar in);

    // Default forwards to the properties handler, if any.
    virtual void samplingRateChanged(float samplingRate);

    // Trial outputs for one sample, committing no state.
    virtual scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                            int32_t iteration);
    virtual const std::vector<scalar>& getLastIterationResults() const;
    // Commits the last trial and writes its outputs at sampleIndex.
    virtual void endIteration(int32_t sampleIndex);

    virtual void setMaxBlockSize(int64_t n) = 0;
    // Refuses, as setMaxBlockSize(n) would and with its message, a size the
    // element cannot take, sizing nothing: owners ask every element before
    // they size any, so that a refused size leaves every buffer as it was.
    // Its work does not grow with n. The default takes every size: an
    // element that refuses some overrides it.
    virtual void checkMaxBlockSize(int64_t n) const;
    // Sizes the element afresh for blocks of at most n samples, as if n were
    // its first block size: what it held for larger blocks is given back.
    // Its signal history may go with the buffers that held it, so the owner
    // calls it where a restart follows. Same thread rules as setMaxBlockSize.
    // The default forgets the size in force and sets n, which serves every
    // element that makes new buffers whenever its size grows.
    virtual void fitMaxBlockSize(int64_t n);
    virtual scalar* getOutput(int32_t index) = 0;
    virtual const std::vector<scalar*>& getOutputs() const = 0;
    virtual std::shared_ptr<ElementMeta> getMeta() const = 0;

    // Clears signal state. Composite elements call it on the elements they hold.
    virtual void reset();

    // The element's output is heard again after it stood still unheard while
    // it would otherwise have run (not switched off, its graph neither Off nor
    // bypassed): it starts clean, from silence, rather than from a state that
    // missed the signal in between. The graph calls it
    // between blocks on the audio thread (see DSPGraph), so it must neither
    // fail nor allocate. The default is reset; an element whose reset refuses
    // clears its state here in its own way.
    virtual void restart();

    // Whether the element's own "Off" switch holds it still: it then does no
    // work and keeps its state, so standing still unheard skips nothing. An
    // element with such a switch asks for a liveness update when it flips.
    virtual bool isSwitchedOff() const;

    // Whether the element reads input port `port` at all under its current
    // settings; the graph's liveness follows only the ports that are read.
    // Every port, unless an element says otherwise.
    virtual bool readsInput(int32_t port) const;

    // Stores the handler and hands it the stored properties at once when there are any.
    virtual void setPropertiesHandler(const std::shared_ptr<PropertiesHandler>& handler);

    // Without a handler: OperationNotSupportedException naming the filter.
    void propertyChanged(const std::string& name, scalar value) override;

    DSPContext* getContext() const { return context; }
    int64_t getMaxBlockSize() const { return maxBlockSize; }
    const std::shared_ptr<PropertiesHandler>& getPropertiesHandler() const { return propertiesHandler; }
    const PropertyMap& getProperties() const { return properties; }

protected:
    Filter();

    // Not owned: the context owns its filters.
    DSPContext* context = nullptr;
    int64_t maxBlockSize = 0;
    std::shared_ptr<PropertiesHandler> propertiesHandler;
    PropertyMap properties;
};

} // namespace qel
