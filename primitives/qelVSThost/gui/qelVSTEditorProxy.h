// The window of a hosted plug-in: its own editor embedded in our dialog's X11
// window, or a page of generated sliders, one per parameter. GUI thread only.
#pragma once

#include "platform/x11/qelX11Embed.h"
#include "primitives/qelVSThost/qelVSThost.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <vector>

class qelSlider;

// One generated slider.
struct vst_param_map {
    int32_t controlId = 0;
    int32_t index = 0;
    qelSlider* control = nullptr;
    float value = 0.0f;
    wxString label;
    wxString display;
    wxString name;
};

class qelVSTEditorProxy : public wxDialog, public qelVSTEditorWindow {
public:
    static constexpr int kIdleTimerId = 100;
    static constexpr int kIdlePeriodMs = 100;
    // Larger editor sizes are refused.
    static constexpr int kMaxEditorSide = 16384;

    // Stores itself in *editorSlot.
    qelVSTEditorProxy(wxWindow* parent, qelVSTEditorWindow** editorSlot, AEffect* effect, qelVSThost* host);
    ~qelVSTEditorProxy() override;

    // Lets go of the plug-in at once; the window goes once its own events are done.
    bool Destroy() override;
    // Lets go of the plug-in: effEditClose for an editor, then the host's slot is cleared.
    // A second call does nothing.
    void unprepareGUI();

    void closeEditor() override;
    void closeEditorLater(std::function<void()> after) override;
    bool resizeClient(int width, int height) override;

    void OnClose(wxCloseEvent& event);
    void OnTimerIdle(wxTimerEvent& event);
    void OnSlider(wxScrollEvent& event);
    void OnMouse(wxMouseEvent& event);

    bool hasEditor() const { return m_bHasEditor; }
    bool holdsPlugin() const { return m_pEffect != nullptr; }
    const std::vector<vst_param_map>& params() const { return m_params; }
    // The X11 window the plug-in's editor was opened in (0 for generated sliders).
    qelX11Window editorParentWindow() const { return m_xParent; }
    // Windows of this class that exist now.
    static int liveWindows();

private:
    void createSliders();
    void openEditor();
    bool rectSize(wxSize& size);
    static wxString escapePercent(const wxString& text);

    std::atomic<qelVSTEditorWindow**> m_ppEditorSlot;
    AEffect* m_pEffect;
    wxTimer* m_pIdleTimer = nullptr;
    bool m_bHasEditor;
    std::atomic<qelVSThost*> m_pHost;
    std::vector<vst_param_map> m_params;
    qelX11Window m_xParent = 0;
    bool m_bIgnoringMouse = false;
    bool m_bSizedByPlugin = false;

    wxDECLARE_EVENT_TABLE();
};

// Installs the editor window and the plug-in manager for every host.
void qelInstallVSTHostGui();
