#pragma once

#include <string>
#include <vector>

#include "platform/gui/CNewFileSelector.h"

namespace VSTGUI {

// The Linux file dialog: runs zenity, or kdialog when zenity is missing,
// as a separate program (no shell) and reads the chosen path from its
// output. With neither installed the dialog chooses nothing.
class ExternalFileSelector : public CNewFileSelector {
public:
    ExternalFileSelector(CFrame* parent, Style style);

    // The command lines tried in order (exposed for tests).
    std::vector<std::string> zenityCommand() const;
    std::vector<std::string> kdialogCommand() const;

protected:
    bool runModalInternal() override;

private:
    std::vector<std::string> patterns() const;
    std::string startPath() const;
};

} // namespace VSTGUI
