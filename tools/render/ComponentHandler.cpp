/*
 * Implements the handler's four callbacks as bodies that ignore their arguments and return
 * kResultOk, so no edit or restart flag is acted on.
 */
#include "tools/render/ComponentHandler.h"

namespace quorvex::tools {

using namespace Steinberg;

tresult ComponentHandler::beginEdit(Vst::ParamID) { return kResultOk; }

tresult ComponentHandler::performEdit(Vst::ParamID, Vst::ParamValue) { return kResultOk; }

tresult ComponentHandler::endEdit(Vst::ParamID) { return kResultOk; }

tresult ComponentHandler::restartComponent(int32) { return kResultOk; }

} // namespace quorvex::tools
