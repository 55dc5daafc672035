// The convolver and convolution reverb panels.
#include "product/panels/fx/qvImpulsePanels.h"

#include "product/panels/fx/qvImpulseList.h"
#include "product/modules/cabinet/convolver.h"
#include "product/modules/delay/reverb_3.h"
#include "product/panels/frame/qvPanelRows.h"

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelDropDown/qelDropDown.h"


namespace {

using namespace qvrows;

// The impulse list: its selection runs the panel's command hook.
constexpr qvAmpPanelRow fileList(const char* id)
{
    return command(id, kQvIdImpulseName, kNone).kind(qvAmpControl::DropDown);
}

// Both name fields hold 255 units: UTF-32 characters in the convolver's
// record, UTF-8 bytes in the reverb's.
const qvImpulseListSpec kConvolverList{
    "impulses",
    "Load external *.wav IR file. (Only the file name will be stored in preset.)\n"
    "Please consider copying the file(s) or directory directly into\n\n",
    255, false, "convolver_gui"};
const qvImpulseListSpec kReverbList{
    "reverbs",
    "Load external *.wav file. (Only the file name will be stored in preset.)\n"
    "Please consider copying the file(s) or directory directly into\n\n",
    255, true, "reverb_3_gui"};

// Convolver rows, in the order the panel finds them.
enum : int { kForceDown, kHiRes, kConvLoad, kConvList, kBass, kTreble, kTypeA, kTypeB };
constexpr Rows<8> kConvolverRows = {
    toggle("IDS_FORCE_DOWNSAMPLING", kQvIdForceDownsampling, false), toggle("IDS_HIRES", kQvIdHighResolution, false),
    command("IDS_LOAD", kNone, kNone),            fileList("IDS_DROPDOWN_FILES"),
    knob("IDS_BASS", kQvIdBassAdjust),            knob("IDS_TREBLE", kQvIdTrebleAdjust),
    knob("IDS_TYPE_A", kQvIdStressA),             knob("IDS_TYPE_B", kQvIdStressB),
};

enum : int { kReverbLoad, kReverbFiles, kWet };
constexpr Rows<3> kReverbRows = {
    command("IDS_LOAD", kNone, kNone),
    fileList("IDS_DROPDOWN_FILES"),
    knob("IDS_WET_MIX", qvConvolutionReverbId::Amount),
};
static_assert(complete(kConvolverRows) && complete(kReverbRows));

qelDropDown* listOf(qvAmpPanel& panel, int row) { return dynamic_cast<qelDropDown*>(panel.rowWindow(row)); }

// Fills a panel's impulse list from the folder: any panel built from the table,
// whatever its class.
void enumerateInto(qvAmpPanel& panel, int row, const wxString& folder)
{
    if (qelDropDown* list = listOf(panel, row)) qvEnumerateImpulses(*list, folder);
}

void convolverAdjust(qvAmpPanel& panel)
{
    // The list first, then the notice.
    enumerateInto(panel, kConvList, qvImpulseFolder(kConvolverList));
    if (auto* load = dynamic_cast<qelControl*>(panel.rowWindow(kConvLoad)))
        load->setToolTip(qvImpulseLoadNotice(kConvolverList), false);
}

// The module's file: the flag first, then the name.
void showConvolverImpulse(qvAmpPanel& panel)
{
    bool relative = false;
    panel.paramFromCore(kQvIdRelativeName, relative);
    wxString name;
    panel.paramFromCore(kQvIdImpulseName, name);
    if (qelDropDown* list = listOf(panel, kConvList)) qvShowImpulse(*list, relative, name);
}

// The module has loaded (or refused) the file by the time the sends return:
// the list shows the file it plays.
void convolverCommand(qvAmpPanel& panel, int row)
{
    if (row == kConvList)
        qvChooseListedImpulse(panel, listOf(panel, kConvList), kConvolverList);
    else
        qvLoadExternalImpulse(panel, listOf(panel, kConvList), convolver_gui::g_importIrDirectory, kConvolverList);
    showConvolverImpulse(panel);
}

// A stress change restarts the engine's fade-in from silence.
void convolverAfterKnob(qvAmpPanel& panel, int row)
{
    if ((row != kTypeA && row != kTypeB) || panel.m_pZedPlugin == nullptr) return;
    panel.m_pZedPlugin->doSkipProcessing(false, true);
    panel.m_pZedPlugin->dontSkipProcessing();
}

void pressFrom(qvAmpPanel& panel, int row, int id, bool& holder)
{
    panel.paramFromCore(id, holder);
    if (auto* button = dynamic_cast<qelPushButton*>(panel.rowWindow(row))) button->press(holder, false);
}

void knobsFrom(qvAmpPanel& panel, int first, int last)
{
    float value = 0.0f;
    for (int row = first; row <= last; ++row) {
        panel.paramFromCore(panel.getSpec().rows[row].paramId, value);
        if (auto* knob = dynamic_cast<qelControl*>(panel.rowWindow(row))) knob->setValue(value);
    }
}

void convolverRefresh(qvAmpPanel& panel)
{
    bool state = false;
    pressFrom(panel, kHiRes, 119, state);
    pressFrom(panel, kForceDown, 117, state);
    showConvolverImpulse(panel);
    knobsFrom(panel, kBass, kTypeB);
}

void reverbAdjust(qvAmpPanel& panel)
{
    if (auto* load = dynamic_cast<qelControl*>(panel.rowWindow(kReverbLoad)))
        load->setToolTip(qvImpulseLoadNotice(kReverbList), false);
    enumerateInto(panel, kReverbFiles, qvImpulseFolder(kReverbList));
}

// The stored name selects its entry whatever 118 says; a name without one (a
// full path from Load) is shown as the list's text.
void showReverbImpulse(qvAmpPanel& panel)
{
    wxString name;
    panel.paramFromCore(kQvIdImpulseName, name);
    qelDropDown* list = listOf(panel, kReverbFiles);
    if (list != nullptr && !list->SelectByPath(name)) list->UnselectWithString(name);
}

void reverbCommand(qvAmpPanel& panel, int row)
{
    if (row == kReverbFiles)
        qvChooseListedImpulse(panel, listOf(panel, kReverbFiles), kReverbList);
    else
        qvLoadExternalImpulse(panel, listOf(panel, kReverbFiles), reverb_3_gui::g_importIrDirectory, kReverbList);
    showReverbImpulse(panel);
}

void reverbRefresh(qvAmpPanel& panel)
{
    showReverbImpulse(panel);
    knobsFrom(panel, kWet, kWet);
}

const qvPanelHooks kConvolverHooks{&convolverAfterKnob, &convolverCommand, &convolverAdjust, &convolverRefresh};
const qvPanelHooks kReverbHooks{nullptr, &reverbCommand, &reverbAdjust, &reverbRefresh};

const qvAmpPanelSpec kSpecs[2] = {
    effect("convolver", "IDS_CONVOLVER_GUI", "convolver_background.jpg", kConvolverRows).hooks(&kConvolverHooks),
    effect("reverb_3", "IDS_REVERB_3_GUI", "reverb_3_background.jpg", kReverbRows).hooks(&kReverbHooks),
};

}  // namespace

wxString convolver_gui::g_importIrDirectory;
wxString reverb_3_gui::g_importIrDirectory;

convolver_gui::convolver_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                             const wxPoint& position)
    : qvAmpPanel(kSpecs[0], editor, module, engine, position)
{
}

void convolver_gui::enumerateFiles(wxString folder)
{
    enumerateInto(*this, kConvList, folder);
}

reverb_3_gui::reverb_3_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                           const wxPoint& position)
    : qvAmpPanel(kSpecs[1], editor, module, engine, position)
{
}

void reverb_3_gui::enumerateFiles(wxString folder)
{
    enumerateInto(*this, kReverbFiles, folder);
}

const qvAmpPanelSpec& qvImpulsePanelSpecAt(int index) { return kSpecs[index]; }

void qvRegisterImpulsePanels()
{
    qelRegisterModulePanel<convolver_gui>("convolver");
    qelRegisterModulePanel<reverb_3_gui>("reverb_3");
}
