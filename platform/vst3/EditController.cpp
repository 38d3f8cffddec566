/*
 * Implements the edit controller's host-facing calls over the parameter container and the host's
 * component handler. Parameter queries look a parameter up by id or index, and turn a missing one
 * into an error code or a pass-through value. String conversions catch std::exception so that none
 * escapes a host call. The handler is kept with a reference, and its IComponentHandler2 interface
 * is queried on the first setDirty, startGroupEdit or finishGroupEdit call and cached until the
 * handler is released. Both terminate and the destructor release the handler; a second release
 * finds null pointers and does nothing.
 */
#include "platform/vst3/EditController.h"

#include <cmath>
#include <exception>

namespace Steinberg {
namespace Vst {

EditController::EditController() = default;

// Releases the handler in case terminate was never called; after terminate the pointers are
// already null and this does nothing.
EditController::~EditController() { releaseComponentHandler(); }

tresult EditController::terminate() {
    parameters.removeAll();
    releaseComponentHandler();
    return ComponentBase::terminate();
}

tresult EditController::setComponentState(IBStream*) { return kNotImplemented; }

tresult EditController::setState(IBStream*) { return kNotImplemented; }

tresult EditController::getState(IBStream*) { return kNotImplemented; }

int32 EditController::getParameterCount() { return parameters.getParameterCount(); }

tresult EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    const Parameter* parameter = parameters.getParameterByIndex(paramIndex);
    if (parameter == nullptr)
        return kInvalidArgument;
    info = parameter->getInfo();
    return kResultOk;
}

tresult EditController::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    const Parameter* parameter = parameters.getParameter(id);
    if (parameter == nullptr || string == nullptr)
        return kResultFalse;
    try {
        parameter->toString(valueNormalized, string);
    } catch (const std::exception&) {
        return kResultFalse;
    }
    return kResultOk;
}

tresult EditController::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    const Parameter* parameter = parameters.getParameter(id);
    if (parameter == nullptr || string == nullptr)
        return kResultFalse;
    try {
        return parameter->fromString(string, valueNormalized) ? kResultOk : kResultFalse;
    } catch (const std::exception&) {
        return kResultFalse;
    }
}

ParamValue EditController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const Parameter* parameter = parameters.getParameter(id);
    // An unknown id returns the input unchanged, for example id 99 with 0.25 gives 0.25.
    return parameter != nullptr ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue EditController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    const Parameter* parameter = parameters.getParameter(id);
    return parameter != nullptr ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue EditController::getParamNormalized(ParamID id) {
    const Parameter* parameter = parameters.getParameter(id);
    return parameter != nullptr ? parameter->getNormalized() : 0.0;
}

tresult EditController::setParamNormalized(ParamID id, ParamValue value) {
    Parameter* parameter = parameters.getParameter(id);
    if (parameter == nullptr)
        return kResultFalse;
    // NaN is refused before it reaches the parameter, while other values such as 1.5 are passed on
    // for setNormalized to handle.
    if (std::isnan(value))
        return kInvalidArgument;
    parameter->setNormalized(value);
    return kResultOk;
}

tresult EditController::setComponentHandler(IComponentHandler* handler) {
    // Passing the handler already held returns at once, which keeps the cached IComponentHandler2
    // lookup.
    if (handler == componentHandler)
        return kResultTrue;
    // The new handler gets its reference before the old one is released, so the count of a shared
    // object never drops to zero in between.
    if (handler != nullptr)
        handler->addRef();
    releaseComponentHandler();
    componentHandler = handler;
    return kResultTrue;
}

IPlugView* EditController::createView(FIDString) { return nullptr; }

tresult EditController::setKnobMode(KnobMode mode) {
    // Any other value is refused and the stored mode stays as it was.
    if (mode != kCircularMode && mode != kRelativCircularMode && mode != kLinearMode)
        return kInvalidArgument;
    knobMode = mode;
    return kResultTrue;
}

tresult EditController::openHelp(TBool) { return kResultFalse; }

tresult EditController::openAboutBox(TBool) { return kResultFalse; }

tresult EditController::beginEdit(ParamID id) {
    return componentHandler != nullptr ? componentHandler->beginEdit(id) : kResultFalse;
}

tresult EditController::performEdit(ParamID id, ParamValue valueNormalized) {
    return componentHandler != nullptr ? componentHandler->performEdit(id, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID id) {
    return componentHandler != nullptr ? componentHandler->endEdit(id) : kResultFalse;
}

tresult EditController::restartComponent(int32 flags) {
    return componentHandler != nullptr ? componentHandler->restartComponent(flags) : kResultFalse;
}

tresult EditController::setDirty(TBool state) {
    IComponentHandler2* handler2 = getComponentHandler2();
    return handler2 != nullptr ? handler2->setDirty(state) : kResultFalse;
}

tresult EditController::startGroupEdit() {
    IComponentHandler2* handler2 = getComponentHandler2();
    return handler2 != nullptr ? handler2->startGroupEdit() : kResultFalse;
}

tresult EditController::finishGroupEdit() {
    IComponentHandler2* handler2 = getComponentHandler2();
    return handler2 != nullptr ? handler2->finishGroupEdit() : kResultFalse;
}

void EditController::editorAttached(EditorView*) {}

void EditController::editorRemoved(EditorView*) {}

IComponentHandler2* EditController::getComponentHandler2() {
    // Queries once per handler, and a failed query is remembered too, so a host without
    // IComponentHandler2 is not asked again until a new handler is set.
    if (!componentHandler2Queried && componentHandler != nullptr) {
        componentHandler2Queried = true;
        void* obj = nullptr;
        // A successful queryInterface adds a reference, which releaseComponentHandler gives back.
        if (componentHandler->queryInterface(IComponentHandler2::iid, &obj) == kResultOk)
            componentHandler2 = static_cast<IComponentHandler2*>(obj);
    }
    return componentHandler2;
}

void EditController::releaseComponentHandler() {
    // The derived interface is released and the flag reset, so that the next handler set is
    // queried afresh.
    if (componentHandler2 != nullptr)
        componentHandler2->release();
    componentHandler2 = nullptr;
    componentHandler2Queried = false;
    if (componentHandler != nullptr)
        componentHandler->release();
    componentHandler = nullptr;
}

} // namespace Vst
} // namespace Steinberg
