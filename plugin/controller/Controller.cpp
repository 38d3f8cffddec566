#include "plugin/controller/Controller.h"

#include "plugin/processor/ProductDescriptions.h"

Controller::Controller() = default;

Controller::~Controller() = default;

std::shared_ptr<Controller::Bytes> Controller::getUIDescription() {
    const std::string& text = ProductDescriptions::uiDescription();
    return std::make_shared<Bytes>(text.begin(), text.end());
}
