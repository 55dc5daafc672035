#include "primitives/qelAudioPlugin/gui/qelModuleDialogGuard.h"

#include "primitives/qelAudioPlugin/gui/qelModalHost.h"
#include "primitives/qelBase/qelLog.h"

#include <wx/dialog.h>
#include <wx/thread.h>

int qelModuleDialogGuard::showModal()
{
    if (dialog == nullptr || isDetached()) return wxID_CANCEL;
    qelModalHost* host = nullptr;
    for (wxWindow* w = dialog->GetParent(); w != nullptr && host == nullptr; w = w->GetParent())
        host = dynamic_cast<qelModalHost*>(w);
    autoModalWindow onStack;
    if (host != nullptr) onStack.set(dialog, host);
    return dialog->ShowModal();
}

void qelModuleDialogGuard::onModuleRemoved()
{
    if (dialog == nullptr) return;
    QLOG(QLS_STATUS, "The module of an open dialog is removed; the dialog is closed");
    if (wxThread::IsMain())
        leaveModule();
    else
        dialog->CallAfter([this] { leaveModule(); });
}

void qelModuleDialogGuard::leaveModule()
{
    // A dialog is a child of the window that opened it; a module panel goes with
    // its module and would take the dialog (often a local object) with it.
    wxWindow* parent = dialog->GetParent();
    if (parent != nullptr && !parent->IsTopLevel()) {
        wxWindow* top = wxGetTopLevelParent(parent);
        parent->RemoveChild(dialog);
        if (top != nullptr)
            top->AddChild(dialog);
        else
            dialog->SetParent(nullptr);
    }
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
}
