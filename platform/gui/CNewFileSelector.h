#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/CBaseObject.h"

namespace VSTGUI {

class CFrame;

// A file type offered in a file dialog.
class CFileExtension {
public:
    CFileExtension(const char* description, const char* extension, const char* mimeType = nullptr,
                   int32 macType = 0);
    const std::string& getDescription() const { return description; }
    const std::string& getExtension() const { return extension; }
    const std::string& getMimeType() const { return mimeType; }
    int32 getMacType() const { return macType; }

private:
    std::string description;
    std::string extension;
    std::string mimeType;
    int32 macType;
};

// A dialog that lets the user choose files to open, a file to save or a
// folder. FileSelectorFactory::create gives the platform's dialog (see
// ExternalFileSelector) unless a test has installed a creator of its own.
//
// run() shows it without waiting: the host's run loop goes on while the
// user chooses, and the callback hears the end. runModal() waits for the
// answer (only for programs that have no run loop to keep going).
class CNewFileSelector : public CBaseObject {
public:
    enum Style {
        kSelectFile,
        kSelectSaveFile,
        kSelectDirectory,
    };

    // Runs the dialog and waits; true when the user chose something.
    bool runModal();

    using CallbackFunc = std::function<void(CNewFileSelector* selector)>;
    // Shows the dialog and returns at once. When the dialog ends (chosen
    // or not; see getNumSelectedFiles) `callback` runs once, on the main
    // thread, with the selector kept alive for the call; a dialog that
    // answers at once may call it before run returns. False, and no
    // callback, when the dialog cannot be shown or one is running already.
    bool run(CallbackFunc callback);
    // Ends a running dialog; its callback does not run.
    void cancel();
    bool isRunning() const { return running; }

    void setTitle(const std::string& text) { title = text; }
    void setInitialDirectory(const std::string& path) { initialDirectory = path; }
    void setDefaultSaveName(const std::string& name) { defaultSaveName = name; }
    void setDefaultExtension(const CFileExtension& extension);
    void addFileExtension(const CFileExtension& extension) { extensions.push_back(extension); }
    void setAllowMultiFileSelection(bool state) { allowMultiFileSelection = state; }

    Style getStyle() const { return style; }
    CFrame* getParentFrame() const { return frame; }
    const std::string& getTitle() const { return title; }
    const std::string& getInitialDirectory() const { return initialDirectory; }
    const std::string& getDefaultSaveName() const { return defaultSaveName; }
    const std::vector<CFileExtension>& getFileExtensions() const { return extensions; }
    const CFileExtension* getDefaultExtension() const;
    bool getAllowMultiFileSelection() const { return allowMultiFileSelection; }

    int32 getNumSelectedFiles() const { return static_cast<int32>(result.size()); }
    // Null outside the chosen files.
    UTF8StringPtr getSelectedFile(uint32 index) const;

    bool isTypeOf(IdStringPtr type) const override;

protected:
    CNewFileSelector(CFrame* parent, Style style);
    ~CNewFileSelector() override;
    // Runs the dialog and fills `result`.
    virtual bool runModalInternal() = 0;
    // Shows the dialog for run(); false when it cannot be shown. Once it
    // ends, fill `result` and call ended(). The default runs the modal
    // dialog and ends at once.
    virtual bool runInternal();
    // Ends the dialog shown by runInternal without an answer.
    virtual void cancelInternal() {}
    // The dialog shown by run() has ended with `result`: runs the callback.
    void ended();

    std::vector<std::string> result;

private:
    CFrame* frame;
    Style style;
    std::string title;
    std::string initialDirectory;
    std::string defaultSaveName;
    std::vector<CFileExtension> extensions;
    std::vector<CFileExtension> defaultExtension;
    bool allowMultiFileSelection = false;
    bool running = false;
    CallbackFunc callback;
};

} // namespace VSTGUI
