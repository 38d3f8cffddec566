#pragma once

#include "plugin/controller/QelVst3Controller.h"

// The product's edit controller: the framework controller over the UI
// description embedded in the module (the same text the processor numbers its
// parameters from), which gives the host twenty parameters: the nineteen UI
// controls and "Bypass".
//
// Construct with `new Controller()` (reference count 1; release() deletes).
// Threading: as QelVst3Controller.
class Controller : public QelVst3Controller {
public:
    Controller();

    std::shared_ptr<Bytes> getUIDescription() override;
    // For exactly "editor" the product Editor (channel linking, version
    // tooltip, preset strip); null otherwise.
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

protected:
    ~Controller() override;
};
