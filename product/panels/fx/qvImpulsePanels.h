// The panels of the modules that play an impulse file: the cabinet convolver
// and the convolution reverb, on the effect panel frame with the shared
// impulse list and Load button. Each class keeps the folder its Load dialog
// opens in next.
#pragma once

#include "product/panels/frame/qvAmpPanel.h"

class convolver_gui : public qvAmpPanel {
public:
    convolver_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                  const wxPoint& position);
    // Fills the impulse list from the folder.
    void enumerateFiles(wxString folder);

    // Where the next Load dialog of any convolver panel opens; empty at start.
    static wxString g_importIrDirectory;
};

class reverb_3_gui : public qvAmpPanel {
public:
    reverb_3_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                 const wxPoint& position);
    void enumerateFiles(wxString folder);

    // Where the next Load dialog of any convolution reverb panel opens; empty at start.
    static wxString g_importIrDirectory;
};

// The two panels' tables (0: convolver, 1: reverb).
const qvAmpPanelSpec& qvImpulsePanelSpecAt(int index);

void qvRegisterImpulsePanels();
