// The effect panels: tables of the shared panel frame (qvAmpPanel), one per
// effect module, registered as panel factories under the modules' names.
#pragma once

#include "product/panels/frame/qvAmpPanel.h"

// The effect panels, in table order.
enum : int {
    kQvFxChorus,
    kQvFxFlanger,
    kQvFxPhaser,
    kQvFxVolume,
    kQvFxCompressorSimple,
    kQvFxCompressorTube,
    kQvFxCompressor2,
    kQvFxNoisegate,
    kQvFxEq8,
    kQvFxEq3,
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
using compressor_simple_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxCompressorSimple>;
using compressor_tube_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxCompressorTube>;
using compressor2_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxCompressor2>;
using fx_noisegate_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxNoisegate>;
using eq8_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxEq8>;
using fx_01_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxEq3>;

// Registers the effect panel factories.
void qvRegisterFxPanels();
