// The limiter, overdrive pedal, wah, stereo delay and algorithmic reverb
// panels: tables of the shared panel frame (qvAmpPanel), registered as panel
// factories under their modules' names.
#pragma once

#include "product/panels/frame/qvAmpPanel.h"

enum : int {
    kQvStompLimiter,
    kQvStompGuvnor,
    kQvStompScreamer,
    kQvStompWah,
    kQvStompStereoDelay,
    kQvStompReverb2,
    kQvStompPanelCount,
};

// The panel at index (0 to kQvStompPanelCount - 1).
const qvAmpPanelSpec& qvStompPanelSpecAt(int index);
// The panel of a module, or null.
const qvAmpPanelSpec* qvFindStompPanelSpec(const char* module);

using limiter_gui = qvTablePanel<qvStompPanelSpecAt, kQvStompLimiter>;
using ped_guvnor_gui = qvTablePanel<qvStompPanelSpecAt, kQvStompGuvnor>;
using ped_screamer_gui = qvTablePanel<qvStompPanelSpecAt, kQvStompScreamer>;
using wah_gui = qvTablePanel<qvStompPanelSpecAt, kQvStompWah>;
using stereo_delay_gui = qvTablePanel<qvStompPanelSpecAt, kQvStompStereoDelay>;
using reverb_2_gui = qvTablePanel<qvStompPanelSpecAt, kQvStompReverb2>;

void qvRegisterStompPanels();
