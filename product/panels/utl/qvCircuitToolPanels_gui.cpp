/*
 * Supplies the row tables, hooks and button handlers for two small tool panels built on the shared
 * frame. A press on an editor button reaches a command hook, which casts the panel to its class
 * and runs the handler. The handler binds a modal editor to the module, lets the module attach its
 * record, shows the editor and then rebuilds the module, unless the module went away meanwhile.
 * The tube panel also tints its background before the frame loads the controls, and its refresh
 * hook reads the two level knobs back from the module.
 */
#include "product/panels/utl/qvCircuitToolPanels.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelControl/qelControl.h"
#include "product/panels/tweak/qvTubeStageEditor.h"
#include "product/panels/tweak/qvTweakEditors.h"
#include "product/panels/frame/qvPanelRows.h"
#include "product/modules/utility/utl_tonestack.h"
#include "product/modules/utility/utl_tube.h"

#include <cstdint>
#include <random>

namespace {

using qvrows::command;
using qvrows::effect;
using qvrows::kNone;
using qvrows::knob;
using qvrows::Rows;

// The button opening the module's editor.
constexpr qvAmpPanelRow editorButton(const char* id) { return command(id, kNone, kNone); }

constexpr Rows<4> kTonestackRows = {
    knob("IDS_BASS", qvToneStackId::Bass),
    knob("IDS_MID", qvToneStackId::Mid),
    knob("IDS_TREBLE", qvToneStackId::Treble),
    editorButton("IDS_TONESTACK"),
};
// These indices must follow the order of kTubeRows, since tubeRefresh uses them to pick both the
// parameter id and the control.
enum : int { kInputRow, kOutputRow, kTubeRow };
constexpr Rows<3> kTubeRows = {
    knob("IDS_INPUT_ADJUST", qvTubeStageId::InputLevel),
    knob("IDS_OUTPUT_ADJUST", qvTubeStageId::OutputLevel),
    editorButton("IDS_TUBE"),
};

// The unchecked cast holds because these hooks sit in the spec that utl_tonestack_gui passes to
// its base; the tube hook relies on the same pairing.
void tonestackCommand(qvAmpPanel& panel, int) { static_cast<utl_tonestack_gui&>(panel).OnTonestack(); }
void tubeCommand(qvAmpPanel& panel, int) { static_cast<utl_tube_gui&>(panel).OnTube(); }

// The output level is read first, then the input level, through one holder.
void tubeRefresh(qvAmpPanel& panel)
{
    float value = 0.0f;
    for (int row : {kOutputRow, kInputRow}) {
        panel.paramFromCore(panel.getSpec().rows[row].paramId, value);
        // A row without a window, or with one that is not a qelControl, is skipped.
        if (auto* control = dynamic_cast<qelControl*>(panel.rowWindow(row))) control->setValue(value);
    }
}

const qvPanelHooks kTonestackHooks{nullptr, &tonestackCommand, nullptr, nullptr};
const qvPanelHooks kTubeHooks{nullptr, &tubeCommand, nullptr, &tubeRefresh};

// The order is fixed by the panel constructors, which ask for index 0 for the tone stack and 1 for
// the tube stage. The index is not range-checked.
const qvAmpPanelSpec kSpecs[2] = {
    effect("utl_tonestack", "IDS_UTL_TONESTACK_GUI", "utl_tonestack_background.jpg", kTonestackRows)
        .hooks(&kTonestackHooks),
    effect("utl_tube", "IDS_UTL_TUBE_GUI", "utl_tube_background.jpg", kTubeRows).hooks(&kTubeHooks),
};

// The tint's random part comes from a generator of the panels' own.
unsigned nextTintNumber()
{
    // One generator serves all tube panels, so successive panels draw successive numbers. The seed
    // is constant, so the sequence repeats in each run.
    static std::minstd_rand generator(20061);
    return static_cast<unsigned>(generator());
}

// The editor closed: the module rebuilds its blocks from the record once.
void reprepare(Zed_miscCoreAccess* core)
{
    if (core == nullptr) return;
    core->unprepare();
    core->prepare();
}

}  // namespace

const qvAmpPanelSpec& qvCircuitToolPanelSpecAt(int index) { return kSpecs[index]; }

void utl_tonestack_gui::OnTonestack()
{
    qvTonestackEditor editor(this, wxID_ANY, "Tonestack", wxDefaultPosition, wxSize(400, 300),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    if (m_pCore == nullptr) return;
    // Binding comes before the modal loop so that a module removed while the editor is open is
    // noticed and isDetached can report it afterwards.
    editor.guard.bind(m_pCore);
    m_pCore->setupTweakableItem(static_cast<TweakModuleTonestack*>(&editor), 0);
    editor.guard.showModal();
    // After a detach m_pCore may no longer be valid, so the rebuild is skipped.
    if (!editor.guard.isDetached()) reprepare(m_pCore);
}

bool utl_tube_gui::OnCreatePanelAndControls()
{
    const auto address = reinterpret_cast<std::uintptr_t>(this);
    // The remainder runs from 0 to 127, so the hue shift lies between 0.05 and -0.077; a remainder
    // of 50 gives no shift.
    tintHue = 0.05f - static_cast<float>(address % 128) * 0.001f;
    // The factor runs from 1.1 down to 0.902; a draw ending in 50 gives 1.0, the unchanged
    // brightness.
    tintBrightness = 1.1f - static_cast<float>(nextTintNumber() % 100) * 0.002f;
    if (m_pBackground != nullptr && m_pBackground->Ok()) m_pBackground->modulateHSL(tintHue, 0.0f, 0.0f, tintBrightness);
    return qvAmpPanel::OnCreatePanelAndControls();
}

void utl_tube_gui::OnTube()
{
    qvTubeStageEditor editor(this, wxID_ANY, "Tube", wxDefaultPosition, wxSize(400, 300),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    if (m_pCore == nullptr) return;
    editor.guard.bind(m_pCore);
    m_pCore->setupTweakableItem(static_cast<TweakModuleTubeV2*>(&editor), 0);
    editor.guard.showModal();
    if (!editor.guard.isDetached()) reprepare(m_pCore);
}

void qvRegisterCircuitToolPanels()
{
    // The names given here are the same module names that kSpecs carries.
    qelRegisterModulePanel<utl_tonestack_gui>("utl_tonestack");
    qelRegisterModulePanel<utl_tube_gui>("utl_tube");
}
