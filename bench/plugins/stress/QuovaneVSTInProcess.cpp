// The same effect as QuovaneVST.so without its bridge: the engine, its editor
// and its toolkit run in the loading process. For the stress host's side-by-side
// comparison only; nothing installs it.
#include "platform/x11/qelDllApp.h"
#include "plugins/vst/qelVSTWrapper.h"

namespace {

struct InstallApplication {
    InstallApplication() { qelInstallDllApp(); }
} installApplication;

}  // namespace
