#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
} // namespace pugi

namespace qel {

class ComponentFactory;
class DSPElementFactory;

// What a reader of one graph needs from the reader of the whole description:
// the registries to create elements and components from, and the table of
// every graph's output names, so the graph readers need not know the system
// reader that owns them.
//
// Threading: as the system reader.
class GraphReaderContext {
public:
    using NameList = std::vector<std::string>;

    virtual ~GraphReaderContext() = default;

    virtual const std::shared_ptr<DSPElementFactory>& getDSPElementFactory() const = 0;
    virtual const std::shared_ptr<ComponentFactory>& getComponentFactory() const = 0;
    // One entry per graph read so far, in graph-index order: the graph's
    // output names. Each graph reader appends exactly one entry per graph.
    virtual std::vector<std::shared_ptr<NameList>>& getOutputNames() = 0;

    // The number of "./Inputs/Input" nodes under node.
    static int32_t countInputs(const pugi::xml_node& node);

protected:
    GraphReaderContext() = default;
    GraphReaderContext(const GraphReaderContext&) = default;
    GraphReaderContext& operator=(const GraphReaderContext&) = default;
};

} // namespace qel
