// The editor window base: the rack of module panels under the chain header, the
// filler slots below them, scrolling, the posted chain commands, the
// default-cabinet rule, the stack of open modal windows and the editor's message
// method. The product's editor derives from it and creates the window.
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelAudioPlugin/qelCoreSeams.h"

#include <wx/panel.h>

#include <mutex>
#include <vector>

class qelBitmap;
class qelModulePanel;
class qelDragOverlay;
class wxScrollBar;
class qelGenericGUI;

constexpr int QEL_FILLER_SLOTS = 16;

// Shows the editor's skinned message dialog modally and answers the button's code.
// Installed by the GUI library; without one the general message box is used.
using qelEditorMessageShower = int (*)(qelGenericGUI* editor, int style, const wxString& text);
void qelSetEditorMessageShower(qelEditorMessageShower shower);

class qelGenericGUI : public wxPanel, public qelEditorLink {
public:
    qelGenericGUI(Zed_miscNativeAccess* engine, wxWindow* parent);
    ~qelGenericGUI() override;

    // Hooks of the concrete editor.
    virtual bool OnCreatePanel() = 0;
    virtual void OnRefreshGUI() = 0;
    virtual qelModulePanel* createHeaderPanel(wxPoint& position);

    // qelEditorLink (postRefreshModules, postReflectGUI, postLoadDefaultCabinet,
    // freezeGUI, postRefreshHeaderLists and sayCPU may be called on any thread).
    void postRefreshModules() override { refreshModuleConfiguration(false); }
    void postReflectGUI() override;
    void postLoadDefaultCabinet(const wxString& impulsePath, Zed_miscCoreAccess* module) override;
    void sayCPU(float load) override { SayCPU(load); }
    void freezeGUI() override { FreezeGUI(); }
    void postRefreshHeaderLists() override;
    bool createPanel() override { return OnCreatePanel(); }
    void refreshEditor() override { OnRefreshGUI(); }
    qelPanelHandle* getChainHeader() override;
    void destroyEditor() override { Destroy(); }

    void refreshModuleConfiguration(bool synchronous);
    void updateScrollPosition(int position, bool updateBar, bool movePanels);
    void FreezeGUI() { m_bFrozen = true; }
    void ThawGUI() { m_bFrozen = false; }
    bool isFrozen() const { return m_bFrozen; }
    void enableModulePanels(bool enable);
    void storeModalWindowOnStack(wxWindow* window);
    void removeModalWindowOnStack(wxWindow* window);
    size_t modalWindowCount();
    // The skinned message dialog, modal; answers the button's code. While the
    // engine's lock is held (or off the GUI thread) the box is posted and 0 answered.
    int qelMessage(int style, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Shows an already formatted text now (GUI thread, no lock held).
    int showMessageNow(int style, const wxString& text);
    virtual void SayCPU(float) {}

    // Rack geometry.
    int viewHeight();
    int getScrollPosition() const { return m_iScrollPosition; }
    int getRackHeight() const { return m_iRackHeight; }
    qelModulePanel* getHeaderPanel() const { return m_pChainHeader; }
    qelModulePanel* getFiller(int slot) const { return m_pEmptyPanels[slot]; }
    wxScrollBar* getScrollBar() const { return m_pScrollBar; }
    // Every slot of the rack in order: header, module panels, fillers.
    std::vector<qelModulePanel*> rackSlots();
    // The drag overlay window (created on first use).
    qelDragOverlay* dragOverlay();
    Zed_miscNativeAccess* getEngine() const { return m_pZedPlugin; }

    // Event handlers.
    void OnDeleteModuleByModuleCore(wxCommandEvent& event);
    void OnReplaceModuleByModuleCoreWithId(wxCommandEvent& event);
    void OnInsertModuleAfterByModuleCoreWithId(wxCommandEvent& event);
    void OnInsertModuleBeforeByModuleCoreWithId(wxCommandEvent& event);
    void OnAsyncRefreshModules(wxCommandEvent& event);
    void OnLoadDefaultCabinet(wxCommandEvent& event);
    void OnVisualControlEraseBackground(wxEraseEvent&) {}
    void OnMouseWheel(wxMouseEvent& event);

    Zed_miscNativeAccess* m_pZedPlugin;
    wxWindow* m_pParentWindow;
    qelBitmap* m_pEmptyAbove = nullptr;
    qelBitmap* m_pEmptyBelow = nullptr;
    qelModulePanel* m_pChainHeader = nullptr;
    qelModulePanel* m_pEmptyPanels[QEL_FILLER_SLOTS] = {};
    bool m_bFrozen = false;
    wxScrollBar* m_pScrollBar = nullptr;
    int m_iScrollPosition = 0;
    int m_iRackHeight = 0;
    bool m_bFilmstripButtons = false;

protected:
    // Clears the borrowed image of every filler (before the images are freed).
    void releaseFillerImages();
    // Posts a menu command with the id of name to this window.
    void postCommand(const char* name, Zed_miscCoreAccess* module, int integer, const wxString& text);

private:
    void placePanel(qelModulePanel* panel);
    qelModulePanel* moduleSlot(int index);

    std::mutex m_csModalStack;
    std::vector<wxWindow*> m_modalStack;
    qelDragOverlay* m_pOverlay = nullptr;

    wxDECLARE_EVENT_TABLE();
};
