// Keeps a modal dialog that holds pointers into a module safe from that
// module's removal. Usage, for any dialog bound to a module:
//
//   class MyEditor : public wxDialog {
//   public:
//       void set(Zed_miscCoreAccess* module) { guard.bind(module); ... }
//       void OnKnob(wxScrollEvent&) { guard.write([&] { record->x = v; block.setX(v); }); }
//       qelModuleDialogGuard guard{this};
//   };
//   MyEditor editor(parent, ...);
//   editor.set(module);
//   editor.guard.showModal();
//   if (!editor.guard.isDetached()) module->prepare();  // the module may be gone
//
// When the module leaves the chain (chain edit, program load, a deferred MIDI
// program change handled inside the modal loop) the guard is detached: its
// modal loop ends, the dialog leaves a module panel that is about to go, and
// every later write is refused. write() holds the module's GUI section around
// the change. showModal() keeps the dialog on the editor's modal stack, which
// disables the panels and defers rack rebuilds until the last modal closes.
#pragma once

#include "primitives/qelAudioPlugin/qelModuleDialogs.h"

class wxDialog;

class qelModuleDialogGuard : public qelModuleDialogLink {
public:
    explicit qelModuleDialogGuard(wxDialog* dialog) : dialog(dialog) {}
    ~qelModuleDialogGuard() override = default;

    // Registers the dialog with module (null: unbinds).
    void bind(Zed_miscCoreAccess* module) { attach(module); }

    // ShowModal on the editor's modal stack (the editor is found among the
    // dialog's parents); wxID_CANCEL at once when already detached.
    int showModal();

protected:
    void onModuleRemoved() override;

private:
    void leaveModule();
    wxDialog* dialog;
};
