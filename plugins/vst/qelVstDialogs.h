// Dialogs the user opens from the editor run their modal loops on the helper's
// control thread, inside the host call that pumped the click (effEditIdle).
// While one runs the host is not kept waiting for the person: `opened` answers
// that call at once, and `serve` is called from inside the loop to serve the
// host's next calls: every few milliseconds, and at once when another thread
// says one came (qelVstServeDialogsSoon). Dialogs whose editor's host window
// is hidden (or destroyed) while they are open end as cancelled.
#pragma once

struct qelVstDialogServer {
    void (*opened)() = nullptr;
    void (*serve)() = nullptr;
};

void qelVstServeDuringDialogs(const qelVstDialogServer& server);
// Whether a dialog's modal loop runs now (on the control thread).
bool qelVstDialogOpen();
// Ends every open dialog as cancelled; their loops end once the caller returns
// to them.
void qelVstCancelDialogs();
// From any thread: the open dialog's loop serves the host's next call as soon
// as it runs again, not at its next tick. Nothing while no dialog is open.
void qelVstServeDialogsSoon();
