// The one frame of the amplifier, preamp and power-amp panels: it loads the
// skin panel, finds the controls of its table, sends what the user turns or
// presses, reads the module back into the controls and enables them, all as
// the table's rows say. The fourteen panel classes only name their table.
#pragma once

#include "product/panels/frame/qvAmpPanelTable.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"

#include <wx/timer.h>

#include <utility>
#include <vector>

class qvAmpPanel : public qelModulePanel {
public:
    qvAmpPanel(const qvAmpPanelSpec& spec, qelGenericGUI* editor, Zed_miscCoreAccess* module,
               Zed_miscNativeAccess* engine, const wxPoint& position);
    ~qvAmpPanel() override;

    const qvAmpPanelSpec& getSpec() const { return spec; }
    // The window of a row, null when the skin does not define it (or not as the row's class).
    wxWindow* controlOf(const char* xrcId) const;
    // The window of row i, null when not found or forgotten.
    wxWindow* rowWindow(int row) const { return windows[static_cast<size_t>(row)]; }
    // Empties a row's slot (a control the panel removed).
    void forgetRow(int row) { windows[static_cast<size_t>(row)] = nullptr; }
    // The frame's refresh, for a hook that adds to it.
    void refreshRows();

    void OnEnableDisableControls() override;
    int OnGetButtonsMask() override { return spec.buttonsMask; }
    wxString OnGetBackgroundBitmap() override;
    bool OnCreatePanelAndControls() override;
    void OnDebugToggle(wxCommandEvent& event) override;
    wxPoint getPreferredButtonPosition() override;
    void OnReflectPresetOnGUI() override;

    // Knob-type rows (scroll events) and button rows (clicks).
    void OnKnobRow(int row);
    void OnButtonRow(int row);
    // One tick of the polling timer: the panel's own tick, unless one is still running.
    void OnTimer(wxTimerEvent& event);
    bool isTicking() const { return busy; }
    wxTimer* getTimer() const { return timer; }
    // The module's enabled state; false without a module.
    bool moduleEnabled();

private:
    // Switch states read once per refresh; an unanswered read is false.
    class States;
    void findControls();
    void bindEvents();
    void sendKnob(int row, const qvAmpPanelRow& r);
    void refreshInRowOrder();
    void applyEnabling(bool enabled, States& state);
    static bool notifies(const qvAmpPanelRow& r);
    void sendChannel(int position);
    void sendFat(int position);

    const qvAmpPanelSpec& spec;
    std::vector<wxWindow*> windows;
    wxTimer* timer = nullptr;
    bool busy = false;
};

// The timer id of panels that poll their module.
constexpr int kQvPanelTimerId = 100;

// The name a filter type knob shows for a code (second-order names; "Error" outside 1 to 11).
wxString qvFilterTypeName(int code);

// Gain-reduction meter tick: reads the module's read-out (kQvParamMeter) and
// shows it on the meter as read-out / scale, 0 while the module is bypassed.
void qvShowGainReduction(qvAmpPanel& panel, const char* meterId, float scale);

// Knob value to module value and back, in single precision.
float qvAmpKnobToModule(float knob, qvAmpConvert convert);
float qvAmpModuleToKnob(float value, qvAmpConvert convert);

// The panel classes: a panel of the table entry At(K).
template <const qvAmpPanelSpec& (*At)(int), int K>
class qvTablePanel : public qvAmpPanel {
public:
    qvTablePanel(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                 const wxPoint& position)
        : qvAmpPanel(At(K), editor, module, engine, position)
    {
    }
};

// Registers the panels At(0) to At(N - 1) under their modules' names.
template <const qvAmpPanelSpec& (*At)(int), int... K>
void qvRegisterTablePanels(std::integer_sequence<int, K...>)
{
    (qelRegisterModulePanel<qvTablePanel<At, K>>(At(K).module), ...);
}

template <int K>
using qvAmpPanelOf = qvTablePanel<qvAmpPanelSpecAt, K>;

using amp_harlundBasalt_gui = qvAmpPanelOf<0>;
using amp_harlundDiruzeruvu_gui = qvAmpPanelOf<1>;
using pre_harlundBasalt_gui = qvAmpPanelOf<2>;
using amp_harlundCobalt_gui = qvAmpPanelOf<3>;
using pre_harlundCobalt_gui = qvAmpPanelOf<4>;
using amp_harlundQuarry_gui = qvAmpPanelOf<5>;
using amp_harlundHeron_gui = qvAmpPanelOf<6>;
using pre_harlundHeron_gui = qvAmpPanelOf<7>;
using amp_harlundMeridian_gui = qvAmpPanelOf<8>;
using pre_harlundMeridian_gui = qvAmpPanelOf<9>;
using power_01_gui = qvAmpPanelOf<10>;
using power_harlundBasalt_gui = qvAmpPanelOf<11>;
using power_harlundHeron_gui = qvAmpPanelOf<12>;
using power_harlundMeridian_gui = qvAmpPanelOf<13>;

// Registers the fourteen panel factories under their modules' names.
void qvRegisterAmpPanels();
