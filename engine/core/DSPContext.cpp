/*
 * Holds the graph's filters twice, in a registration-ordered vector and in a name-keyed map,
 * deletes them when destroyed, and passes sampling-rate and block-size calls to each filter in
 * registration order. addElement accepts only Filter elements and inserts into the map first, so a
 * duplicate name is refused before the vector changes. If the vector append then throws, the map
 * entry is removed again, keeping both containers in step.
 */
#include "engine/core/DSPContext.h"

#include "engine/core/Filter.h"
#include "engine/core/InvalidArgumentException.h"

namespace qel {

DSPContext::DSPContext() {
    samplingRate = 0.0f;
    // At most one entry per bucket on average before the map rehashes.
    elementsByName.max_load_factor(1.0f);
}

DSPContext::~DSPContext() {
    // Each filter appears in the vector exactly once because duplicate names are refused, so each
    // is deleted once.
    for (Filter* filter : elements) delete filter;
}

void DSPContext::setSamplingRate(float rate) {
    // The base class stores the rate before any filter is told of it.
    Context::setSamplingRate(rate);
    for (Filter* filter : elements) filter->samplingRateChanged(rate);
}

Element* DSPContext::getElement(const std::string& elementName) {
    auto found = elementsByName.find(elementName);
    if (found == elementsByName.end())
        throw InvalidArgumentException("DSOContext: Cannot find element with name " + elementName);
    return found->second;
}

void DSPContext::addElement(Element* element) {
    auto* filter = dynamic_cast<Filter*>(element);
    if (filter == nullptr)
        throw InvalidArgumentException("DSPContext: Element is not a filter: " +
                                       (element ? element->getName() : std::string()));
    const std::string& elementName = filter->getName();
    // emplace reports false when the name is already present; the map is then unchanged and the
    // element stays with the caller.
    if (!elementsByName.emplace(elementName, filter).second)
        throw QELException("DSPContext: Duplicate element name: " + elementName);
    try {
        elements.push_back(filter);
    } catch (...) {
        // Undoes the map insertion so that no name points at a filter the context does not own.
        elementsByName.erase(elementName);
        throw;
    }
}

void DSPContext::setMaxBlockSize(int64_t n) {
    for (Filter* filter : elements) filter->setMaxBlockSize(n);
}

void DSPContext::checkMaxBlockSize(int64_t n) const {
    for (const Filter* filter : elements) filter->checkMaxBlockSize(n);
}

void DSPContext::fitMaxBlockSize(int64_t n) {
    for (Filter* filter : elements) filter->fitMaxBlockSize(n);
}

const std::vector<Filter*>& DSPContext::getElements() const { return elements; }

} // namespace qel
