// The real message box: installs the toolkit's modal message dialog, and a notice
// window for boxes that must not wait, behind qelMessage.
#pragma once

#include <string>

// Shows one box modally on the GUI thread and answers the clicked button's style bit.
using qelModalBoxShower = int (*)(int style, const std::string& text, const std::string& title);

class wxWindow;

// Shows one box without waiting and answers its window, which stays until it is
// closed (null: nothing to track). While it is open, the same text again only
// raises it: a host that sends the same state twice gets one notice.
using qelNoticeShower = wxWindow* (*)(int style, const std::string& text, const std::string& title);

// Where qelMayShowModalBox allows, a box is shown modally (by the given shower; null:
// the toolkit's message dialog); anywhere else it is logged and posted to the GUI
// thread, where it is shown as a notice (by the given shower; null: a plain
// window), and the caller gets 0 at once.
void qelInstallMessageGui(qelModalBoxShower show = nullptr, qelNoticeShower notice = nullptr);

// The one rule for a modal box: only on the GUI thread, outside the engine's lock,
// and inside a host's call, or anywhere in a guest of a host, only as the answer to
// the user's own input event.
bool qelMayShowModalBox();

// The toolkit runs as a guest in a host's process (a plug-in's editor): the host's
// loop dispatches our timers and posted work, which never wait for a person.
void qelSetGuestOfHost(bool guest);
