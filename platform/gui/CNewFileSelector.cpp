/*
 * Implements the platform-independent part of file dialogs: the file-type list, the chosen paths
 * and the modal and non-waiting run protocols. Subclasses supply runModalInternal and may override
 * runInternal and cancelInternal. The `running` flag and the stored callback guarantee that a
 * run's callback fires at most once, through ended, and never after cancel.
 */
#include "platform/gui/CNewFileSelector.h"

#include <cstring>

#include "platform/gui/SharedPointer.h"

namespace VSTGUI {

CFileExtension::CFileExtension(const char* description, const char* extension, const char* mimeType, int32 macType)
    : description(description != nullptr ? description : ""), extension(extension != nullptr ? extension : ""),
      mimeType(mimeType != nullptr ? mimeType : ""), macType(macType) {}

CNewFileSelector::CNewFileSelector(CFrame* parent, Style style) : frame(parent), style(style) {}

CNewFileSelector::~CNewFileSelector() = default;

bool CNewFileSelector::runModal() {
    result.clear();
    if (!runModalInternal()) {
        result.clear();
        return false;
    }
    if (!allowMultiFileSelection && result.size() > 1)
        result.resize(1);
    return !result.empty();
}

bool CNewFileSelector::run(CallbackFunc newCallback) {
    if (running)
        return false;
    // Keeps the selector alive if the callback, run from inside runInternal, releases it.
    SharedPointer<CNewFileSelector> keep(this);
    result.clear();
    callback = std::move(newCallback);
    running = true;
    bool shown = false;
    try {
        shown = runInternal();
    } catch (...) {
        shown = false;
    }
    // When the dialog failed but ended already ran, running is false and nothing more is cleared;
    // otherwise the pending callback is dropped so it never fires.
    if (!shown && running) {
        running = false;
        callback = nullptr;
        result.clear();
    }
    return shown;
}

bool CNewFileSelector::runInternal() {
    // A failed modal dialog still ends the run, with an empty result, so the callback hears it.
    if (!runModalInternal())
        result.clear();
    ended();
    return true;
}

void CNewFileSelector::ended() {
    if (!running)
        return;
    SharedPointer<CNewFileSelector> keep(this);
    running = false;
    if (!allowMultiFileSelection && result.size() > 1)
        result.resize(1);
    // The callback is moved out before it runs, so it runs only once and may start a new run from
    // inside itself.
    CallbackFunc done = std::move(callback);
    callback = nullptr;
    if (done)
        done(this);
}

void CNewFileSelector::cancel() {
    if (!running)
        return;
    running = false;
    // The callback is dropped before the platform dialog is ended, so an end reported during
    // cancelInternal finds running false and calls nothing.
    callback = nullptr;
    cancelInternal();
    result.clear();
}

void CNewFileSelector::setDefaultExtension(const CFileExtension& extension) {
    // A vector of zero or one entries stands for "no default" or the single default extension.
    defaultExtension.assign(1, extension);
}

const CFileExtension* CNewFileSelector::getDefaultExtension() const {
    return defaultExtension.empty() ? nullptr : &defaultExtension.front();
}

UTF8StringPtr CNewFileSelector::getSelectedFile(uint32 index) const {
    return index < result.size() ? result[index].c_str() : nullptr;
}

bool CNewFileSelector::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CNewFileSelector") == 0) || CBaseObject::isTypeOf(type);
}

} // namespace VSTGUI
