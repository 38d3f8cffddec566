/*
 * Plain accessors for the shared rate, driver and graph. Both update requests answer false when no
 * driver is set; otherwise they return the driver's own answer.
 */
#include "engine/core/Context.h"

#include "engine/core/UpdateRequests.h"

namespace qel {

// Out of line, so Context has a single place that defines its destructor.
Context::~Context() = default;

float Context::getSamplingRate() const { return samplingRate; }
void Context::setSamplingRate(float rate) { samplingRate = rate; }
UpdateRequests* Context::getDriver() const { return driver; }
void Context::setDriver(UpdateRequests* owner) { driver = owner; }
bool Context::requestRateUpdate() const { return driver != nullptr && driver->requestRateUpdate(); }
bool Context::requestLivenessUpdate() const { return driver != nullptr && driver->requestLivenessUpdate(); }
Graph* Context::getGraph() const { return graph; }
void Context::setGraph(Graph* owner) { graph = owner; }

} // namespace qel
