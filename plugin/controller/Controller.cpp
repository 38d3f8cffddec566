#include "plugin/controller/Controller.h"

#include <cstring>

#include "plugin/controller/Editor.h"
#include "plugin/processor/ProductDescriptions.h"

Controller::Controller() = default;

Controller::~Controller() = default;

std::shared_ptr<Controller::Bytes> Controller::getUIDescription() {
    const std::string& text = ProductDescriptions::uiDescription();
    return std::make_shared<Bytes>(text.begin(), text.end());
}

Steinberg::IPlugView* Controller::createView(Steinberg::FIDString name) {
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    try {
        return new Editor(this);
    } catch (...) {
        return nullptr;
    }
}
