#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

class Control;
class Graph;

// Owns the whole signal system: graphs, system outputs and controls.
//
// Threading: building and setSuspend on the main thread; process on the audio
// thread; requestRateUpdate from whichever thread changes a multiplier (the
// audio thread inside a block, or the main thread). The flags are sequentially
// consistent atomics.
class Driver {
public:
    Driver();
    virtual ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // One block of the whole system.
    virtual void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer);
    virtual const std::shared_ptr<std::vector<scalar*>>& getOutputs() const;
    // Unknown name: "<name> is not a valid graph name."
    virtual std::shared_ptr<Graph> getGraph(const std::string& name) const;
    virtual void setSuspend(bool on);
    virtual bool isSuspended() const;
    virtual bool isProcessing() const;
    virtual const std::shared_ptr<std::vector<std::shared_ptr<Control>>>& getControls() const;
    // Returns whether a request was already pending; honoured before the next block.
    virtual bool requestRateUpdate();

protected:
    std::unordered_map<std::string, std::shared_ptr<Graph>> graphsByName;
    std::shared_ptr<std::vector<std::shared_ptr<Control>>> controls;
    std::shared_ptr<std::vector<scalar*>> outputs;
    std::atomic<bool> suspended{false};
    std::atomic<bool> processing{false};
    std::atomic<bool> rateChanged{false};
};

} // namespace qel
