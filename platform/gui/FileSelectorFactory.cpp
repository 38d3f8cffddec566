/*
 * Makes file selectors through an optional creator, falling back to ExternalFileSelector when none
 * is set or it returns null.
 */
#include "platform/gui/FileSelectorFactory.h"

#include <utility>

#include "platform/gui/ExternalFileSelector.h"

namespace VSTGUI {

namespace {

FileSelectorFactory::Creator& creator() {
    // A function-local static, built on first use.
    static FileSelectorFactory::Creator c;
    return c;
}

} // namespace

CNewFileSelector* FileSelectorFactory::create(CFrame* parent, CNewFileSelector::Style style) {
    if (creator())
        if (CNewFileSelector* selector = creator()(parent, style))
            return selector;
    return new ExternalFileSelector(parent, style);
}

void FileSelectorFactory::setCreator(Creator c) { creator() = std::move(c); }

} // namespace VSTGUI
