// The real message box: installs the toolkit's modal message dialog behind qelMessage.
#pragma once

#include <string>

// Shows one box modally on the GUI thread and answers the clicked button's style bit.
using qelModalBoxShower = int (*)(int style, const std::string& text, const std::string& title);

// On the GUI thread a box is shown modally (by the given shower; null: the toolkit's
// message dialog); from any other thread, or while the engine's lock is held, it is
// logged and posted to the GUI thread, and the caller gets 0 at once.
void qelInstallMessageGui(qelModalBoxShower show = nullptr);
