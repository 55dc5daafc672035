// Must not compile: the Basalt's bright switch spelled by position with its
// notify and refresh flags swapped. A row is built by name (qvRowBuilder).
#include "product/panels/frame/qvAmpPanelTable.h"

constexpr qvAmpPanelRow kBright = {"IDS_BRIGHT",        qvAmpControl::Switch, 181,  qvAmpSend::Pressed, true,
                                   false,               qvAmpEnable::ModuleAndOn, 180, nullptr,           nullptr,
                                   qvAmpConvert::None, true,                 true, false};
