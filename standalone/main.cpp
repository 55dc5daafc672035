// The standalone application's process entry: Xlib and GDK are made ready for
// hosted plug-in editors, then the toolkit builds MyApp and runs it. When audio
// must start again after its device went away, the program starts itself anew.
#include "platform/x11/qelX11Embed.h"
#include "standalone/MyApp.h"

#include <unistd.h>

#include <cstring>
#include <vector>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv)
{
    qelPrepareX11Embedding();
    const int result = wxEntry(argc, argv);
    if (g_liveRestartWanted) {
        std::vector<char*> again(argv, argv + argc);
        bool asks = false;
        for (char* a : again) asks = asks || std::strcmp(a, kQelAskForDevicesArgument) == 0;
        if (!asks) again.push_back(const_cast<char*>(kQelAskForDevicesArgument));
        again.push_back(nullptr);
        execv("/proc/self/exe", again.data());
    }
    return result;
}
