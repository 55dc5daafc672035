// The panels of the single tone-stack and single tube-stage tools: three tone
// knobs or two level knobs on the effect panel frame, and a button that opens
// the tone-stack or tube-stage editor straight on the module's record.
#pragma once

#include "product/panels/frame/qvAmpPanel.h"

// The two panels' tables: tone stack, then tube stage.
const qvAmpPanelSpec& qvCircuitToolPanelSpecAt(int index);

class utl_tonestack_gui : public qvAmpPanel {
public:
    utl_tonestack_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                      const wxPoint& position)
        : qvAmpPanel(qvCircuitToolPanelSpecAt(0), editor, module, engine, position)
    {
    }
    // The "Tonestack" button: the chooser on the module's record, then one re-prepare.
    void OnTonestack();
};

class utl_tube_gui : public qvAmpPanel {
public:
    utl_tube_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                 const wxPoint& position)
        : qvAmpPanel(qvCircuitToolPanelSpecAt(1), editor, module, engine, position)
    {
    }
    // Tints the background a little, differently for every panel, before the frame loads the controls.
    bool OnCreatePanelAndControls() override;
    // The "Tube" button: the tube editor on the module's stage, then one re-prepare.
    void OnTube();
    // The tint this panel chose: hue shift and brightness factor.
    float tintHue = 0.0f;
    float tintBrightness = 1.0f;
};

void qvRegisterCircuitToolPanels();
