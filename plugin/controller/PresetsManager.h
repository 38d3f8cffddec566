#pragma once

#include <string>
#include <vector>

#include "platform/gui/CControl.h"
#include "platform/gui/CControlListener.h"
#include "platform/gui/CNewFileSelector.h"
#include "platform/gui/CTextLabel.h"
#include "platform/gui/CViewContainer.h"

class QelVst3Editor;

// The preset strip on the editor's panel: a display button showing the
// current preset's name (a click chooses a preset file and applies it to
// every control of the editor) and a save button (a click writes every
// control's value to a preset file; see PresetFile). 205 x 28 pixels at
// (x, y) of the panel.
//
// The dialogs open in the preset folder, `presetFolder` below the user's
// music folder (made when missing), or where the platform chooses when that
// folder cannot be had. They do not block: the host's run loop goes on while
// the user chooses, and the load or save finishes when the dialog ends. One
// dialog at a time: a click on either button while one is open does
// nothing. The strip going away (the window closes) ends an open dialog,
// and nothing of its answer is used. Without a dialog program an alert says
// what is needed and where the preset folder is.
//
// A preset file that cannot be read, or a save that fails, shows an alert
// box over the window and changes nothing: the name shown stays that of the
// last preset loaded or saved. A name chosen for saving without an
// extension gets ".xml", so that the load dialog's filter shows it; when the
// dialog answers such a name and that ".xml" file exists, the dialog did not
// ask about replacing it, so it is kept and an alert names it. (The
// platform's save dialog adds the extension and asks itself.)
//
// A loaded preset goes to the editor (QelVst3Editor::applyValues): each
// value to its view and on as one edit gesture per control (beginEdit,
// valueChanged, endEdit), so hosts record the load like the user's edits;
// the product editor takes the preset as one whole.
//
// The strip hands its preset name to the controller when it goes away (the
// window closes), so the next window shows it again.
//
// Main thread.
class PresetsManager : public VSTGUI::CViewContainer, public VSTGUI::CControlListener {
public:
    static constexpr VSTGUI::int32 displayTag = -1;
    static constexpr VSTGUI::int32 saveTag = -2;
    static constexpr VSTGUI::CCoord width = 205;
    static constexpr VSTGUI::CCoord height = 28;

    // `controls` is the editor's list of views (not owned; it outlives the
    // strip, which the editor's frame releases first).
    PresetsManager(int x, int y, std::vector<VSTGUI::CControl*>* controls, QelVst3Editor* editor,
                   const std::vector<std::string>& presetFolder, const std::string& presetName);

    void valueChanged(VSTGUI::CControl* button) override;

    const std::string& getPresetName() const { return presetName; }
    VSTGUI::CTextLabel* getNameLabel() const { return nameLabel; }

    // Where the dialogs start: the preset folder, made when missing; empty
    // when it cannot be had.
    std::string findPresetFolder() const;
    // The dialog now open, null when none is.
    VSTGUI::CNewFileSelector* getOpenDialog() const { return dialog.get(); }

    // The alert's text when no dialog program can be run.
    static std::string noDialogMessage(const std::string& folder);
    // The path a preset is saved at for the name or path the user chose:
    // ".xml" appended when its last component has no extension.
    static std::string withPresetExtension(const std::string& path);
    // The alert's text when `path` exists and the dialog's answer lacked its
    // extension: the user was not asked about replacing that file.
    static std::string notReplacedMessage(const std::string& path);

protected:
    ~PresetsManager() override;

private:
    void load();
    void save();
    // Shows `selector` and keeps it as the open dialog until `chosen` has
    // run (with the chosen path) or it ended without a choice.
    void runDialog(const VSTGUI::SharedPointer<VSTGUI::CNewFileSelector>& selector, const std::string& folder,
                   void (PresetsManager::*chosen)(const std::string& path, const std::string& folder));
    void loadFrom(const std::string& path, const std::string& folder);
    void saveTo(const std::string& path, const std::string& folder);
    void showAlert(const std::string& message);

    std::string presetName;
    VSTGUI::CTextLabel* nameLabel = nullptr;
    std::vector<VSTGUI::CControl*>* views;
    std::vector<std::string> presetFolder;
    QelVst3Editor* editor;
    VSTGUI::SharedPointer<VSTGUI::CNewFileSelector> dialog;
};
