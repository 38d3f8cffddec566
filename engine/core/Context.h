#pragma once

#include <string>

namespace qel {

class Element;
class Graph;
class UpdateRequests;

// What a graph and its elements share: the sampling rate, the owning driver
// and the graph. The references to driver and graph do not own. Graphs and
// elements reach the driver only for its update requests.
class Context {
public:
    virtual ~Context();

    virtual float getSamplingRate() const;
    virtual void setSamplingRate(float samplingRate);
    virtual Element* getElement(const std::string& name) = 0;
    // Registers the element and owns it from then on.
    virtual void addElement(Element* element) = 0;
    virtual UpdateRequests* getDriver() const;
    virtual void setDriver(UpdateRequests* driver);
    // Passed on to the driver (see UpdateRequests); false without one.
    bool requestRateUpdate() const;
    bool requestLivenessUpdate() const;
    virtual Graph* getGraph() const;
    virtual void setGraph(Graph* graph);

protected:
    float samplingRate = -1.0f;
    UpdateRequests* driver = nullptr;
    Graph* graph = nullptr;
};

} // namespace qel
