// Driver::init(stream) reads the system description here, beside the reader,
// so that the running engine (engine/core) needs no reader; what it read is
// ordered, rated and bound by Driver::assemble. Here too the kernels' pairing
// of twin chains plugs into the core's ChainPairing hook: the core links no
// kernel.

#include "engine/core/Driver.h"

#include <istream>

#include "engine/description/NewParser.h"
#include "engine/kernels/TwinChains.h"

namespace qel {

void Driver::init(std::istream& stream) {
    initialized = false;
    if (!chainPairing) chainPairing = std::make_unique<TwinChains>();
    NewParser parser;
    if (componentFactory) parser.setComponentFactory(componentFactory);
    if (elementFactory) parser.setDSPElementFactory(elementFactory);
    parser.parse(stream);

    graphs = parser.getGraphs();
    inputGraphs = parser.getInputGraphs();
    inputNodes = parser.getInputNodes();
    outputGraphs = parser.getOutputGraphs();
    outputNodes = parser.getOutputNodes();
    controls = parser.getControls();
    assemble();
}

} // namespace qel
