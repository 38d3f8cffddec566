#pragma once

#include <boost/dynamic_bitset.hpp>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

class Context;

namespace graph_type {
constexpr int32_t DSP = 0;
constexpr int32_t CIRCUIT = 1;
} // namespace graph_type

// A named unit of processing that the driver orders and runs: inputs,
// outputs, a rate multiplier, the rate factors the driver derives from it,
// and banks of Off and Bypass switches that controls throw while running.
//
// Threading: building and init on the main thread; process and
// propertyChanged on the audio thread (or the main thread while the driver
// is not processing).
class Graph {
public:
    Graph();
    virtual ~Graph();

    virtual const std::string& getName() const;
    virtual void setName(const std::string& name);
    virtual int32_t getType() const;
    virtual void setType(int32_t type);
    virtual std::shared_ptr<Context> getContext() = 0;
    virtual int32_t getNumberOfOutputs() const;
    virtual int32_t getNumberOfInputs() const;
    virtual void setNumberOfInputs(int32_t n);
    virtual void setMaxBlockSize(int64_t n) = 0;
    // Refuses, as setMaxBlockSize(n) and fitMaxBlockSize(n) would, a size
    // the graph or one of its elements cannot take, sizing nothing: the
    // driver asks every graph before it sizes any. Its work does not grow
    // with n. The default takes every size.
    virtual void checkMaxBlockSize(int64_t n) const;
    // Sizes the graph and its elements afresh for blocks of at most n
    // samples, as if n were the first block size, giving back what they held
    // for larger ones (Filter::fitMaxBlockSize: signal history may go with
    // it). Default: setMaxBlockSize.
    virtual void fitMaxBlockSize(int64_t n);
    virtual void setSamplingRate(float samplingRate) = 0;
    virtual scalar* getResult(int32_t index) const;
    virtual scalar* getResult(const std::string& outputName) const;
    virtual const std::vector<scalar*>& getResults() const;
    // How many samples the buffer behind output `index` holds once block
    // sizes are set; what a consumer reads per block must not exceed it. The
    // base knows no buffers and answers without a limit.
    virtual uint64_t getOutputCapacity(int32_t index) const;
    virtual void process(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                         uint64_t framesPerBuffer) = 0;
    virtual void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) = 0;
    virtual void init() = 0;
    // Clears the signal history of everything in the graph, so that it runs
    // on as if it had just been built. Only while no block runs; allocates
    // nothing. The default does nothing.
    virtual void restart();
    virtual void setOff(bool on, int32_t index);
    virtual void setSuspend(bool on);
    virtual void setBypass(bool on, int32_t index);
    virtual void setInputMultiplier(double factor);
    virtual double getInputMultiplier() const;
    virtual void setOutputMultiplier(double factor);
    // The rate downstream graphs see: the input rate while off or bypassed.
    virtual double getOutputMultiplier() const;
    virtual void setMultiplier(double factor);
    virtual double getMultiplier() const;
    virtual void propertiesChanged(const PropertyMap& properties);
    virtual void propertyChanged(const std::string& name, float value);

    // Switch indices go from 0 to this bound; an index beyond it, or below 0,
    // is refused.
    static constexpr int32_t maxSwitchIndex = 1023;
    // Sizes the bank that the property name (as a control names it, e.g.
    // "Off_3") switches, so that switching it later allocates nothing. The
    // driver calls it when it binds the controls. An index beyond the bound
    // is refused: "Graph: Switch index <i> of <name> is out of range 0 to
    // 1023. Graph name=<graph>". Names that are not switches are left alone.
    void prepareSwitch(const std::string& name);
    // Asked when a control is bound to the graph's own property name, while
    // the description is built: throws what propertyChanged would throw for
    // that name whatever the value ("Graph: Unknown property <name>" for a
    // name that is no switch).
    virtual void checkControlledProperty(const std::string& name) const;

    // Liveness, told by the driver between blocks whenever a switch moved:
    // heardOutputs has one entry per output, non-zero where something that
    // reaches a system output reads it. The graph fills neededInputs (one
    // entry per input) with the inputs it reads to make those outputs, and
    // answers whether it has any work to do; the driver skips a graph that
    // has none. This base knows nothing of the graph's insides: it needs
    // every input and always runs.
    virtual bool setHeardOutputs(const std::vector<char>& heardOutputs, std::vector<char>& neededInputs);

    bool isOff() const { return anyOff; }
    bool isBypassed() const { return anyBypass; }
    uint64_t getMaxBlockSize() const { return maxBlockSize; }

protected:
    // The maximum block size until setMaxBlockSize gives one.
    static constexpr uint64_t noBlockSize = std::numeric_limits<uint64_t>::max();

    // A block of framesPerBuffer samples before any block size was set:
    // "<kind>: maxBlockSize is not set. <kind> name: <name>". An empty block passes.
    void checkBlockSizeSet(uint64_t framesPerBuffer, const std::string& kind) const;
    // A block beyond the block size set last: "maxBlockSize is less than input
    // size. <kind> name: <name> maxBlockSize: <size> input size:<n>".
    void checkBlockSize(uint64_t framesPerBuffer, const std::string& kind) const;

    std::string name;
    int32_t type = graph_type::DSP;
    int32_t numberOfInputs = 0;
    int32_t numberOfOutputs = 0;
    uint64_t maxBlockSize = noBlockSize;
    double multiplier = 1.0;
    double inputMultiplier = 1.0;
    double outputMultiplier = 1.0;
    std::vector<scalar*> results;
    bool anyOff = false;
    bool anyBypass = false;
    boost::dynamic_bitset<> bypass;
    boost::dynamic_bitset<> off;

private:
    struct SwitchName {
        std::string_view kind; // "Off", "Bypass", "Suspend" or anything else; empty: no piece
        int32_t index = 0;
    };
    // Cuts a property name at "_" in place (empty pieces dropped): the first
    // piece, and the switch index the second piece gives when there are exactly two.
    static SwitchName parseSwitchName(const std::string& name);
    void setSwitch(boost::dynamic_bitset<>& bank, bool& any, bool on, int32_t index);
};

} // namespace qel
