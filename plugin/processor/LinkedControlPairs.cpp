/*
 * Keeps the fixed left/right name pairs as function-local statics built on first call, and derives
 * from them the name-to-partner map that partnerOf searches.
 */
#include "plugin/processor/LinkedControlPairs.h"

const std::vector<LinkedControlPairs::Pair>& LinkedControlPairs::list() {
    static const std::vector<Pair> pairs{
        {"InputGainL", "InputGainR"}, {"InputGainR", "InputGainL"},
        {"BassLiftL", "BassLiftR"},   {"BassLiftR", "BassLiftL"},
        {"BassL", "BassR"},           {"BassR", "BassL"},
        {"PeakL", "PeakR"},           {"PeakR", "PeakL"},
        {"HighL", "HighR"},           {"HighR", "HighL"},
        {"ClassicPopL", "ClassicPopR"}, {"ClassicPopR", "ClassicPopL"},
        {"OutL", "OutR"},             {"OutR", "OutL"},
    };
    return pairs;
}

const std::unordered_map<std::string, std::string>& LinkedControlPairs::partners() {
    // Each pair appears in both directions and no name repeats, so every name keeps one partner.
    // The map never changes, so the returned pointer stays valid.
    static const std::unordered_map<std::string, std::string> lookup(list().begin(), list().end());
    return lookup;
}

const std::string* LinkedControlPairs::partnerOf(const std::string& name) {
    const auto& lookup = partners();
    const auto it = lookup.find(name);
    return it == lookup.end() ? nullptr : &it->second;
}

