// AudioEffect's component and processor answers: buses, arrangements,
// sample sizes, set-up, the controller class, the host context and the
// connection point with its text messages.

#include <gtest/gtest.h>

#include <string>

#include "platform/vst3/AudioEffect.h"
#include "platform/vst3host/HostApplication.h"
#include "platform/vst3host/HostMessage.h"
#include "platform/vst3/StringConvert.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Effect with one stereo audio input, one stereo main output with flags 0, and one 4-channel aux
// event input. receiveText records every text it is handed.
class TestEffect : public AudioEffect {
public:
    TestEffect() {
        // With no further arguments, the input comes out as kMain with kDefaultActive, as the
        // bus-info cases check.
        addAudioInput(u"Stereo In", SpeakerArr::kStereo);
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo, kMain, 0);
        addEventInput(u"MIDI In", 4, kAux);
    }
    tresult receiveText(const char8* text) override {
        received.push_back(text);
        return kResultOk;
    }
    std::vector<std::string> received;

protected:
    // A protected destructor leaves release as the only way to destroy the object.
    ~TestEffect() override = default;
};

struct EffectFixture : ::testing::Test {
    // Each test gets a fresh effect holding one reference, which the fixture's destructor
    // releases.
    TestEffect* effect = new TestEffect;
    ~EffectFixture() override { effect->release(); }
};

using Vst3AudioEffect = EffectFixture;

TEST_F(Vst3AudioEffect, ReportsBusesAsAdded) {
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kOutput), 0);
    // An unknown media type such as 7 reports zero buses rather than an error.
    EXPECT_EQ(effect->getBusCount(7, kInput), 0);

    struct Case {
        MediaType type;
        BusDirection dir;
        const char16_t* name;
        int32 channels;
        BusType busType;
        uint32 flags;
    } const cases[] = {
        {kAudio, kInput, u"Stereo In", 2, kMain, BusInfo::kDefaultActive},
        {kAudio, kOutput, u"Stereo Out", 2, kMain, 0},
        {kEvent, kInput, u"MIDI In", 4, kAux, BusInfo::kDefaultActive},
    };
    for (const Case& c : cases) {
        BusInfo info{};
        ASSERT_EQ(effect->getBusInfo(c.type, c.dir, 0, info), kResultOk);
        EXPECT_EQ(info.mediaType, c.type);
        EXPECT_EQ(info.direction, c.dir);
        EXPECT_EQ(info.channelCount, c.channels);
        EXPECT_EQ(std::u16string(info.name), c.name);
        EXPECT_EQ(info.busType, c.busType);
        EXPECT_EQ(info.flags, c.flags);
    }
    BusInfo info{};
    // Index 1 is past the single audio input.
    EXPECT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kInvalidArgument);
    // A direction value of 5 is neither input nor output.
    EXPECT_EQ(effect->getBusInfo(kAudio, 5, 0, info), kInvalidArgument);
    EXPECT_EQ(effect->activateBus(kAudio, kOutput, 0, 1), kResultOk);
    EXPECT_TRUE(effect->getAudioOutput(0)->isActive());
    // There is no event output bus to activate.
    EXPECT_EQ(effect->activateBus(kEvent, kOutput, 0, 1), kInvalidArgument);
}

TEST_F(Vst3AudioEffect, AppliesArrangementsOnlyToExistingBuses) {
    SpeakerArrangement mono = SpeakerArr::kMono;
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // One arrangement per existing bus is accepted, and the mono input arrangement is applied.
    EXPECT_EQ(effect->setBusArrangements(&mono, 1, &stereo, 1), kResultTrue);
    SpeakerArrangement arr = 0;
    ASSERT_EQ(effect->getBusArrangement(kInput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kMono);
    BusInfo info{};
    effect->getBusInfo(kAudio, kInput, 0, info);
    // The channel count follows the arrangement: mono gives 1.
    EXPECT_EQ(info.channelCount, 1);

    SpeakerArrangement two[2] = {stereo, stereo};
    // Two inputs offered for one input bus return kResultFalse.
    EXPECT_EQ(effect->setBusArrangements(two, 2, &stereo, 1), kResultFalse);
    ASSERT_EQ(effect->getBusArrangement(kInput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kMono); // refused offers change nothing
    // A null array or a negative count is an invalid argument, not a refusal.
    EXPECT_EQ(effect->setBusArrangements(nullptr, 1, &stereo, 1), kInvalidArgument);
    EXPECT_EQ(effect->setBusArrangements(&stereo, -1, &stereo, 1), kInvalidArgument);
    // Output index 1 does not exist.
    EXPECT_EQ(effect->getBusArrangement(kOutput, 1, arr), kInvalidArgument);
}

TEST_F(Vst3AudioEffect, AcceptsOnly32BitSetUps) {
    const ProcessSetup& initial = effect->getProcessSetup();
    EXPECT_EQ(initial.processMode, kRealtime);
    EXPECT_EQ(initial.symbolicSampleSize, kSample32);
    EXPECT_EQ(initial.maxSamplesPerBlock, 1024);
    EXPECT_EQ(initial.sampleRate, 44100.0);

    ProcessSetup wide{kOffline, kSample64, 256, 96000.0};
    // A 64-bit setup is refused and the earlier block size of 1024 is kept.
    EXPECT_EQ(effect->setupProcessing(wide), kResultFalse);
    EXPECT_EQ(effect->getProcessSetup().maxSamplesPerBlock, 1024);
    ProcessSetup narrow{kOffline, kSample32, 256, 96000.0};
    // A 32-bit setup is taken whole, mode, block size and rate.
    EXPECT_EQ(effect->setupProcessing(narrow), kResultOk);
    EXPECT_EQ(effect->getProcessSetup().maxSamplesPerBlock, 256);
    EXPECT_EQ(effect->getProcessSetup().sampleRate, 96000.0);
    EXPECT_EQ(effect->getTailSamples(), kNoTail);
    EXPECT_EQ(effect->getLatencySamples(), 0u);
}

TEST_F(Vst3AudioEffect, ReportsTheControllerClassOnceSet) {
    char cid[16] = {};
    // No controller class has been set, so the query fails.
    EXPECT_EQ(effect->getControllerClassId(cid), kResultFalse);
    const FUID controller(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
    effect->setControllerClass(controller);
    ASSERT_EQ(effect->getControllerClassId(cid), kResultOk);
    // The 16 bytes written into cid compare equal to the FUID.
    EXPECT_TRUE(FUID::equal(cid, controller));
}

TEST_F(Vst3AudioEffect, KeepsOneHostContextAndReleasesItOnTerminate) {
    // The test holds the host's first reference.
    auto* host = new HostApplication;
    ASSERT_EQ(effect->initialize(host), kResultOk);
    EXPECT_EQ(effect->getHostContext(), host);
    EXPECT_EQ(effect->initialize(host), kResultFalse); // a second initialize is refused
    // The references are the test's, the one kept by the effect, and this addRef: 3.
    EXPECT_EQ(host->addRef(), 3u);                       // ours, the effect's, this one
    host->release();
    EXPECT_EQ(effect->terminate(), kResultOk);
    EXPECT_EQ(effect->getHostContext(), nullptr);
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 0); // terminate removes every bus
    // A release returning 0 means the effect gave up its reference.
    EXPECT_EQ(host->release(), 0u);                    // the effect let go of it
}

TEST_F(Vst3AudioEffect, NotifyHandsTextMessagesToReceiveText) {
    // A null message is an invalid argument.
    EXPECT_EQ(effect->notify(nullptr), kInvalidArgument);

    struct Case {
        const char* id;
        const char16_t* text; // null: no "Text" attribute
        tresult expected;
        const char* received;
    } const cases[] = {
        {"TextMessage", u"UpdateDelay", kResultOk, "UpdateDelay"},
        {"TextMessage", u"gr\u00FC\u00DFe", kResultOk, "gr\xC3\xBC\xC3\x9F" "e"},
        {"TextMessage", nullptr, kResultFalse, nullptr},
        {"textmessage", u"x", kResultFalse, nullptr},
        {"Other", u"x", kResultFalse, nullptr},
        {nullptr, u"x", kResultFalse, nullptr},
    };
    for (const Case& c : cases) {
        effect->received.clear();
        // Each message is released at the end of its iteration.
        auto* message = new HostMessage;
        message->setMessageID(c.id);
        if (c.text != nullptr)
            message->getAttributes()->setString("Text", c.text);
        // The ID is streamed so a failure names its case.
        EXPECT_EQ(effect->notify(message), c.expected) << (c.id ? c.id : "(null)");
        if (c.received != nullptr) {
            ASSERT_EQ(effect->received.size(), 1u);
            EXPECT_EQ(effect->received[0], c.received);
        } else {
            EXPECT_TRUE(effect->received.empty());
        }
        message->release();
    }
}

TEST_F(Vst3AudioEffect, ConnectsToOnePeerAndSendsItText) {
    // The peer starts with the test's own reference, released at the end.
    auto* peer = new TestEffect;
    auto* host = new HostApplication;
    ASSERT_EQ(effect->initialize(host), kResultOk);

    // With no peer connected, sending fails.
    EXPECT_EQ(effect->sendTextMessage("early"), kResultFalse); // no peer yet
    EXPECT_EQ(effect->connect(nullptr), kInvalidArgument);
    ASSERT_EQ(effect->connect(peer), kResultOk);
    // A second connect while one peer is held is refused.
    EXPECT_EQ(effect->connect(peer), kResultFalse);
    // Each side connects separately; the peer links back on its own.
    ASSERT_EQ(peer->connect(effect), kResultOk);

    // The text reaches the peer's receiveText as sent.
    EXPECT_EQ(effect->sendTextMessage("UpdateDelay"), kResultOk);
    ASSERT_EQ(peer->received.size(), 1u);
    EXPECT_EQ(peer->received[0], "UpdateDelay");

    // Only the connected peer can be disconnected.
    EXPECT_EQ(effect->disconnect(effect), kResultFalse); // not the peer
    EXPECT_EQ(effect->disconnect(peer), kResultOk);
    EXPECT_EQ(effect->getPeer(), nullptr);

    // terminate disconnects from a peer still connected, both ways.
    ASSERT_EQ(effect->connect(peer), kResultOk);
    EXPECT_EQ(peer->getPeer(), static_cast<IConnectionPoint*>(effect));
    // terminate also clears the peer's link back to the effect.
    effect->terminate();
    EXPECT_EQ(peer->getPeer(), nullptr);
    // 0 shows no reference to the peer is left.
    EXPECT_EQ(peer->release(), 0u); // nobody holds the peer any more
    host->release();
}

} // namespace
