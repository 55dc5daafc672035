// The standalone application's process entry: the toolkit builds MyApp and runs it.
#include "standalone/MyApp.h"

wxIMPLEMENT_APP(MyApp);
