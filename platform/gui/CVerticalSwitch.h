#pragma once

// A switch whose positions lie one above the other from top to bottom; see CAxisSwitch.h.
#include "platform/gui/CAxisSwitch.h"
