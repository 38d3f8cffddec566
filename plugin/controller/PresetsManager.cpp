/*
 * Builds the preset strip and runs its file dialogs without blocking. The strip holds a display
 * button with a name label laid over it, and a save button. A click reaches `valueChanged`, which
 * calls `load` or `save`; each finds the preset folder, sets up a selector and passes it to
 * `runDialog`. `runDialog` keeps the selector in `dialog` until its callback clears it and calls
 * `loadFrom` or `saveTo` with the chosen path. `loadFrom` checks the file against the number of
 * editor controls before anything changes, while `saveTo` collects every control's value and
 * writes them. Failures show a `QELAlert` over the frame, and the destructor cancels an open
 * dialog and returns the preset name to the controller.
 */
#include "plugin/controller/PresetsManager.h"

#include <cstdlib>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CNewFileSelector.h"
#include "platform/gui/COnOffButton.h"
#include "platform/gui/FilePaths.h"
#include "platform/gui/FileSelectorFactory.h"
#include "plugin/controller/PresetFile.h"
#include "plugin/controller/QELAlert.h"
#include "plugin/controller/QelEditorController.h"
#include "plugin/controller/QelVst3Editor.h"
#include "plugin/controller/UserFolders.h"

using namespace VSTGUI;

namespace {

// With `height` 28 this is 14.
constexpr CCoord middle = PresetsManager::height / 2;

// An on/off button showing the bundle image `name`, one half per state,
// centred on the strip's middle line; zero-sized at (left, middle) without
// its image.
COnOffButton* makeButton(const char* name, CCoord left, CControlListener* listener, int32 tag) {
    // `adopt` takes over the reference that `new` gave, so the bitmap is released when `image`
    // goes out of scope here.
    const SharedPointer<CBitmap> image = SharedPointer<CBitmap>::adopt(new CBitmap(CResourceDescription(name)));
    CRect size(left, middle, left, middle);
    if (image->isLoaded()) {
        const CCoord w = image->getWidth();
        const CCoord h = image->getHeight();
        // The image stacks both states, so one state is h/2 tall. For example, h = 40 gives the
        // rectangle 4 to 24 around the middle line of 14.
        size = CRect(left, middle - h / 4, left + w, middle + h / 4);
    }
    COnOffButton* button = new COnOffButton(size, listener, tag, image->isLoaded() ? image.get() : nullptr);
    button->setWantsFocus(true);
    return button;
}

// A save path the user chose, or "" when it cannot be used as one: a bare
// file name goes into the preset folder; anything else must be absolute.
std::string checkedSavePath(const std::string& chosen, const std::string& folder) {
    if (chosen.empty()) return "";
    if (chosen.front() == '/') return chosen;
    // "." and ".." name folders, not files, so they are not taken as bare names.
    const bool bareName = chosen.find('/') == std::string::npos && chosen != "." && chosen != "..";
    if (bareName && !folder.empty()) return folder + "/" + chosen;
    // Traced with folder "/p": "Warm" gives "/p/Warm", "/x/Warm.xml" stays as it is, and
    // "sub/Warm" gives "", which `saveTo` reports as a failed save.
    return "";
}

} // namespace

PresetsManager::PresetsManager(int x, int y, std::vector<CControl*>* controls, QelVst3Editor* editor,
                               const std::vector<std::string>& presetFolder, const std::string& presetName)
    : CViewContainer(CRect(x, y, x + width, y + height)), presetName(presetName), views(controls),
      presetFolder(presetFolder), editor(editor) {
    const CRect size(x, y, x + width, y + height);
    setBackgroundColor(kTransparentCColor);
    setViewSize(size);
    setMouseableArea(size);
    setAutosizingEnabled(false);

    COnOffButton* display = makeButton("presets_display_background.png", 0, this, displayTag);
    const CCoord displayWidth = display->getWidth();
    addView(display);

    // The label takes the display button's rectangle and is added after it, so it draws over the
    // button image.
    nameLabel = new CTextLabel(display->getViewSize(), presetName.empty() ? "Load Presets" : presetName.c_str());
    nameLabel->setHoriAlign(kLeftText);
    nameLabel->setTextInset(CPoint(5, 0));
    nameLabel->setFontColor(CColor(224, 224, 224, 255));
    nameLabel->setBackColor(kTransparentCColor);
    nameLabel->setFrameColor(kTransparentCColor);
    nameLabel->setTransparency(true);
    addView(nameLabel);

    // The save button sits 5 pixels right of the display, with its position truncated to a whole
    // pixel. Without a display image the width is 0, so the button sits at 5.
    const CCoord saveLeft = displayWidth > 0 ? static_cast<CCoord>(static_cast<int32>(displayWidth + 5)) : 5;
    addView(makeButton("presets_save_button.png", saveLeft, this, saveTag));
}

PresetsManager::~PresetsManager() {
    if (dialog) {
        // Ends the program; its answer can no longer reach this strip.
        const SharedPointer<CNewFileSelector> open = dialog;
        // `dialog` is cleared before `cancel`, so a callback fired by the cancel fails its `ended
        // != dialog.get()` test. The local copy keeps the selector alive through the call.
        dialog = nullptr;
        open->cancel();
    }
    // A destructor must not throw, and handing over the name can allocate.
    try {
        if (editor != nullptr && editor->getQelController() != nullptr) editor->getQelController()->setPresetName(presetName);
    } catch (...) {
        // Without memory the next window shows "Load Presets".
    }
}

void PresetsManager::valueChanged(CControl* button) {
    try {
        if (dialog) return; // one dialog at a time
        if (button->getTag() == displayTag) load();
        else if (button->getTag() == saveTag) save();
    } catch (...) {
        // A dialog or file failure leaves everything as it was.
    }
}

std::string PresetsManager::findPresetFolder() const {
    std::string path;
    std::string error;
    // An empty result makes `runDialog` skip `setInitialDirectory`.
    if (!getUserBaseFolder(1, path, error)) return "";
    if (!createDirectoryPath(path, presetFolder, error)) return "";
    return path;
}

std::string PresetsManager::noDialogMessage(const std::string& folder) {
    std::string shown = folder;
    // Only an absolute HOME is used. With HOME "/home/u", the folder "/home/u/Music/P" is shown as
    // "~/Music/P".
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        const std::string prefix = std::string(home) + "/";
        if (shown.compare(0, prefix.size(), prefix) == 0) shown = "~/" + shown.substr(prefix.size());
    }
    return "Saving and loading presets needs\nzenity or kdialog. Preset folder:\n" +
           (shown.empty() ? std::string("(none could be made)") : shown);
}

std::string PresetsManager::notReplacedMessage(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    return "A preset file \"" + name + "\"\nexists already and was not replaced.\nSave as \"" + name + "\" to replace it.";
}

std::string PresetsManager::withPresetExtension(const std::string& path) {
    return withExtensionIfNone(path, "xml", "/\\");
}

void PresetsManager::runDialog(const SharedPointer<CNewFileSelector>& selector, const std::string& folder,
                               void (PresetsManager::*chosen)(const std::string& path, const std::string& folder)) {
    if (!folder.empty()) selector->setInitialDirectory(folder);
    dialog = selector;
    // The callback runs only while this strip exists: its destructor cancels the dialog.
    const bool shown = selector->run([this, folder, chosen](CNewFileSelector* ended) {
        // A callback from a selector that is no longer the open one, such as one cancelled by the
        // destructor, is ignored.
        if (ended != dialog.get()) return;
        // `keep` holds the selector alive while `dialog` is cleared and `chosen` runs, since
        // `ended` points into it. Clearing first lets `chosen` open an alert without being taken
        // for a second dialog.
        const SharedPointer<CNewFileSelector> keep = dialog;
        dialog = nullptr;
        try {
            // A cancelled dialog or an empty choice ends here with nothing changed.
            if (ended->getNumSelectedFiles() < 1 || ended->getSelectedFile(0) == nullptr) return;
            (this->*chosen)(ended->getSelectedFile(0), folder);
        } catch (...) {
            // A file failure leaves everything as it was.
        }
    });
    if (!shown) {
        // The dialog is cleared only if it is still this selector.
        if (dialog == selector) dialog = nullptr;
        showAlert(noDialogMessage(folder));
    }
}

void PresetsManager::load() {
    const std::string folder = findPresetFolder();
    const SharedPointer<CNewFileSelector> selector =
        SharedPointer<CNewFileSelector>::adopt(FileSelectorFactory::create(getFrame(), CNewFileSelector::kSelectFile));
    selector->setTitle("Choose a Preset");
    selector->addFileExtension(CFileExtension("", "xml"));
    selector->setAllowMultiFileSelection(false);
    runDialog(selector, folder, &PresetsManager::loadFrom);
}

void PresetsManager::loadFrom(const std::string& chosen, const std::string&) {
    // The count of editor controls is the expected count, so a file holding a different number of
    // values is rejected before any control changes.
    const auto preset = PresetFile::read(chosen, views->size());
    if (!preset) {
        showAlert("Error reading presets!");
        return;
    }
    presetName = preset->name;
    nameLabel->setText(presetName);
    editor->applyValues(preset->values);
}

void PresetsManager::save() {
    const std::string folder = findPresetFolder();
    const SharedPointer<CNewFileSelector> selector = SharedPointer<CNewFileSelector>::adopt(
        FileSelectorFactory::create(getFrame(), CNewFileSelector::kSelectSaveFile));
    selector->setTitle("Save the Presets to");
    selector->setDefaultExtension(CFileExtension("", "xml"));
    runDialog(selector, folder, &PresetsManager::saveTo);
}

void PresetsManager::saveTo(const std::string& chosen, const std::string& folder) {
    const std::string checked = checkedSavePath(chosen, folder);
    // An unusable choice stays empty and skips the write. `path` differs from `checked` only when
    // ".xml" was added: "Warm" in "/p" becomes "/p/Warm.xml", and if that file exists the save
    // stops. "Warm.xml" typed in full is replaced, as the dialog asked.
    const std::string path = checked.empty() ? checked : withPresetExtension(checked);
    if (path != checked && pathMayExist(path)) {
        // The dialog asked (if at all) about the name as typed, not about
        // the preset file it would replace.
        showAlert(notReplacedMessage(path));
        return;
    }
    std::vector<float> values;
    values.reserve(views->size());
    // Values are collected in `views` order, the same order in which `loadFrom` checks the count.
    for (CControl* view : *views) values.push_back(view->getValue());
    std::string error;
    // The name stored in the file comes from the path, not from `presetName`.
    if (path.empty() || !PresetFile::write(path, PresetFile::nameFromPath(path), values, error)) {
        showAlert("Error saving presets!");
        return;
    }
    presetName = PresetFile::nameFromPath(path);
    nameLabel->setText(presetName);
}

void PresetsManager::showAlert(const std::string& message) {
    CFrame* frame = getFrame();
    // Without a frame the alert is dropped, and the caller's early return still leaves everything
    // as it was.
    if (frame == nullptr) return;
    const Steinberg::ViewRect& rect = editor->getRect();
    // The alert covers the whole editor rectangle from the frame's origin.
    frame->addView(new QELAlert(CRect(0, 0, rect.getWidth(), rect.getHeight()), message.c_str()));
}
