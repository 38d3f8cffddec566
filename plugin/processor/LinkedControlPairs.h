#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The left/right control pairs that the mode switch links (the rows of
// LinkedControlPairs.cpp). Names are UI control names,
// which are also the display names of the engine controls. Every
// left-to-right pair is directly followed by its right-to-left twin, so
// copying in list order makes each right control take its left partner's
// value first.
//
// Threading: built on first use (thread-safe static initialisation) and
// never changed; read on the main thread: by the processor and the
// controller when they prepare their linking (LinkedValues::productPairs),
// and by the editor.
class LinkedControlPairs {
public:
    using Pair = std::pair<std::string, std::string>;

    // The ordered pairs, each left-to-right pair before its twin.
    static const std::vector<Pair>& list();
    // From each paired name to its partner.
    static const std::unordered_map<std::string, std::string>& partners();
    // The partner of a name, or nullptr when the name is not paired.
    static const std::string* partnerOf(const std::string& name);
};

