// The product's editor window: loads the skin (resource handlers, the resource
// file with its fallback, the two filler images), creates the window with its
// scroll bar, the chain header and the first rack.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"

class wxScrollEvent;

class QvZedGUI : public qelGenericGUI {
public:
    QvZedGUI(Zed_miscNativeAccess* engine, wxWindow* parent);
    ~QvZedGUI() override;

    bool OnCreatePanel() override;
    void OnRefreshGUI() override;
    qelModulePanel* createHeaderPanel(wxPoint& position) override;

    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnScrollbar(wxScrollEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};

// Registers the resource handlers the skin needs (once per process).
void qvAddSkinXmlHandlers();

// The GUI library's start-up: fills the core's seams with the real editor, panels
// and dialogs (editor factory, splitter panels, message boxes, file chooser,
// program-change poster, convolver notices, screen height). Call once on the GUI
// thread before the first engine is created.
void qvInstallEditorGui();
// For a plug-in, whose toolkit has a display only once a host opens an editor:
// the image handlers and qvInstallEditorGui, the first time it is called.
void qvInstallPluginEditorGuiOnce();
// What the editor lacks when its skin is not in the resource root, and where it
// was looked for, as the editor's window shows it; "" when the skin is there.
wxString qvMissingEditorData();
