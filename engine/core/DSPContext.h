#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Context.h"

namespace qel {

class Filter;

// The context of a DSP graph: registers the graph's filters by name in
// registration order, owns them, and passes rate and block-size changes on.
// An element's registration index is how the graph's tables refer to it.
class DSPContext : public Context {
public:
    DSPContext();
    ~DSPContext() override;
    DSPContext(const DSPContext&) = delete;
    DSPContext& operator=(const DSPContext&) = delete;

    // Stores the rate and tells every filter, in registration order.
    void setSamplingRate(float samplingRate) override;
    Element* getElement(const std::string& name) override;
    // Takes ownership on success only; a duplicate name throws and leaves the
    // element with the caller.
    void addElement(Element* element) override;

    void setMaxBlockSize(int64_t n);
    // Filter::checkMaxBlockSize on every filter: the first refusal passes on.
    void checkMaxBlockSize(int64_t n) const;
    // Filter::fitMaxBlockSize on every filter, in registration order.
    void fitMaxBlockSize(int64_t n);
    const std::vector<Filter*>& getElements() const;

private:
    std::unordered_map<std::string, Filter*> elementsByName;
    std::vector<Filter*> elements;
};

} // namespace qel
