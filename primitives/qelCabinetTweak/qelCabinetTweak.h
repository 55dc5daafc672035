// The cabinet editors of the tweak window: cabinet size (item kind 10), speakers
// (kind 12) and microphone (kind 13). Each edits its records in place.
//
// Entry point for the tweak window:
//   qelCabinetTweakOutcome qelOpenCabinetTweak(wxWindow* parent, Zed_miscCoreAccess* module,
//                                              const qelTweakEntry& entry);
// Shows the editor of entry.kind modally, bound to module's dialog guard (the
// module may be null outside a chain). Records: kind 10 entry.record is a
// CABINETBOX_SET; kind 12 entry.record a CABINETBOX_SET and entry.block a
// SPEAKER_MODEL_SET; kind 13 entry.record a MIKING_SET. Answers NotShown for
// another kind or a missing record, ModuleRemoved when the module left the
// chain while the editor was open (nothing was written; do not touch the
// module), else Closed: the caller then re-prepares the module and reloads the
// item's picture.
#pragma once

#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"
#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelModeling/qelCabinetSets.h"

#include <wx/dialog.h>

class Zed_miscCoreAccess;
class qelSlider;
class wxChoice;
class wxScrollEvent;

enum class qelCabinetTweakOutcome { NotShown, Closed, ModuleRemoved };

qelCabinetTweakOutcome qelOpenCabinetTweak(wxWindow* parent, Zed_miscCoreAccess* module, const qelTweakEntry& entry);

// Style the tweak window opens the editors with.
constexpr long kQelCabinetTweakStyle = wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER;

// Inner size of a cabinet in inches; the record is written by "Done" only.
class TweakModuleCabinetBox : public wxDialog {
public:
    enum : int { ID_WIDTH = 10000, ID_HEIGHT = 10001, ID_DEPTH = 10002, ID_DONE = 10027 };

    TweakModuleCabinetBox();
    TweakModuleCabinetBox(wxWindow* parent, wxWindowID id, const wxString& caption,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                          long style = kQelCabinetTweakStyle);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();
    void setStruct(CABINETBOX_SET* record);

    void OnSDoneClick(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnQelslider1Scroll(wxScrollEvent&) {}
    void OnQelsliderScroll(wxScrollEvent&) {}
    void OnQelslider2Scroll(wxScrollEvent&) {}

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    CABINETBOX_SET* record = nullptr;
    float depth = 0.0f;  // inches
    float height = 0.0f;
    float width = 0.0f;
    qelSlider* widthSlider = nullptr;
    qelSlider* heightSlider = nullptr;
    qelSlider* depthSlider = nullptr;
    qelModuleDialogGuard guard{this};

private:
    wxDECLARE_DYNAMIC_CLASS(TweakModuleCabinetBox);
    wxDECLARE_EVENT_TABLE();
};

// Speaker model and number of speakers; both ways out write the choices back.
class TweakModuleSpeakers : public wxDialog {
public:
    enum : int { ID_COUNT = 10025, ID_DONE = 10027, ID_TYPE = 10081 };

    TweakModuleSpeakers();
    TweakModuleSpeakers(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                        long style = kQelCabinetTweakStyle);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();
    void setStruct(CABINETBOX_SET* cabinet, SPEAKER_MODEL_SET* speaker);
    bool assimilateStruct();

    void OnSDoneClick(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    CABINETBOX_SET* cabinet = nullptr;
    SPEAKER_MODEL_SET* speaker = nullptr;
    wxChoice* typeList = nullptr;
    wxChoice* countList = nullptr;
    qelModuleDialogGuard guard{this};

private:
    wxDECLARE_DYNAMIC_CLASS(TweakModuleSpeakers);
    wxDECLARE_EVENT_TABLE();
};

// Microphone model, distance, position and stereo angle; both ways out write
// the settings back.
class TweakModuleMiking : public wxDialog {
public:
    enum : int { ID_ANGLE = 10000, ID_POSITION = 10001, ID_MODEL = 10025, ID_DONE = 10027, ID_DISTANCE = 10040 };

    TweakModuleMiking();
    TweakModuleMiking(wxWindow* parent, wxWindowID id, const wxString& caption,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                      long style = kQelCabinetTweakStyle);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();
    void setStruct(MIKING_SET* record);
    bool assimilateStruct();

    void OnSDoneClick(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    MIKING_SET* record = nullptr;
    wxChoice* modelList = nullptr;
    qelSlider* distanceSlider = nullptr;
    qelSlider* positionSlider = nullptr;
    qelSlider* angleSlider = nullptr;
    qelModuleDialogGuard guard{this};

private:
    wxDECLARE_DYNAMIC_CLASS(TweakModuleMiking);
    wxDECLARE_EVENT_TABLE();
};
