// Dialogs bound to a module: a dialog that holds pointers into a module's record
// or blocks registers a link with that module. Before the engine takes a module
// down (chain edit, program load, replacement by a prepared twin) it releases
// the module's links: each is marked detached, an unfinished write is waited
// for, and the dialog is told so that it can end its modal loop. A detached link
// writes nothing more.
//
// The GUI side (qelModuleDialogGuard) is what dialogs use; this is the part the
// engine reaches.
#pragma once

#include <functional>

class Zed_miscCoreAccess;

class qelModuleDialogLink {
public:
    qelModuleDialogLink() = default;
    qelModuleDialogLink(const qelModuleDialogLink&) = delete;
    qelModuleDialogLink& operator=(const qelModuleDialogLink&) = delete;
    virtual ~qelModuleDialogLink();

    // Registers with module (null: unbound); a link bound before leaves its old module first.
    void attach(Zed_miscCoreAccess* module);
    void detachFromModule();

    Zed_miscCoreAccess* boundModule() const;
    bool isAttached() const;
    bool isDetached() const;

    // Runs change inside the module's GUI section, unless the link was detached
    // (checked before and again inside the section). False when nothing ran.
    bool write(const std::function<void()>& change);

protected:
    // The module is going away; called once, on the thread that removes it, with
    // the registry locked (the link's own queries may be used; nothing may wait on
    // another thread that uses the registry).
    virtual void onModuleRemoved() = 0;

private:
    friend void qelReleaseModuleDialogs(Zed_miscCoreAccess* module);
    friend int qelModuleDialogCount(Zed_miscCoreAccess* module);
    Zed_miscCoreAccess* module = nullptr;
    bool detached = false;
    int writers = 0;
};

// Releases every dialog bound to module; the engine calls it before the module is
// destroyed, and not while another thread may be waiting for the engine's lock
// inside a dialog write (it waits for that write to finish).
void qelReleaseModuleDialogs(Zed_miscCoreAccess* module);

// Number of links bound to module (not yet released).
int qelModuleDialogCount(Zed_miscCoreAccess* module);
