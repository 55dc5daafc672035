// The effect panels: tables of the shared panel frame (qvAmpPanel), one per
// effect module, registered as panel factories under the modules' names.
#pragma once

#include "product/qvAmpPanel.h"

// The effect panels, in table order.
enum : int {
    kQvFxChorus,
    kQvFxFlanger,
    kQvFxPhaser,
    kQvFxVolume,
    kQvFxPanelCount,
};

// The effect panel at index (0 to kQvFxPanelCount - 1).
const qvAmpPanelSpec& qvFxPanelSpecAt(int index);
// The effect panel of a module, or null.
const qvAmpPanelSpec* qvFindFxPanelSpec(const char* module);

using chorus_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxChorus>;
using flanger_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxFlanger>;
using fx_03_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxPhaser>;
using fx_volume_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxVolume>;

// Registers the effect panel factories.
void qvRegisterFxPanels();
