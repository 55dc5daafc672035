// The editor window base: the rack of module panels under the chain header, the
// filler slots below them, scrolling, the posted chain commands, the
// default-cabinet rule; with qelModalHost the stack of open modal windows and the
// editor's message method. The product's editor derives from it and creates the window.
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelAudioPlugin/gui/qelModalHost.h"
#include "primitives/qelAudioPlugin/qelCoreSeams.h"

#include <wx/panel.h>

#include <vector>

class qelBitmap;
class qelModulePanel;
class qelDragOverlay;
class wxScrollBar;
class qelGenericGUI;

constexpr int QEL_FILLER_SLOTS = 16;

class qelGenericGUI : public wxPanel, public qelEditorLink, public qelModalHost {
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
    void refreshModulesNow() override { refreshModuleConfiguration(true); }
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
    // Enables or disables the panel of every module in the chain (header and fillers untouched).
    void enableModulePanels(bool enable) override;
    // Rack rebuilds and panel removals wait while a modal window is open (a
    // dialog's opener may be a panel's event handler); this posts them.
    void onModalStackEmptied() override;
    wxString OnGetMessageTitle() const override;
    // Hides a removed module's panel until the modal stack is empty; true when parked.
    bool parkPanelWhileModal(qelModulePanel* panel);
    bool isRebuildPending() const { return m_bRebuildPending; }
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
    // A module chooser has been opened from this editor: inserts then start on the
    // category it showed last.
    bool m_bChooserOpened = false;

protected:
    // Clears the borrowed image of every filler (before the images are freed).
    void releaseFillerImages();
    // Posts a menu command with the id of name to this window.
    void postCommand(const char* name, Zed_miscCoreAccess* module, int integer, const wxString& text);

private:
    void placePanel(qelModulePanel* panel);
    qelModulePanel* moduleSlot(int index);

    void runDeferredRackWork();

    qelDragOverlay* m_pOverlay = nullptr;
    bool m_bRebuildPending = false;
    std::vector<qelModulePanel*> m_parkedPanels;

    wxDECLARE_EVENT_TABLE();
};
