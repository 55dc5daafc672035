// The editor's side of its modal windows: the stack of open modal windows (module
// panels stay disabled while it is not empty), the guard that keeps a modal window
// on that stack for its lifetime, and the editor's skinned message method.
#pragma once

#include <wx/string.h>

#include <mutex>
#include <vector>

class wxWindow;

class qelModalHost {
public:
    virtual ~qelModalHost() = default;

    // Announces an opened modal window: every module panel is disabled.
    void storeModalWindowOnStack(wxWindow* window);
    // Announces a closed modal window; the panels are enabled again once the stack
    // is empty. A window that is not on the stack changes nothing.
    void removeModalWindowOnStack(wxWindow* window);
    bool isModalStackEmpty();

    // Enables or disables the panel of every module in the chain.
    virtual void enableModulePanels(bool enable) = 0;
    // The last modal window has closed (what waited for it may run now).
    virtual void onModalStackEmptied() {}
    // The title of the editor's message boxes (the application's name).
    virtual wxString OnGetMessageTitle() const { return wxString(); }

    // Shows the skinned message dialog modally and answers the code of the button
    // that closed it (4 Ok, 2 Yes, 8 No, 16 Cancel). Off the GUI thread, or while
    // the engine's lock is held, the box is posted to the GUI thread and 0 answered.
    int qelMessage(int style, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int showMessage(int style, const wxString& text);

private:
    // A leaf in the engine's lock order (qelcGenericNative.h): nothing is taken
    // under it. Panels are enabled and disabled after it is released, since
    // that reaches the engine's lock, while a panel's destruction under the
    // engine's lock asks whether the stack is empty.
    std::recursive_mutex m_csModalStack;
    std::vector<wxWindow*> m_modalStack;
};

// Keeps a modal window on its editor's stack from set() until destruction.
class autoModalWindow {
public:
    autoModalWindow();
    ~autoModalWindow();
    autoModalWindow(const autoModalWindow&) = delete;
    autoModalWindow& operator=(const autoModalWindow&) = delete;

    // The editor must not be null.
    void set(wxWindow* window, qelModalHost* editor);

private:
    wxWindow* m_pWindow = nullptr;
    qelModalHost* m_pEditor = nullptr;
};
