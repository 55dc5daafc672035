// QuovaneAU.so: the effect and view entries (qelAuWrapperEntry, qelAuWrapperViewEntry)
// and the toolkit application the first effect instance's wxInitialize creates.
#include "platform/x11/qelDllApp.h"

namespace {

struct InstallApplication {
    InstallApplication() { qelInstallDllApp(); }
} installApplication;

}  // namespace
