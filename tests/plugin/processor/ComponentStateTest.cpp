// The state stream on its own: what a read hands on and how far it comes,
// and the bytes a write produces, spelled out.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "plugin/processor/ComponentState.h"
#include "platform/vst3host/MemoryStream.h"

using namespace Steinberg;

namespace {

using Entries = std::vector<std::pair<int32, float>>;

// Wraps the bytes in a MemoryStream and gathers every (id, value) the read hands to its callback,
// in order. It returns them with the read's result, so each case checks both.
std::pair<ComponentState::Read, Entries> readAll(std::vector<uint8> bytes) {
    MemoryStream stream(std::move(bytes));
    Entries seen;
    const auto read = ComponentState::read(&stream, [&](int32 id, float value) { seen.emplace_back(id, value); });
    return {read, seen};
}

// A count shorter than its 4 bytes gives NoCount. A count of zero or below gives Empty even when
// entry bytes follow. Entries cut off partway give BrokeOff with those read before the cut.
// Fourteen bytes is the 4-byte count, the whole first entry (8) and 2 bytes of the second id.
TEST(ComponentState, ReadHandsOnTheEntriesAndTellsHowFarItCame) {
    using R = ComponentState::Read;
    // 2.0f is 0x40000000, 0.5f is 0x3F000000, little-endian.
    const std::vector<uint8> twoEntries{2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0x40, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3F};
    struct Case {
        const char* what;
        std::vector<uint8> bytes;
        R read;
        Entries entries;
    };
    const Case cases[] = {
        {"empty stream", {}, R::NoCount, {}},
        {"half a count", {1, 0}, R::NoCount, {}},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0, 0, 0, 0x40}, R::Empty, {}},
        {"zero count", {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0x40}, R::Empty, {}},
        {"two entries", twoEntries, R::Complete, {{7, 2.0f}, {-2, 0.5f}}},
        {"cut inside the second value", {twoEntries.begin(), twoEntries.end() - 1}, R::BrokeOff, {{7, 2.0f}}},
        {"cut inside the second id", {twoEntries.begin(), twoEntries.begin() + 14}, R::BrokeOff, {{7, 2.0f}}},
        {"bytes after the last entry", [&] {
             auto bytes = twoEntries;
             // With the count lowered to 1, the second entry's 8 bytes are left unread and the
             // read still ends Complete.
             bytes[0] = 1;
             return bytes;
         }(), R::Complete, {{7, 2.0f}}},
    };
    for (const Case& c : cases) {
        const auto [read, entries] = readAll(c.bytes);
        EXPECT_EQ(read, c.read) << c.what;
        EXPECT_EQ(entries, c.entries) << c.what;
    }
    // With no stream at all, the read reports NoCount.
    EXPECT_EQ(ComponentState::read(nullptr, [](int32, float) {}), R::NoCount);
}

TEST(ComponentState, WriteGivesTheCountThenEveryEntryLittleEndian) {
    MemoryStream stream;
    ASSERT_TRUE(ComponentState::write(&stream, {{7, 2.0f}, {-2, 0.5f}}));
    // The write must produce exactly the bytes the read test decodes: the count, then each id and
    // float, 4 bytes each.
    EXPECT_EQ(stream.getData(),
              (std::vector<uint8>{2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0x40, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3F}));
}

TEST(ComponentState, WriteStopsAtTheFirstRefusedWrite) {
    class FullStream : public MemoryStream {
    public:
        tresult write(void* buffer, int32 n, int32* written) override {
            // Any write that would take the stream past 8 bytes is refused. The count and the
            // first id fill exactly 8, so the first value's write fails.
            if (getSize() + n > 8) return kResultFalse;
            return MemoryStream::write(buffer, n, written);
        }
    };
    FullStream stream;
    EXPECT_FALSE(ComponentState::write(&stream, {{7, 2.0f}, {-2, 0.5f}}));
    // Only the 8 accepted bytes remain, and the write reports false.
    EXPECT_EQ(stream.getData(), (std::vector<uint8>{2, 0, 0, 0, 7, 0, 0, 0}));
}

} // namespace
