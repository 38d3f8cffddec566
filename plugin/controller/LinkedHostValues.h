#pragma once

#include <map>
#include <vector>

#include "plugin/processor/LinkedValues.h"

// The controller's share of the linking: what it does with the values a
// host sets on the paired parameters, so that the host's own values follow
// the processor's (LinkedValues). Ids and values only; the controller reads
// its values and hands edits to the host through `Host`.
//
// How the two sides agree: the processor copies and mirrors, and reports
// what it owes; hosts pass the reports to the controller, but some keep them
// from their own parameter values and others show a copy only once they
// read that parameter again. So, for values the host sets on a paired
// parameter, while the controller's "Mode" stands in a linked position:
// - a value that changes it to its partner's value is a copy: it is handed
//   back to the host as an edit, so that its own value learns it;
// - a value that moves it away from its partner, and away from the host's
//   own value of it (what the host last set it to, or the mirror or copy
//   handed to it here: a host that repeats a constant value every block is
//   not moving it), is mirrored to the partner, as an edit of the partner,
//   so that the host shows both.
// The values of one moment are one change, its "Mode" first. A moment ends
// with a value the host does not set: the meters the processor sends after
// every block, a bypassed one too. The host's own unpaired values (the mix,
// the bypass) come inside a moment: a GUI refresh hands over, in id order,
// values the host set blocks apart, its "Mode" perhaps after them, and a host
// that hands values on at once sets them among a block's moves and lanes.
// So a move is mirrored when its moment ends, in the position the switch
// then has, and not when the host sent the partner a value in that moment,
// which may be the newer, nor when the host sent "Mode" in it (a switch
// into a linked position copies over what was set before it). A host that
// sends both halves in one moment, or sets a half again in the moment after
// its mirror or in that of its copy and the next (its own value re-sent
// over the edit), drives both halves: that is left to the processor, which
// settles a pair given whole and takes a reaction for one.
// Nor is a half mirrored that comes back, in the moment after its move was
// mirrored, to the value it held before: the processor's report that it
// took the move for a reaction; the mirror, when it reaches the processor,
// settles the pair, where mirroring the report would undo it every block.
// A copy that reaches the controller before the "Mode" value that made it
// (hosts that hand values on in id order) is handed back when the moment of
// that value ends (a refresh may still bring the half's newer value, which
// a hand-back at once would undo). So every copy or mirror handed to the
// host is its value as the moment ends, never older than what the host sent
// for that half in it. The host then holds the value already, so nothing
// comes back that would be passed on again. Values from the editor and the
// component state are the plug-in's own and never come here.
//
// Threading: the controller's (main) thread.
class LinkedHostValues {
public:
    using Id = LinkedValues::Id;

    class Host {
    public:
        // The controller's value of a parameter.
        virtual double value(Id id) = 0;
        // Hands the value back to the host as an edit of this parameter.
        virtual void handBack(Id id, double value) = 0;
        // Sets this parameter here to the value and hands it to the host as
        // a whole edit.
        virtual void mirror(Id id, double value) = 0;

    protected:
        ~Host() = default;
    };

    // The "Mode" id (-1: none), the pairs and the ids of the values the
    // host sets (every one but the meters); then takeHostValues.
    void prepare(Id modeId, const std::vector<LinkedValues::Pair>& pairs, Host& host,
                 const std::vector<Id>& hostsValues = {});
    // What the host knows of each paired value after its own values were replaced.
    void takeHostValues(Host& host);
    // A value the host set, after the controller took it: `before`, the
    // value it had, and whether the channels were linked before it.
    void hostSet(Id id, float before, bool wasLinked, Host& host);
    bool channelsLinked(Host& host) const;
    // Without the table nothing is handed back or mirrored.
    void clear() { paired.clear(); }

private:
    struct Paired {
        Id partner;
        float hostValue;    // what the host last set it to (or what it read)
        float movedFrom;    // the host's value before its last move here
        // In the moment after this half's move was mirrored, the value it
        // held before that move (not a number: none).
        float undoneBy;
        // Moments left in which a value the host sets here overrides the
        // mirror or copy handed to it here: the moment of the edit (if made
        // inside one) and the next (the host re-sending its own value), each
        // to its end, however often the host sets the half in it.
        int mirrorMoments;
        bool sentNow;   // the host sent a value for it in this moment
        bool mirrorDue; // the host moved it in this moment: mirrored when the moment ends
        bool copyMadeApart; // apart, the host set it to its partner's value (perhaps a copy)
    };

    // Compared as the processor holds them: single precision.
    static bool equalsPartner(Id id, const Paired& own, Host& host);
    void follow(Id id, Paired& own, float before, Host& host);
    // The next moment begins; the moment's moves are mirrored.
    void endMoment(Host& host);
    // Mirrors a half the host moved onto its partner.
    void mirror(Id id, Paired& own, Host& host);
    // The host links the channels: values it set to their partners' while
    // apart may be copies it has not learned; they are handed back.
    void handBackCopiesMadeApart(Host& host);

    std::map<Id, Paired> paired;
    std::vector<Id> hostsValues;
    Id modeId = -1;
    // The last value set was none of the pairs' (a block's meters come in a row).
    bool otherLast = false;
    // The host sent "Mode" in this moment.
    bool modeSentNow = false;
    // It linked the channels in this moment: copies made apart are handed back as it ends.
    bool copiesDue = false;
};
