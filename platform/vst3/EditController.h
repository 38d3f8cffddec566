#pragma once

// Base class of an edit controller: IEditController + IEditController2 +
// IConnectionPoint with a parameter container, the host's component handler
// and the knob mode. Derive the controller from it (or from
// EditControllerEx1 for units / IUnitInfo):
//
//     tresult MyController::initialize(FUnknown* context) {
//         tresult r = EditController::initialize(context);   // keeps the host context
//         if (r != kResultOk) return r;
//         parameters.addParameter(u"Gain", nullptr, 0, 0.5, ParameterInfo::kCanAutomate, 0);
//         parameters.addParameter(u"Bypass", nullptr, 1, 0.0,
//                                 ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, 1);
//         return kResultOk;
//     }
//
// A user edit goes to the host as beginEdit(id), performEdit(id, value) ...,
// endEdit(id); the host then sends the value to the processor.
//
// Objects are reference counted (ImplementsInterfaces); editor views hold a
// reference to their controller. queryInterface answers FUnknown,
// IPluginBase, IEditController, IEditController2 and IConnectionPoint.
//
// Threading: every call comes on the host's main thread. None of the
// host-facing methods throws.

#include "platform/vst3/ComponentBase.h"
#include "platform/vst3/IComponentHandler.h"
#include "platform/vst3/IComponentHandler2.h"
#include "platform/vst3/IEditController.h"
#include "platform/vst3/IEditController2.h"
#include "platform/vst3/ParameterContainer.h"

namespace Steinberg {
namespace Vst {

class EditorView;

class EditController : public ComponentBase<IEditController, IEditController2> {
public:
    EditController();

    // --- IPluginBase -------------------------------------------------------------

    // ComponentBase: keeps the host context (kResultFalse if one is kept).
    using ComponentBase::initialize;
    // Removes every parameter, releases the component handler, then
    // ComponentBase::terminate (context, peer). kResultOk.
    tresult terminate() override;

    // --- IEditController -----------------------------------------------------------

    // kNotImplemented: subclasses that follow the processor's state override it.
    tresult setComponentState(IBStream* state) override;
    // kNotImplemented: no controller state of its own.
    tresult setState(IBStream* state) override;
    tresult getState(IBStream* state) override;
    int32 getParameterCount() override;
    // kInvalidArgument for an index out of range.
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    // The parameter's toString; kResultFalse for an unknown id or a null buffer.
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
    // The parameter's fromString; kResultFalse for an unknown id or text it cannot read.
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    // The parameter's toPlain / toNormalized; the value itself for an unknown id.
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    // 0 for an unknown id.
    ParamValue getParamNormalized(ParamID id) override;
    // Stores the value (clamped to 0..1): kResultOk; kResultFalse for an
    // unknown id; kInvalidArgument for a value that is not a number.
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    // Keeps the handler with a reference (releasing the previous one); null
    // clears it. kResultTrue.
    tresult setComponentHandler(IComponentHandler* handler) override;
    // No view: null. Subclasses return a new view (e.g. an EditorView subclass).
    IPlugView* createView(FIDString name) override;

    // --- IEditController2 ----------------------------------------------------------

    // Stores the mode (kCircularMode, kRelativCircularMode, kLinearMode):
    // kResultTrue; kInvalidArgument for other values. Hosts may call it, and a
    // controller may call it itself to choose the mode its editor uses.
    tresult setKnobMode(KnobMode mode) override;
    // kResultFalse (no help, no about box).
    tresult openHelp(TBool onlyCheck) override;
    tresult openAboutBox(TBool onlyCheck) override;

    // --- Calls to the host's component handler --------------------------------------
    // Each returns the handler's answer, or kResultFalse without a handler.

    tresult beginEdit(ParamID id);
    tresult performEdit(ParamID id, ParamValue valueNormalized);
    tresult endEdit(ParamID id);
    // RestartFlags, e.g. kLatencyChanged.
    tresult restartComponent(int32 flags);
    // Through IComponentHandler2 when the host's handler has it.
    tresult setDirty(TBool state);
    tresult startGroupEdit();
    tresult finishGroupEdit();

    // The handler set by the host (no reference added), or null.
    IComponentHandler* getComponentHandler() const { return componentHandler; }
    KnobMode getKnobMode() const { return knobMode; }
    // The parameter with this id, or null.
    Parameter* getParameterObject(ParamID id) const { return parameters.getParameter(id); }

    // --- Editor views ------------------------------------------------------------------
    // EditorView calls these when the host attaches the view to a window and
    // when it removes it; a view destroyed while still attached calls
    // editorRemoved from its destructor. By then the view may be partly
    // destroyed: implementations compare the pointer only and never call the
    // view. Defaults do nothing.

    virtual void editorAttached(EditorView* view);
    virtual void editorRemoved(EditorView* view);

protected:
    ~EditController() override;

    ParameterContainer parameters;

private:
    IComponentHandler2* getComponentHandler2();
    void releaseComponentHandler();

    IComponentHandler* componentHandler = nullptr;
    IComponentHandler2* componentHandler2 = nullptr;
    bool componentHandler2Queried = false;
    KnobMode knobMode = kCircularMode;
};

} // namespace Vst
} // namespace Steinberg
