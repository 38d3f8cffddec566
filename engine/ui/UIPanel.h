#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/UIControl.h"

namespace qel::ui {

using UIControlList = std::vector<std::shared_ptr<UIControl>>;

// One editor panel of the UI description: a plain record, fixed once read.
class UIPanel {
public:
    std::string name;
    std::string background; // image resource drawn behind the panel
    bool isDefault = true;
    // Controls in document order; a control's position is its id. Never null
    // once the panel has been read, empty when the panel declares no control.
    std::shared_ptr<UIControlList> controls;
};

} // namespace qel::ui
