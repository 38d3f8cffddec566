// The host-side objects our own host and the tests hand to plug-ins:
// attribute lists, messages, the host application and the process data.

#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/vst3host/HostApplication.h"
#include "platform/vst3host/HostAttributeList.h"
#include "platform/vst3host/HostMessage.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3/IBStream.h"
#include "platform/vst3/StringConvert.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(Vst3HostAttributeList, StoresEachKindAndAnswersOnlyTheStoredKind) {
    // Made with new and released at the end; a final count of 0 shows no reference is left behind.
    auto* list = new HostAttributeList;
    ASSERT_EQ(list->setInt("i", -5), kResultOk);
    ASSERT_EQ(list->setFloat("f", 0.5), kResultOk);
    ASSERT_EQ(list->setString("s", u"Text"), kResultOk);
    const uint8 blob[] = {1, 2, 3};
    ASSERT_EQ(list->setBinary("b", blob, 3), kResultOk);

    int64 i = 0;
    double f = 0;
    EXPECT_EQ(list->getInt("i", i), kResultOk);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(list->getFloat("f", f), kResultOk);
    EXPECT_EQ(f, 0.5);
    EXPECT_EQ(list->getInt("f", i), kResultFalse);    // other kind
    EXPECT_EQ(list->getFloat("none", f), kResultFalse); // missing
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(list->getBinary("b", data, size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(static_cast<const uint8*>(data)[2], 3);

    ASSERT_EQ(list->setInt("s2", 1), kResultOk);
    ASSERT_EQ(list->setString("s2", u"now text"), kResultOk); // a later set replaces the kind
    EXPECT_EQ(list->getInt("s2", i), kResultFalse);

    // A null key or a null string is refused outright.
    EXPECT_EQ(list->setInt(nullptr, 1), kInvalidArgument);
    EXPECT_EQ(list->setString("x", nullptr), kInvalidArgument);
    EXPECT_EQ(list->release(), 0u);
}

// The size passed to getString is in bytes, two per UTF-16 unit, and includes the terminator. So
// 14 bytes hold six units plus null, 8 bytes hold three plus null, 2 bytes hold only the null, and
// 1 byte cannot hold even that.
TEST(Vst3HostAttributeList, CopiesStringsIntoTheGivenBytes) {
    auto* list = new HostAttributeList;
    list->setString("s", u"Stereo");
    struct Case {
        uint32 bytes;
        tresult expected;
        const char16_t* text;
    } const cases[] = {
        {256, kResultOk, u"Stereo"}, {14, kResultOk, u"Stereo"}, {8, kResultOk, u"Ste"},
        {2, kResultOk, u""},         {1, kInvalidArgument, nullptr},
    };
    for (const Case& c : cases) {
        char16_t buffer[128];
        // Prefilled with '#' so any unit written beyond the allowed size shows up.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(list->getString("s", buffer, c.bytes), c.expected) << c.bytes;
        if (c.text != nullptr) {
            EXPECT_EQ(std::u16string(buffer), c.text) << c.bytes;
            // buffer[bytes / 2] is the first unit past the allowed size, for example unit 4 for 8
            // bytes. With 256 bytes it lies outside the 128-unit buffer, so it is skipped.
            if (c.bytes / 2 < 128) {
                EXPECT_EQ(buffer[c.bytes / 2], u'#') << "wrote past the buffer at " << c.bytes;
            }
        }
    }
    list->release();
}

// Only messages and attribute lists can be created, and only when the class id and interface id
// are the same.
TEST(Vst3HostApplication, MakesMessagesAndAttributeListsOnly) {
    auto* host = new HostApplication(u"Test Host");
    String128 name = {};
    ASSERT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Test Host");

    void* obj = nullptr;
    ASSERT_EQ(host->createInstance(IMessage::iid, IMessage::iid, &obj), kResultOk);
    auto* message = static_cast<IMessage*>(obj);
    EXPECT_EQ(message->getMessageID(), nullptr);
    message->setMessageID("TextMessage");
    EXPECT_STREQ(message->getMessageID(), "TextMessage");
    ASSERT_NE(message->getAttributes(), nullptr);
    EXPECT_EQ(message->release(), 0u);

    ASSERT_EQ(host->createInstance(IAttributeList::iid, IAttributeList::iid, &obj), kResultOk);
    static_cast<IAttributeList*>(obj)->release();

    // Set non-null first so the test shows that a refused request clears the out pointer.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->createInstance(IMessage::iid, IAttributeList::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(host->createInstance(IBStream::iid, IBStream::iid, &obj), kNoInterface);

    void* app = nullptr;
    // The reference this adds is released, so the host's own release can still reach 0.
    ASSERT_EQ(host->queryInterface(IHostApplication::iid, &app), kResultOk);
    static_cast<IHostApplication*>(app)->release();
    EXPECT_EQ(host->release(), 0u);
}

TEST(Vst3HostProcessData, WiresBuffersAndListsIntoTheProcessData) {
    HostProcessData block;
    // The result below shows 1 input channel, 2 output channels and a 64-sample maximum.
    block.prepare(1, 2, 64, 4);
    ProcessData& data = block.setNumSamples(100); // clamped to the prepared size
    EXPECT_EQ(data.numSamples, 64);
    EXPECT_EQ(data.symbolicSampleSize, kSample32);
    ASSERT_EQ(data.numInputs, 1);
    ASSERT_EQ(data.numOutputs, 1);
    EXPECT_EQ(data.inputs->numChannels, 1);
    EXPECT_EQ(data.outputs->numChannels, 2);
    // The process data points at the block's own channel buffers; a channel beyond the prepared
    // count gives nullptr.
    EXPECT_EQ(data.inputs->channelBuffers32[0], block.input(0));
    EXPECT_EQ(data.outputs->channelBuffers32[1], block.output(1));
    EXPECT_EQ(block.input(1), nullptr);
    EXPECT_EQ(data.inputParameterChanges, &block.inputChanges());
    EXPECT_EQ(data.outputParameterChanges, &block.outputChanges());
    EXPECT_EQ(data.processContext, &block.context());

    block.inputChanges().addChange(3, 0, 0.5);
    block.clearChanges();
    EXPECT_EQ(block.inputChanges().getParameterCount(), 0);

    // Preparing again with no input channels removes the input bus itself, while one output bus
    // remains.
    block.prepare(0, 2, 16);
    EXPECT_EQ(block.data().numInputs, 0);
    EXPECT_EQ(block.data().inputs, nullptr);
    EXPECT_EQ(block.data().numOutputs, 1);
}

TEST(Vst3StringConvert, ConvertsBetweenUtf8AndUtf16) {
    struct Case {
        const char* utf8;
        const char16_t* utf16;
    } const cases[] = {
        {"", u""},
        {"Bypass", u"Bypass"},
        {"gr\xC3\xBC\xC3\x9F" "e", u"gr\u00FC\u00DFe"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x8E\xB8", u"\U0001F3B8"}, // a surrogate pair
    };
    // Each case must convert in both directions and come back unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(StringConvert::toUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(StringConvert::toUtf8(c.utf16), c.utf8) << c.utf8;
    }
    // Malformed input is replaced rather than dropped: here one replacement for the stray byte and
    // two for the two bytes of the cut-short sequence.
    EXPECT_EQ(StringConvert::toUtf16("a\xFF" "b"), u"a\uFFFDb");     // a stray byte
    EXPECT_EQ(StringConvert::toUtf16("\xE2\x82"), u"\uFFFD\uFFFD");   // cut short
    EXPECT_EQ(StringConvert::toUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");

    // copy counts capacity in units including the terminator and never splits a character. "ab"
    // plus the two-unit pair plus null needs 5 of the 4 units, so the pair is dropped whole.
    char16_t small[4];
    StringConvert::copy(std::u16string_view(u"ab\U0001F3B8"), small, 4); // the pair would not fit
    EXPECT_EQ(std::u16string(small), u"ab");
    // In the same way, "ab" plus the two-byte character plus null needs 5 of the 4 bytes.
    char eight[4];
    StringConvert::copy(std::string_view("ab\xC3\xBC"), eight, 4); // nor would the two-byte character
    EXPECT_EQ(std::string(eight), "ab");
}

} // namespace
