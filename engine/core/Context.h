#pragma once

#include <string>

namespace qel {

class Driver;
class Element;
class Graph;

// What a graph and its elements share: the sampling rate, the owning driver
// and the graph. The references to driver and graph do not own.
class Context {
public:
    virtual ~Context();

    virtual float getSamplingRate() const;
    virtual void setSamplingRate(float samplingRate);
    virtual Element* getElement(const std::string& name) = 0;
    // Registers the element and owns it from then on.
    virtual void addElement(Element* element) = 0;
    virtual Driver* getDriver() const;
    virtual void setDriver(Driver* driver);
    virtual Graph* getGraph() const;
    virtual void setGraph(Graph* graph);

protected:
    float samplingRate = -1.0f;
    Driver* driver = nullptr;
    Graph* graph = nullptr;
};

} // namespace qel
