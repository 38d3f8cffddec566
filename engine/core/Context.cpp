#include "engine/core/Context.h"

namespace qel {

Context::~Context() = default;

float Context::getSamplingRate() const { return samplingRate; }
void Context::setSamplingRate(float rate) { samplingRate = rate; }
Driver* Context::getDriver() const { return driver; }
void Context::setDriver(Driver* owner) { driver = owner; }
Graph* Context::getGraph() const { return graph; }
void Context::setGraph(Graph* owner) { graph = owner; }

} // namespace qel
