#pragma once

#include <istream>
#include <memory>
#include <vector>

#include "engine/ui/UIPanel.h"

namespace pugi {
class xml_document;
}

namespace qel::ui {

using UIPanelList = std::vector<std::shared_ptr<UIPanel>>;

// Reads a UI description into panels and their controls. Made, used for one
// parse on the caller's thread and dropped; the callers keep the panel list.
// Failures are QELException; panels completed before a failure stay in the
// list, the one under way is dropped.
class UIConfigParser {
public:
    UIConfigParser();
    virtual ~UIConfigParser();

    // Reads the whole document from the stream, appends its panels and
    // returns the parser's own panel list.
    std::shared_ptr<UIPanelList> parse(std::istream& input);

    // The body of parse, on an already loaded document.
    void parsePanels(const pugi::xml_document& document);

private:
    std::shared_ptr<UIPanelList> panels;
};

} // namespace qel::ui
