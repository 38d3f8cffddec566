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

// A modal dialog that lets the user choose files to open, a file to save or
// a folder. create() gives the platform's dialog (see ExternalFileSelector)
// unless a test has installed a creator of its own.
class CNewFileSelector : public CBaseObject {
public:
    enum Style {
        kSelectFile,
        kSelectSaveFile,
        kSelectDirectory,
    };

    // A new selector (the caller holds its reference), never null.
    static CNewFileSelector* create(CFrame* parent = nullptr, Style style = kSelectFile);
    using Creator = std::function<CNewFileSelector*(CFrame* parent, Style style)>;
    // An empty creator restores the platform's dialog.
    static void setCreator(Creator creator);

    // Runs the dialog; true when the user chose something.
    bool runModal();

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
};

} // namespace VSTGUI
