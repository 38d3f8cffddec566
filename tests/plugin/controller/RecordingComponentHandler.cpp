/*
 * Records every IComponentHandler call in the order it arrives and accepts each with kResultOk:
 * edit calls go into edits, restart flags into restarts. Tests read edits directly, filter it to
 * one id with editsOf, or replay it with gesturesAreClosed to check how the calls nest.
 */
#include "RecordingComponentHandler.h"

#include <map>

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult RecordingComponentHandler::beginEdit(ParamID id) {
    edits.push_back({HostEdit::Begin, id, 0.0});
    return kResultOk;
}

tresult RecordingComponentHandler::performEdit(ParamID id, ParamValue value) {
    edits.push_back({HostEdit::Perform, id, value});
    return kResultOk;
}

tresult RecordingComponentHandler::endEdit(ParamID id) {
    edits.push_back({HostEdit::End, id, 0.0});
    return kResultOk;
}

tresult RecordingComponentHandler::restartComponent(int32 flags) {
    restarts.push_back(flags);
    return kResultOk;
}

std::vector<HostEdit> RecordingComponentHandler::editsOf(ParamID id) const {
    std::vector<HostEdit> result;
    for (const HostEdit& edit : edits) {
        if (edit.id == id) result.push_back(edit);
    }
    return result;
}

// Keeps a count of open Begins per id. A Perform with none open, or an End that drops the count
// below zero, fails at once; any count left open fails at the end. Begin 5, Perform 5, End 5
// passes, but a lone Perform 5 fails. Note that operator[] inserts 0 for an id it has not seen.
bool RecordingComponentHandler::gesturesAreClosed() const {
    std::map<ParamID, int> open;
    for (const HostEdit& edit : edits) {
        if (edit.kind == HostEdit::Begin) ++open[edit.id];
        if (edit.kind == HostEdit::Perform && open[edit.id] <= 0) return false;
        if (edit.kind == HostEdit::End && --open[edit.id] < 0) return false;
    }
    for (const auto& [id, count] : open) {
        if (count != 0) return false;
    }
    return true;
}
