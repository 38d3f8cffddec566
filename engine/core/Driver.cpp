#include "engine/core/Driver.h"

#include "engine/core/Control.h"
#include "engine/core/Graph.h"
#include "engine/core/InvalidArgumentException.h"

namespace qel {

Driver::Driver()
    : controls(std::make_shared<std::vector<std::shared_ptr<Control>>>()),
      outputs(std::make_shared<std::vector<scalar*>>()) {
    graphsByName.max_load_factor(1.0f);
}

Driver::~Driver() = default;

void Driver::process(const std::vector<const scalar*>&, uint64_t) {
    throw QELException("Cannot process. Driver is not initialized.");
}

const std::shared_ptr<std::vector<scalar*>>& Driver::getOutputs() const { return outputs; }

std::shared_ptr<Graph> Driver::getGraph(const std::string& graphName) const {
    auto found = graphsByName.find(graphName);
    if (found == graphsByName.end()) throw InvalidArgumentException(graphName + " is not a valid graph name.");
    return found->second;
}

void Driver::setSuspend(bool on) { suspended.store(on); }
bool Driver::isSuspended() const { return suspended.load(); }
bool Driver::isProcessing() const { return processing.load(); }

const std::shared_ptr<std::vector<std::shared_ptr<Control>>>& Driver::getControls() const { return controls; }

bool Driver::requestRateUpdate() { return rateChanged.exchange(true); }

} // namespace qel
