#pragma once

// A switch whose positions lie side by side from left to right; see CAxisSwitch.h.
#include "platform/gui/CAxisSwitch.h"
