#include "plugin/controller/LinkedHostValues.h"

#include <algorithm>
#include <cmath>

#include "plugin/processor/ControlValueTransforms.h"

void LinkedHostValues::prepare(Id mode, const std::vector<LinkedValues::Pair>& pairs, Host& host,
                               const std::vector<Id>& values) {
    modeId = mode;
    hostsValues = values;
    paired.clear();
    const float nan = std::nanf("");
    for (const LinkedValues::Pair& pair : pairs) {
        if (pair.left < 0 || pair.right < 0 || pair.left == pair.right) continue;
        paired[pair.left] = {pair.right, 0.0f, 0.0f, nan, 0, false, false, false};
        paired[pair.right] = {pair.left, 0.0f, 0.0f, nan, 0, false, false, false};
    }
    takeHostValues(host);
}

void LinkedHostValues::takeHostValues(Host& host) {
    for (auto& [id, own] : paired) {
        own.hostValue = static_cast<float>(host.value(id));
        own.mirrorMoments = 0;
        own.undoneBy = std::nanf("");
        own.sentNow = own.mirrorDue = own.copyMadeApart = false;
    }
    modeSentNow = copiesDue = false;
}

bool LinkedHostValues::channelsLinked(Host& host) const {
    return modeId >= 0 && ControlValueTransforms::isLinked(static_cast<float>(host.value(modeId)));
}

bool LinkedHostValues::equalsPartner(Id id, const Paired& own, Host& host) {
    return static_cast<float>(host.value(id)) == static_cast<float>(host.value(own.partner));
}

void LinkedHostValues::hostSet(Id id, float before, bool wasLinked, Host& host) {
    const auto found = paired.find(id);
    if (found == paired.end()) {
        if (modeId >= 0 && id == modeId) {
            otherLast = false;
            // Handed back when the moment ends: a refresh may yet bring a
            // newer value of such a half, which a hand-back now would undo.
            if (!wasLinked && channelsLinked(host)) copiesDue = true;
            // The moment's values may have been set before the switch (the
            // host may have moved it and back since), which copies over
            // them: the processor settles them.
            modeSentNow = true;
            return;
        }
        // The host's own values that are not paired (the mix, the bypass)
        // come inside a moment: a refresh hands them on among the paired
        // ones, and a host that hands values on at once sets them among a
        // block's moves and lanes.
        if (std::find(hostsValues.begin(), hostsValues.end(), id) != hostsValues.end()) return;
        // A value the host does not set (the meters after every block; those
        // in a row count once) ends a moment: one in which a host may hand
        // on a copy ahead of the mode value that made it, or set both
        // halves, or override a mirror.
        if (!otherLast) endMoment(host);
        otherLast = true;
        return;
    }
    otherLast = false;
    Paired& own = found->second;
    own.sentNow = true;
    Paired& partner = paired.at(own.partner);
    // The partner's move is not mirrored over what the host sends for this
    // half in the same moment.
    partner.mirrorDue = false;
    if (channelsLinked(host)) {
        follow(id, own, before, host);
        return;
    }
    const auto now = static_cast<float>(host.value(id));
    own.hostValue = now;
    // Perhaps the processor's copy, reported before the host handed on the
    // mode value that made it.
    if (now != before) own.copyMadeApart = equalsPartner(id, own, host);
}

void LinkedHostValues::endMoment(Host& host) {
    if (copiesDue && channelsLinked(host)) handBackCopiesMadeApart(host);
    copiesDue = false;
    for (auto& entry : paired) {
        entry.second.copyMadeApart = entry.second.sentNow = false;
        entry.second.undoneBy = std::nanf("");
        if (entry.second.mirrorMoments > 0) --entry.second.mirrorMoments;
    }
    const bool linked = channelsLinked(host) && !modeSentNow;
    modeSentNow = false;
    if (!linked) {
        for (auto& entry : paired) entry.second.mirrorDue = false;
        return;
    }
    for (auto& [id, own] : paired)
        if (own.mirrorDue) mirror(id, own, host);
}

void LinkedHostValues::mirror(Id id, Paired& own, Host& host) {
    own.mirrorDue = false;
    if (equalsPartner(id, own, host)) return;
    Paired& partner = paired.at(own.partner);
    partner.mirrorMoments = 1;
    own.undoneBy = own.movedFrom;
    // The host holds the mirror as its own value of the partner.
    partner.hostValue = own.hostValue;
    host.mirror(own.partner, host.value(id));
}

void LinkedHostValues::handBackCopiesMadeApart(Host& host) {
    for (auto& [id, own] : paired) {
        const bool copy = own.copyMadeApart && equalsPartner(id, own, host);
        own.copyMadeApart = false;
        if (copy) host.handBack(id, host.value(id));
    }
}

void LinkedHostValues::follow(Id id, Paired& own, float before, Host& host) {
    const auto now = static_cast<float>(host.value(id));
    if (now == before) return;
    // Whatever it was set to apart, this is the host's value now.
    own.copyMadeApart = false;
    const bool mirroredTo = own.mirrorMoments > 0;
    // The host's value over the edit: it may set the half again to the end
    // of this moment (a lane re-sent, a drag), and its own after that.
    own.mirrorMoments = std::min(own.mirrorMoments, 1);
    if (equalsPartner(id, own, host)) {
        // The host's own value re-sent over the copy it is handed is no move.
        own.mirrorDue = false;
        own.mirrorMoments = 2;
        own.hostValue = now;
        host.handBack(id, host.value(id));
        return;
    }
    // The processor's report of what it kept, when it took the move just
    // mirrored for the host's own value re-sent: mirroring it would undo the
    // mirror, and the mirror it in turn, every block.
    const bool undoes = now == own.undoneBy;
    own.undoneBy = std::nanf("");
    const bool moved = now != own.hostValue && !undoes;
    own.movedFrom = own.hostValue;
    own.hostValue = now;
    // A host that sets both halves (over the mirror, or the partner earlier
    // in this moment) drives both halves.
    own.mirrorDue = moved && !mirroredTo && !paired.at(own.partner).sentNow;
}
