// QuovaneVST.so: the VST 2 entry under its two names. The .so is the bridge
// alone: the effect runs in a helper process beside it (bridge/qelVstBridge.h).
#include "plugins/vst/bridge/qelVstBridge.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback host) { return qelVstBridgeCreate(host); }

// Older hosts look the entry up as "main".
extern "C" AEffect* qelVstMainAlias(audioMasterCallback host) __asm__("main");
extern "C" AEffect* qelVstMainAlias(audioMasterCallback host) { return qelVstBridgeCreate(host); }
