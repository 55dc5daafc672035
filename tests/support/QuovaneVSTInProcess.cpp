// The same effect as QuovaneVST.so without its bridge: the engine, its editor
// and its toolkit run in the loading process. The reference for tests and
// benchmarks of the bridged plug-in; nothing installs it.
#include "platform/x11/qelDllApp.h"
#include "plugins/vst/qelVSTWrapper.h"

namespace {

struct InstallApplication {
    InstallApplication() { qelInstallDllApp(); }
} installApplication;

}  // namespace
