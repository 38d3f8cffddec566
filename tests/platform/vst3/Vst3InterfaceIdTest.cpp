// Interface ids as Linux hosts compare them: the four 32-bit words of each
// published id stored big-endian, in order.

#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/vst3/FUnknown.h"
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
#include "platform/vst3/IEventHandler.h"
#include "platform/vst3/IEventList.h"
#include "platform/vst3/IHostApplication.h"
#include "platform/vst3/IMessage.h"
#include "platform/vst3/IParamValueQueue.h"
#include "platform/vst3/IParameterChanges.h"
#include "platform/vst3/IPlugFrame.h"
#include "platform/vst3/IPlugInterfaceSupport.h"
#include "platform/vst3/IPlugView.h"
#include "platform/vst3/IPlugViewContentScaleSupport.h"
#include "platform/vst3/IPluginBase.h"
#include "platform/vst3/IPluginFactory.h"
#include "platform/vst3/IPluginFactory2.h"
#include "platform/vst3/IPluginFactory3.h"
#include "platform/vst3/IProcessContextRequirements.h"
#include "platform/vst3/IRunLoop.h"
#include "platform/vst3/ISizeableStream.h"
#include "platform/vst3/IStreamAttributes.h"
#include "platform/vst3/ITimerHandler.h"
#include "platform/vst3/IUnitHandler.h"
#include "platform/vst3/IUnitInfo.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Each case ties a readable name, used only in failure messages, to the id object itself. It also
// holds the 32 hex digits expected for that id. `iid` is a reference, so the case reads the id
// stored with the interface rather than a copy of it.
struct IdCase {
    const char* name;
    const FUID& iid;
    const char* expectedHex; // l1 l2 l3 l4 as published, concatenated
};

TEST(Vst3InterfaceIds, EveryInterfaceIdHasTheLinuxByteOrder) {
    // Each expected string is exactly 32 uppercase hex digits, two per byte. The inner byte loop
    // below reads 32 characters of it, so a shorter string would make it read past the end.
    const IdCase cases[] = {
        {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
        {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
        {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
        {"Vst::IComponent", Vst::IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
        {"Vst::IAudioProcessor", Vst::IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
        {"Vst::IAudioPresentationLatency", Vst::IAudioPresentationLatency::iid, "309ECE78EB7D4FAE8B2225D909FD08B6"},
        {"Vst::IProcessContextRequirements", Vst::IProcessContextRequirements::iid, "2A654303EF764E3D95B5FE83730EF6D0"},
        {"Vst::IEditController", Vst::IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
        {"Vst::IEditController2", Vst::IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
        {"Vst::IEditControllerHostEditing", Vst::IEditControllerHostEditing::iid, "C127120870594098B9DD34B36BB0195E"},
        {"Vst::IConnectionPoint", Vst::IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
        {"Vst::IMessage", Vst::IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
        {"Vst::IAttributeList", Vst::IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
        {"Vst::IStreamAttributes", Vst::IStreamAttributes::iid, "D6CE2FFCEFAF4B8C9E74F1BB12DA44B4"},
        {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
        {"ISizeableStream", ISizeableStream::iid, "04F9549EE02F4E6E87E86A8747F4E17F"},
        {"Vst::IParameterChanges", Vst::IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
        {"Vst::IParamValueQueue", Vst::IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
        {"Vst::IEventList", Vst::IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
        {"Vst::IComponentHandler", Vst::IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {"Vst::IComponentHandler2", Vst::IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC"},
        {"Vst::IUnitInfo", Vst::IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
        {"Vst::IUnitHandler", Vst::IUnitHandler::iid, "4B5147F84654486B8DAB30BA163A3C56"},
        {"Vst::IHostApplication", Vst::IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
        {"Vst::IPlugInterfaceSupport", Vst::IPlugInterfaceSupport::iid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"},
        {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
        {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, "65ED96908AC445258AADEF7A72EA703F"},
        {"Linux::IEventHandler", Linux::IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
        {"Linux::ITimerHandler", Linux::ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
        {"Linux::IRunLoop", Linux::IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
    };
    for (const IdCase& c : cases) {
        // The string form is checked first, so a wrong id shows up as two readable hex strings
        // before the byte-by-byte failures.
        EXPECT_EQ(c.iid.toString(), c.expectedHex) << c.name;
        // The string form is the bytes in memory order: check the bytes themselves too.
        for (int i = 0; i < 16; ++i) {
            // Bytes are taken two digits at a time from the front of the string. For example, byte
            // 0 of IComponent takes "E8", and base-16 parsing gives 232, which must equal the
            // first byte in memory.
            const unsigned expected = static_cast<unsigned>(std::stoul(std::string(c.expectedHex + 2 * i, 2), nullptr, 16));
            // The byte is cast to unsigned char first, so values from 0x80 upward compare as 128
            // to 255 and not as negative chars.
            EXPECT_EQ(static_cast<unsigned char>(c.iid.data()[i]), expected) << c.name << " byte " << i;
        }
    }
    // No two interfaces share an id.
    for (const IdCase& a : cases) {
        // Every ordered pair is visited, so each clash would be reported twice, once from each
        // side.
        for (const IdCase& b : cases) {
            // Comparing addresses skips only the case against itself. Two distinct entries holding
            // the same id are still compared and must differ.
            if (&a != &b) {
                EXPECT_FALSE(a.iid == b.iid) << a.name << " vs " << b.name;
            }
        }
    }
}

TEST(Vst3InterfaceIds, IComponentBytesDifferFromTheComLayout) {
    // This array matches the expected string of IComponent byte for byte, in the same order as the
    // hex digits.
    const unsigned char linuxBytes[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                          0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    // This array has the same last eight bytes as the one above. Only the order within the first
    // eight differs, so a match here would mean the leading words were stored low byte first.
    const unsigned char comBytes[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                        0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(std::memcmp(IComponent::iid.data(), linuxBytes, 16), 0);
    EXPECT_NE(std::memcmp(IComponent::iid.data(), comBytes, 16), 0);
    // Only bytes 8 and 15 of FUnknown's id are nonzero, in the positions where its expected string
    // above has C0 and 46.
    const unsigned char unknownBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(FUnknown::iid.data(), unknownBytes, 16), 0);
}

TEST(Vst3InterfaceIds, FuidRoundTripsThroughRawBytes) {
    // Sixteen raw bytes with no terminator, as a C host passes an id.
    char raw[16];
    IEditController::iid.toTUID(raw);
    // Rebuilding an id from the copied bytes must give back the same FUID, and the byte-level
    // `equal` must agree with `==`.
    EXPECT_TRUE(FUID::fromTUID(raw) == IEditController::iid);
    EXPECT_TRUE(FUID::equal(raw, IEditController::iid));
    // A null byte pointer is expected to compare unequal to a real id.
    EXPECT_FALSE(FUID::equal(raw, nullptr));
    // An id built from a null pointer reports itself invalid.
    EXPECT_FALSE(FUID::fromTUID(nullptr).isValid());
    // FUnknown's id must still count as valid, though 14 of its 16 bytes are zero.
    EXPECT_TRUE(FUnknown::iid.isValid());
}

} // namespace

// An assertion that fails on two ids prints them: as their hex digits, never
// by reading the 16 bytes (no terminating zero) as text.
TEST(Vst3InterfaceIds, AFailingComparisonPrintsTheIdsHexDigits) {
    // The four words are the same as IComponent's published id, so both printing paths below
    // describe the same value.
    const FUID id{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
    // `PrintToString` is the path gtest takes to show values in a failed assertion, so this pins
    // the text a failing `EXPECT_EQ` on two ids would show.
    EXPECT_EQ(testing::PrintToString(id), "E831FF31F2D54301928EBBEE25697802");
    std::ostringstream out;
    out << IComponent::iid;
    // Stream output must give exactly the `toString()` text, so both ways of printing stay in
    // step.
    EXPECT_EQ(out.str(), IComponent::iid.toString());
}
