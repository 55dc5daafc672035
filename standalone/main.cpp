// The standalone application's process entry: Xlib and GDK are made ready for
// hosted plug-in editors, then the toolkit builds MyApp and runs it.
#include "platform/x11/qelX11Embed.h"
#include "standalone/MyApp.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv)
{
    qelPrepareX11Embedding();
    return wxEntry(argc, argv);
}
