/*
 * Holds one Processor for a benchmark's lifetime: the constructor calls initialize,
 * setupProcessing and setActive in that order with the local host, and the destructor undoes them
 * in reverse before the release.
 */
#pragma once

// The product's processor, initialised and active at 48 kHz for blocks of a
// given size, as the benchmarks drive it.

#include "plugin/processor/Processor.h"
#include "platform/vst3/OwnerManagedInterfaces.h"

constexpr double HostRate = 48000.0;

class BenchHost : public Steinberg::OwnerManagedInterfaces<Steinberg::FUnknown> {};

struct ActiveProcessor {
    explicit ActiveProcessor(Steinberg::int32 blockSize)
        : processor(new Processor(Steinberg::FUID(0x51564558, 0x42454E43, 0x48000000, 0x00000001))) {
        // When initialize is refused, setup and activation are skipped and ready stays false, so
        // the destructor only releases.
        if (processor->initialize(&host) != Steinberg::kResultOk) return;
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, HostRate};
        processor->setupProcessing(setup);
        processor->setActive(true);
        ready = true;
    }
    ~ActiveProcessor() {
        if (ready) {
            processor->setActive(false);
            processor->terminate();
        }
        processor->release();
    }
    // A copy would share the pointer, and both destructors would release it.
    ActiveProcessor(const ActiveProcessor&) = delete;
    ActiveProcessor& operator=(const ActiveProcessor&) = delete;

    BenchHost host;
    Processor* processor;
    bool ready = false;
};
