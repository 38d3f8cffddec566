/*
 * Builds the module's single class factory on the first request and hands out further references
 * to it afterwards. The factory lists the processor class and the controller class, each with its
 * creation function; clearOnDestroy empties the cached pointer when the factory is destroyed, so
 * the next request builds a fresh one.
 */
#include "plugin/module/ProductFactory.h"

#include "platform/vst3/PluginFactory.h"
#include "platform/vst3/VstTypes.h"
#include "plugin/controller/Controller.h"
#include "plugin/processor/ProductClassIds.h"
#include "plugin/processor/Processor.h"
#include "plugin/processor/ProductVersion.h"

using namespace Steinberg;

namespace {

constexpr const char* kVendor = "Vellmoor";
constexpr const char* kUrl = "https://www.vellmoor.com";
constexpr const char* kEmail = "mailto:info@vellmoor.com";
constexpr const char* kSdkVersion = "VST 3.6.0";

// Cleared by the factory itself when the host releases its last reference.
PluginFactory* moduleFactory = nullptr;

} // namespace

IPluginFactory* ProductFactory::getPluginFactory() {
    // The cached factory gets one more reference for this caller; the first caller kept the
    // creating reference.
    if (moduleFactory != nullptr) {
        moduleFactory->addRef();
        return moduleFactory;
    }
    PluginFactory* factory = nullptr;
    try {
        factory = new PluginFactory(PluginFactory::makeFactoryInfo(kVendor, kUrl, kEmail, PFactoryInfo::kUnicode));
        factory->registerClass(PluginFactory::makeClassInfo2(ProcessorClassId, PClassInfo::kManyInstances,
                                                             Vst::kVstAudioEffectClass, "QuorvexFree",
                                                             Vst::kDistributable, Vst::PlugType::kFx, "",
                                                             ProductVersion, kSdkVersion),
                               &ProductFactory::createProcessorInstance);
        factory->registerClass(PluginFactory::makeClassInfo2(ControllerClassId, PClassInfo::kManyInstances,
                                                             Vst::kVstComponentControllerClass,
                                                             "QuorvexFreeController", 0, "", "", ProductVersion,
                                                             kSdkVersion),
                               &ProductFactory::createControllerInstance);
    } catch (...) {
        // On any exception while building or registering, the partly filled factory is released
        // and nothing is cached, so a later call tries again.
        if (factory != nullptr)
            factory->release();
        return nullptr;
    }
    // Registered before caching, so the cached pointer is emptied by the factory's own destruction
    // rather than by this code.
    factory->clearOnDestroy(&moduleFactory);
    moduleFactory = factory;
    return factory;
}

FUnknown* ProductFactory::createProcessorInstance(void*) {
    // The static_cast selects the audio-processor base, so the returned FUnknown is the one that
    // interface inherits; the processor is given the controller's class id to name to the host.
    return static_cast<Vst::IAudioProcessor*>(new Processor(ControllerClassId));
}

FUnknown* ProductFactory::createControllerInstance(void*) {
    return static_cast<Vst::IEditController*>(new Controller());
}
