#pragma once

#include <functional>

#include "platform/gui/CNewFileSelector.h"

namespace VSTGUI {

// Makes the file dialogs: the platform's (ExternalFileSelector) unless a
// test has installed a creator of its own. Kept apart from CNewFileSelector
// so that the dialog's base does not depend on the dialog built on it.
class FileSelectorFactory {
public:
    // A new selector (the caller holds its reference), never null.
    static CNewFileSelector* create(CFrame* parent = nullptr,
                                   CNewFileSelector::Style style = CNewFileSelector::kSelectFile);
    using Creator = std::function<CNewFileSelector*(CFrame* parent, CNewFileSelector::Style style)>;
    // An empty creator, or one that answers null, gives the platform's dialog.
    static void setCreator(Creator creator);
};

} // namespace VSTGUI
