// The host's side of QuovaneVST: an effect record whose every entry crosses to
// a helper process of ours (quovane-vsthelper, beside this file) that runs the
// effect itself. Audio blocks, parameters and control calls cross through
// shared memory; every wait is bounded and a helper that dies or stops
// answering is replaced at the host's next call from outside the audio thread.
#pragma once

#include "platform/vst2/qelVst2.h"

// Makes one effect: starts its helper and waits for its record; null when the
// host answers no version or the helper cannot start (said on stderr).
AEffect* qelVstBridgeCreate(audioMasterCallback host);
