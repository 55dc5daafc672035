// QuovaneVST.so: the VST 2 entry under its two names and the toolkit application
// the first effect instance's wxInitialize creates.
#include "platform/x11/qelDllApp.h"
#include "plugins/vst/qelVSTWrapper.h"

namespace {

struct InstallApplication {
    InstallApplication() { qelInstallDllApp(); }
} installApplication;

}  // namespace

// Older hosts look the entry up as "main".
extern "C" AEffect* qelVstMainAlias(audioMasterCallback host) __asm__("main");
extern "C" AEffect* qelVstMainAlias(audioMasterCallback host) { return VSTPluginMain(host); }
