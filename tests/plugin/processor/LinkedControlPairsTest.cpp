#include <gtest/gtest.h>

#include <set>
#include <string>

#include "plugin/processor/LinkedControlPairs.h"

TEST(LinkedControlPairs, EachLeftToRightPairIsFollowedByItsTwin) {
    const auto& pairs = LinkedControlPairs::list();
    ASSERT_EQ(pairs.size(), 14u);
    const char* stems[] = {"InputGain", "BassLift", "Bass", "Peak", "High", "ClassicPop", "Out"};
    for (size_t k = 0; k < 7; ++k) {
        const std::string left = std::string(stems[k]) + "L", right = std::string(stems[k]) + "R";
        EXPECT_EQ(pairs[2 * k], (LinkedControlPairs::Pair{left, right}));
        EXPECT_EQ(pairs[2 * k + 1], (LinkedControlPairs::Pair{right, left}));
    }
}

TEST(LinkedControlPairs, LookupGivesEveryPairedNameItsPartnerAndNothingElse) {
    std::set<std::string> firsts;
    for (const auto& [first, second] : LinkedControlPairs::list()) {
        ASSERT_NE(LinkedControlPairs::partnerOf(first), nullptr);
        EXPECT_EQ(*LinkedControlPairs::partnerOf(first), second);
        firsts.insert(first);
    }
    EXPECT_EQ(firsts.size(), 14u);
    EXPECT_EQ(LinkedControlPairs::partners().size(), 14u);
    for (const char* unpaired : {"Mix", "Mode", "VUL", "VUR", "DonateButton", "VolumeL", "outl", ""})
        EXPECT_EQ(LinkedControlPairs::partnerOf(unpaired), nullptr) << unpaired;
}
