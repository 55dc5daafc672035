// The effect panels: tables of the shared panel frame (qvAmpPanel), one per
// effect module, registered as panel factories under the modules' names.
#pragma once

#include "product/panels/frame/qvAmpPanel.h"

// The effect panels that have a name here, at their places in the table
// (checked against their modules' names); a panel nothing names needs no entry,
// only its place in the table after them. Every panel of the table is
// registered under its own module's name.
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
    kQvFxGr8,
    kQvFxEcho,
    kQvFxDelay,
    kQvFxDelay2,
    kQvFxNamedPanels,
};

// The number of effect panels in the table.
int qvFxPanelCount();
// The effect panel at index (0 to qvFxPanelCount() - 1).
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
using fx_gr8_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxGr8>;
using fx_02_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxEcho>;

// The four-tap delay's panel and the two-tap delay's, the same rows on their own backgrounds.
using delay_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxDelay>;
using delay2_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxDelay2>;

// Registers every effect panel's factory under its module's name.
void qvRegisterFxPanels();

// A "Character k" row (tag k - 1): the filter editor on the module's Character k
// filter, modal, the module binding it.
void qvCharacterCommand(qvAmpPanel& panel, int row);
