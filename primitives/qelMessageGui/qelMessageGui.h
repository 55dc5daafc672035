// The real message box: installs the toolkit's modal message dialog behind qelMessage.
#pragma once

// On the GUI thread a box is shown modally; from any other thread it is logged and
// posted to the GUI thread, and the caller gets 0 at once.
void qelInstallMessageGui();
