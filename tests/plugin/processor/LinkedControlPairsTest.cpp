/*
 * Checks the table of linked control names. Each stem's L name must be paired with its R name and
 * then the reverse pair, in stem order. partnerOf must give each first name its second, and null
 * for any name outside the table.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "plugin/processor/LinkedControlPairs.h"

// Compared as whole lists, so that a pair added or missing shows by name.
TEST(LinkedControlPairs, EachLeftToRightPairIsFollowedByItsTwin) {
    // Each stem adds two entries, so these 7 stems expect 14 pairs, starting InputGainL→InputGainR
    // and then InputGainR→InputGainL.
    const char* stems[] = {"InputGain", "BassLift", "Bass", "Peak", "High", "ClassicPop", "Out"};
    std::vector<LinkedControlPairs::Pair> expected;
    for (const char* stem : stems) {
        const std::string left = std::string(stem) + "L", right = std::string(stem) + "R";
        expected.emplace_back(left, right);
        expected.emplace_back(right, left);
    }
    EXPECT_EQ(LinkedControlPairs::list(), expected)
        << "the stems above list every pair of plugin/processor/LinkedControlPairs.cpp, in its order";
}

TEST(LinkedControlPairs, LookupGivesEveryPairedNameItsPartnerAndNothingElse) {
    std::set<std::string> firsts;
    for (const auto& [first, second] : LinkedControlPairs::list()) {
        ASSERT_NE(LinkedControlPairs::partnerOf(first), nullptr);
        EXPECT_EQ(*LinkedControlPairs::partnerOf(first), second);
        firsts.insert(first);
    }
    // Sizes match only when no first name repeats. partners() must hold exactly one entry per
    // pair.
    EXPECT_EQ(firsts.size(), LinkedControlPairs::list().size()) << "a name is paired twice";
    EXPECT_EQ(LinkedControlPairs::partners().size(), LinkedControlPairs::list().size());
    // Unlinked controls and a name that differs only in case, "outl" against OutL, must find no
    // partner.
    for (const char* unpaired : {"Mix", "Mode", "VUL", "VUR", "DonateButton", "VolumeL", "outl", ""})
        EXPECT_EQ(LinkedControlPairs::partnerOf(unpaired), nullptr) << unpaired;
}
