#pragma once

namespace qel {

// A named control with its value and target properties. Filled in with the
// controls and the driver.
class Control {
public:
    virtual ~Control();
};

} // namespace qel
