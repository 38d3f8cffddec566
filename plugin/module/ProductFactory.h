#pragma once

#include "platform/vst3/IPluginFactory.h"

// The module's class factory: the maker "Vellmoor" and the product's two
// classes, the audio processor "QuorvexFree" (listed first; "Fx") and its
// edit controller "QuorvexFreeController", which the processor names to the
// host by ControllerClassId.
//
// Threading: hosts load modules and create their classes on the main thread.
class ProductFactory {
public:
    // GetPluginFactory: the first call builds the factory and hands its only
    // reference to the caller; later calls add a reference to the same object
    // for as long as it lives. Null only when the factory cannot be built.
    static Steinberg::IPluginFactory* getPluginFactory();

    // A new product Processor as its audio-processor interface, one
    // reference for the caller. The context is not used.
    static Steinberg::FUnknown* createProcessorInstance(void* context);
    // A new product Controller as its edit-controller interface.
    static Steinberg::FUnknown* createControllerInstance(void* context);

    ProductFactory() = delete;
};
