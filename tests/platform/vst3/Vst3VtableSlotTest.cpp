// Every interface method must sit in the vtable slot hosts call. Under the
// Itanium C++ ABI (GCC, Clang on Linux) a pointer to a virtual member function
// holds 1 + the byte offset of its vtable entry, which gives the slot of each
// declared method without calling it. The expected slots are the published
// tables: FUnknown 0-2, then the base interface's slots, then declaration order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

#include "platform/vst3/IAttributeList.h"
#include "platform/vst3/IAudioPresentationLatency.h"
#include "platform/vst3/IAudioProcessor.h"
#include "platform/vst3/IBStream.h"
#include "platform/vst3/IComponent.h"
#include "platform/vst3/IComponentHandler.h"
#include "platform/vst3/IComponentHandler2.h"
#include "platform/vst3/IConnectionPoint.h"
#include "platform/vst3/IEditController.h"
#include "platform/vst3/IEditController2.h"
#include "platform/vst3/IEditControllerHostEditing.h"
#include "platform/vst3/IEventList.h"
#include "platform/vst3/IHostApplication.h"
#include "platform/vst3/IMessage.h"
#include "platform/vst3/IParamValueQueue.h"
#include "platform/vst3/IParameterChanges.h"
#include "platform/vst3/IPlugFrame.h"
#include "platform/vst3/IPlugInterfaceSupport.h"
#include "platform/vst3/IPlugView.h"
#include "platform/vst3/IPlugViewContentScaleSupport.h"
#include "platform/vst3/IPluginFactory3.h"
#include "platform/vst3/IProcessContextRequirements.h"
#include "platform/vst3/IRunLoop.h"
#include "platform/vst3/ISizeableStream.h"
#include "platform/vst3/IStreamAttributes.h"
#include "platform/vst3/IUnitHandler.h"
#include "platform/vst3/IUnitInfo.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Under the Itanium ABI a member function pointer is two words, a code word and a this-adjustment.
// For a virtual function, the code word is 1 plus the vtable byte offset. On 64-bit, slot 3 is
// offset 24, stored as 25, and (25 - 1) / 8 gives 3.
template <class Fn>
std::ptrdiff_t slotOf(Fn fn) {
    struct Representation {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    };
    // Fails to compile if the member pointer is not the two-word form the struct mirrors.
    static_assert(sizeof(Fn) == sizeof(Representation));
    Representation rep;
    // The pointer is copied into the struct bytewise rather than cast, so its two words can be
    // read as integers.
    std::memcpy(&rep, &fn, sizeof(rep));
    // An even code word is a plain function address, not a vtable offset. A nonzero adjustment
    // means the method is reached through a base other than the first. The -1 that results never
    // equals an expected slot, so such a case fails.
    if ((rep.ptr & 1u) == 0 || rep.adj != 0)
        return -1; // not a virtual function of the primary vtable
    return static_cast<std::ptrdiff_t>((rep.ptr - 1) / sizeof(void*));
}

// A method name with its measured and expected slots, so that each mismatch can be reported by
// name.
struct SlotCase {
    const char* method;
    std::ptrdiff_t slot;
    std::ptrdiff_t expected;
};

// The macro stringizes the interface and method for the failure message. An inherited method named
// through a derived interface, such as IComponent::initialize, measures the slot it occupies
// there.
#define QVX_SLOT(Interface, method, expected) {#Interface "::" #method, slotOf(&Interface::method), expected}

TEST(Vst3VtableSlots, MethodsSitInThePublishedSlots) {
    // IComponent's initialize and terminate at 3 and 4, and IEditController starting at 5, show
    // that both continue IPluginBase's slots. IPluginFactory2 and IPluginFactory3 continue at 7
    // and 8 after IPluginFactory's last slot, 6.
    const SlotCase cases[] = {
        QVX_SLOT(FUnknown, queryInterface, 0),
        QVX_SLOT(FUnknown, addRef, 1),
        QVX_SLOT(FUnknown, release, 2),

        QVX_SLOT(IPluginBase, initialize, 3),
        QVX_SLOT(IPluginBase, terminate, 4),

        QVX_SLOT(IPluginFactory, getFactoryInfo, 3),
        QVX_SLOT(IPluginFactory, countClasses, 4),
        QVX_SLOT(IPluginFactory, getClassInfo, 5),
        QVX_SLOT(IPluginFactory, createInstance, 6),
        QVX_SLOT(IPluginFactory2, getClassInfo2, 7),
        QVX_SLOT(IPluginFactory3, getClassInfoUnicode, 8),
        QVX_SLOT(IPluginFactory3, setHostContext, 9),

        QVX_SLOT(IComponent, initialize, 3),
        QVX_SLOT(IComponent, terminate, 4),
        QVX_SLOT(IComponent, getControllerClassId, 5),
        QVX_SLOT(IComponent, setIoMode, 6),
        QVX_SLOT(IComponent, getBusCount, 7),
        QVX_SLOT(IComponent, getBusInfo, 8),
        QVX_SLOT(IComponent, getRoutingInfo, 9),
        QVX_SLOT(IComponent, activateBus, 10),
        QVX_SLOT(IComponent, setActive, 11),
        QVX_SLOT(IComponent, setState, 12),
        QVX_SLOT(IComponent, getState, 13),

        QVX_SLOT(IAudioProcessor, setBusArrangements, 3),
        QVX_SLOT(IAudioProcessor, getBusArrangement, 4),
        QVX_SLOT(IAudioProcessor, canProcessSampleSize, 5),
        QVX_SLOT(IAudioProcessor, getLatencySamples, 6),
        QVX_SLOT(IAudioProcessor, setupProcessing, 7),
        QVX_SLOT(IAudioProcessor, setProcessing, 8),
        QVX_SLOT(IAudioProcessor, process, 9),
        QVX_SLOT(IAudioProcessor, getTailSamples, 10),

        QVX_SLOT(IAudioPresentationLatency, setAudioPresentationLatencySamples, 3),
        QVX_SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),

        QVX_SLOT(IEditController, setComponentState, 5),
        QVX_SLOT(IEditController, setState, 6),
        QVX_SLOT(IEditController, getState, 7),
        QVX_SLOT(IEditController, getParameterCount, 8),
        QVX_SLOT(IEditController, getParameterInfo, 9),
        QVX_SLOT(IEditController, getParamStringByValue, 10),
        QVX_SLOT(IEditController, getParamValueByString, 11),
        QVX_SLOT(IEditController, normalizedParamToPlain, 12),
        QVX_SLOT(IEditController, plainParamToNormalized, 13),
        QVX_SLOT(IEditController, getParamNormalized, 14),
        QVX_SLOT(IEditController, setParamNormalized, 15),
        QVX_SLOT(IEditController, setComponentHandler, 16),
        QVX_SLOT(IEditController, createView, 17),

        QVX_SLOT(IEditController2, setKnobMode, 3),
        QVX_SLOT(IEditController2, openHelp, 4),
        QVX_SLOT(IEditController2, openAboutBox, 5),
        QVX_SLOT(IEditControllerHostEditing, beginEditFromHost, 3),
        QVX_SLOT(IEditControllerHostEditing, endEditFromHost, 4),

        QVX_SLOT(IConnectionPoint, connect, 3),
        QVX_SLOT(IConnectionPoint, disconnect, 4),
        QVX_SLOT(IConnectionPoint, notify, 5),
        QVX_SLOT(IMessage, getMessageID, 3),
        QVX_SLOT(IMessage, setMessageID, 4),
        QVX_SLOT(IMessage, getAttributes, 5),

        QVX_SLOT(IAttributeList, setInt, 3),
        QVX_SLOT(IAttributeList, getInt, 4),
        QVX_SLOT(IAttributeList, setFloat, 5),
        QVX_SLOT(IAttributeList, getFloat, 6),
        QVX_SLOT(IAttributeList, setString, 7),
        QVX_SLOT(IAttributeList, getString, 8),
        QVX_SLOT(IAttributeList, setBinary, 9),
        QVX_SLOT(IAttributeList, getBinary, 10),
        QVX_SLOT(IStreamAttributes, getFileName, 3),
        QVX_SLOT(IStreamAttributes, getAttributes, 4),

        QVX_SLOT(IBStream, read, 3),
        QVX_SLOT(IBStream, write, 4),
        QVX_SLOT(IBStream, seek, 5),
        QVX_SLOT(IBStream, tell, 6),
        QVX_SLOT(ISizeableStream, getStreamSize, 3),
        QVX_SLOT(ISizeableStream, setStreamSize, 4),

        QVX_SLOT(IParameterChanges, getParameterCount, 3),
        QVX_SLOT(IParameterChanges, getParameterData, 4),
        QVX_SLOT(IParameterChanges, addParameterData, 5),
        QVX_SLOT(IParamValueQueue, getParameterId, 3),
        QVX_SLOT(IParamValueQueue, getPointCount, 4),
        QVX_SLOT(IParamValueQueue, getPoint, 5),
        QVX_SLOT(IParamValueQueue, addPoint, 6),
        QVX_SLOT(IEventList, getEventCount, 3),
        QVX_SLOT(IEventList, getEvent, 4),
        QVX_SLOT(IEventList, addEvent, 5),

        QVX_SLOT(IComponentHandler, beginEdit, 3),
        QVX_SLOT(IComponentHandler, performEdit, 4),
        QVX_SLOT(IComponentHandler, endEdit, 5),
        QVX_SLOT(IComponentHandler, restartComponent, 6),
        QVX_SLOT(IComponentHandler2, setDirty, 3),
        QVX_SLOT(IComponentHandler2, requestOpenEditor, 4),
        QVX_SLOT(IComponentHandler2, startGroupEdit, 5),
        QVX_SLOT(IComponentHandler2, finishGroupEdit, 6),

        QVX_SLOT(IUnitInfo, getUnitCount, 3),
        QVX_SLOT(IUnitInfo, getUnitInfo, 4),
        QVX_SLOT(IUnitInfo, getProgramListCount, 5),
        QVX_SLOT(IUnitInfo, getProgramListInfo, 6),
        QVX_SLOT(IUnitInfo, getProgramName, 7),
        QVX_SLOT(IUnitInfo, getProgramInfo, 8),
        QVX_SLOT(IUnitInfo, hasProgramPitchNames, 9),
        QVX_SLOT(IUnitInfo, getProgramPitchName, 10),
        QVX_SLOT(IUnitInfo, getSelectedUnit, 11),
        QVX_SLOT(IUnitInfo, selectUnit, 12),
        QVX_SLOT(IUnitInfo, getUnitByBus, 13),
        QVX_SLOT(IUnitInfo, setUnitProgramData, 14),
        QVX_SLOT(IUnitHandler, notifyUnitSelection, 3),
        QVX_SLOT(IUnitHandler, notifyProgramListChange, 4),
        QVX_SLOT(IHostApplication, getName, 3),
        QVX_SLOT(IHostApplication, createInstance, 4),
        QVX_SLOT(IPlugInterfaceSupport, isPlugInterfaceSupported, 3),

        QVX_SLOT(IPlugView, isPlatformTypeSupported, 3),
        QVX_SLOT(IPlugView, attached, 4),
        QVX_SLOT(IPlugView, removed, 5),
        QVX_SLOT(IPlugView, onWheel, 6),
        QVX_SLOT(IPlugView, onKeyDown, 7),
        QVX_SLOT(IPlugView, onKeyUp, 8),
        QVX_SLOT(IPlugView, getSize, 9),
        QVX_SLOT(IPlugView, onSize, 10),
        QVX_SLOT(IPlugView, onFocus, 11),
        QVX_SLOT(IPlugView, setFrame, 12),
        QVX_SLOT(IPlugView, canResize, 13),
        QVX_SLOT(IPlugView, checkSizeConstraint, 14),
        QVX_SLOT(IPlugFrame, resizeView, 3),
        QVX_SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3),

        QVX_SLOT(Linux::IEventHandler, onFDIsSet, 3),
        QVX_SLOT(Linux::ITimerHandler, onTimer, 3),
        QVX_SLOT(Linux::IRunLoop, registerEventHandler, 3),
        QVX_SLOT(Linux::IRunLoop, unregisterEventHandler, 4),
        QVX_SLOT(Linux::IRunLoop, registerTimer, 5),
        QVX_SLOT(Linux::IRunLoop, unregisterTimer, 6),
    };
#undef QVX_SLOT
    // EXPECT rather than ASSERT, so every misplaced method is reported in one run.
    for (const SlotCase& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.method;
}

// An interface is one vtable pointer and nothing else, and has no virtual
// destructor (which would take slots of its own).
template <class... Interfaces>
constexpr bool arePureInterfaces() {
    // The fold expression combines the checks for all listed types into one bool. Pointer size
    // rules out any data member, abstractness requires pure virtual methods, and the destructor
    // check keeps the vtable to the declared methods.
    return ((sizeof(Interfaces) == sizeof(void*) && std::is_abstract_v<Interfaces> &&
             !std::has_virtual_destructor_v<Interfaces>) && ...);
}

// Checked at compile time. A failure reports the whole list, not which interface broke it.
static_assert(arePureInterfaces<FUnknown, IPluginBase, IPluginFactory, IPluginFactory2, IPluginFactory3, IBStream,
                                ISizeableStream, IPlugView, IPlugFrame, IPlugViewContentScaleSupport,
                                Linux::IEventHandler, Linux::ITimerHandler, Linux::IRunLoop, IComponent,
                                IAudioProcessor, IAudioPresentationLatency, IProcessContextRequirements,
                                IEditController, IEditController2, IEditControllerHostEditing, IConnectionPoint,
                                IMessage, IAttributeList, IStreamAttributes, IParameterChanges, IParamValueQueue,
                                IEventList, IComponentHandler, IComponentHandler2, IUnitInfo, IUnitHandler,
                                IHostApplication, IPlugInterfaceSupport>());

} // namespace
