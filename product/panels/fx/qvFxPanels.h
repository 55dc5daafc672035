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
    kQvFxGr8,
    kQvFxEcho,
    kQvFxDelay,
    kQvFxDelay2,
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
using fx_gr8_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxGr8>;
using fx_02_gui = qvTablePanel<qvFxPanelSpecAt, kQvFxEcho>;

// The four-tap delay's panel; the two-tap delay's panel is the same with its own background.
class delay_gui : public qvAmpPanel {
public:
    delay_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
              const wxPoint& position)
        : qvAmpPanel(qvFxPanelSpecAt(kQvFxDelay), editor, module, engine, position)
    {
    }

protected:
    delay_gui(const qvAmpPanelSpec& spec, qelGenericGUI* editor, Zed_miscCoreAccess* module,
              Zed_miscNativeAccess* engine, const wxPoint& position)
        : qvAmpPanel(spec, editor, module, engine, position)
    {
    }
};

class delay2_gui : public delay_gui {
public:
    delay2_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
               const wxPoint& position)
        : delay_gui(qvFxPanelSpecAt(kQvFxDelay2), editor, module, engine, position)
    {
    }
};

// Registers the effect panel factories.
void qvRegisterFxPanels();

// A "Character k" row (tag k - 1): the filter editor on the module's Character k
// filter, modal, the module binding it.
void qvCharacterCommand(qvAmpPanel& panel, int row);
