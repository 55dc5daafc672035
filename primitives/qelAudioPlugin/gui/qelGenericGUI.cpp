/*
 * Keeps a vertical stack of child panels in step with the engine's module chain. Chain commands
 * are posted as menu events, so the engine calls that change the chain run later, from the GUI
 * event loop; an asynchronous rebuild request takes the same way. A rebuild lays out header,
 * modules and fillers from the top, adding up m_iRackHeight as it goes, and scrolling then shifts
 * them by m_iScrollPosition, whose negative values move the rack up. While a modal window is open,
 * rebuilds and panel removals are only recorded, and runDeferredRackWork carries them out once the
 * modal stack is empty.
 */
#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"

#include "primitives/qelAudioPlugin/gui/chooseModuleDialog.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelFile/qelFolders.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/scrolbar.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <algorithm>

// Yields null both for a null link and for a link whose object is not a qelGenericGUI, so callers
// have to test the result.
qelGenericGUI* qelEditorOf(qelEditorLink* link)
{
    return link != nullptr ? dynamic_cast<qelGenericGUI*>(link) : nullptr;
}

// XRCID gives the same number for the same name throughout the process, so these names must match
// the strings passed to postCommand letter for letter. A misspelt one still compiles, but its
// event finds no handler.
wxBEGIN_EVENT_TABLE(qelGenericGUI, wxPanel)
    EVT_MENU(XRCID("IDS_DELETE_MODULE_BY_MODULECORE"), qelGenericGUI::OnDeleteModuleByModuleCore)
    EVT_MENU(XRCID("IDS_REPLACE_MODULE_BY_MODULECORE_WITH_ID"), qelGenericGUI::OnReplaceModuleByModuleCoreWithId)
    EVT_MENU(XRCID("IDS_INSERT_MODULE_AFTER_BY_MODULECORE_WITH_ID"), qelGenericGUI::OnInsertModuleAfterByModuleCoreWithId)
    EVT_MENU(XRCID("IDS_INSERT_MODULE_BEFORE_BY_MODULECORE_WITH_ID"),
             qelGenericGUI::OnInsertModuleBeforeByModuleCoreWithId)
    EVT_MENU(XRCID("IDS_ASYNC_REFRESH_MODULES"), qelGenericGUI::OnAsyncRefreshModules)
    EVT_MENU(XRCID("IDS_LOAD_DEFAULT_CABINET"), qelGenericGUI::OnLoadDefaultCabinet)
    EVT_ERASE_BACKGROUND(qelGenericGUI::OnVisualControlEraseBackground)
    EVT_MOUSEWHEEL(qelGenericGUI::OnMouseWheel)
wxEND_EVENT_TABLE()

qelGenericGUI::qelGenericGUI(Zed_miscNativeAccess* engine, wxWindow* parent)
    : m_pZedPlugin(engine), m_pParentWindow(parent)
{
    QSCOPE("qelGenericGUI");
    if (wxTheApp != nullptr) wxTheApp->SetTopWindow(this);
    m_bFilmstripButtons = wxFileExists(wxString::FromUTF8(g_resourceDirectory.c_str()) + "/skins/filmstrip_100.png");
}

qelGenericGUI::~qelGenericGUI()
{
    QSCOPE("~qelGenericGUI");
    // Both registrations are undone only while they still point at this window, so an editor that
    // has taken over in the meantime keeps its own.
    if (wxTheApp != nullptr && wxTheApp->GetTopWindow() == this) wxTheApp->SetTopWindow(nullptr);
    if (m_pZedPlugin != nullptr && m_pZedPlugin->getGUI() == this) m_pZedPlugin->unreferenceGUI();
}

// Without an override the rack has no header: the first module panel then starts at the top, and
// each rebuild asks again.
qelModulePanel* qelGenericGUI::createHeaderPanel(wxPoint&) { return nullptr; }

qelPanelHandle* qelGenericGUI::getChainHeader() { return m_pChainHeader; }

int qelGenericGUI::viewHeight() { return m_pZedPlugin->getCurrentUnitHeight() * QEL_SLOT_HEIGHT; }

qelModulePanel* qelGenericGUI::moduleSlot(int index)
{
    // The engine hands out the panel and may build it on this call. The result is null when the
    // module has no panel or the panel is of another class, which is why the loops over the chain
    // skip null.
    return dynamic_cast<qelModulePanel*>(m_pZedPlugin->getModuleGUI(index, this));
}

std::vector<qelModulePanel*> qelGenericGUI::rackSlots()
{
    std::vector<qelModulePanel*> slots;
    if (m_pChainHeader != nullptr) slots.push_back(m_pChainHeader);
    const int count = m_pZedPlugin->getCurrentModuleNumber();
    for (int i = 0; i < count; ++i)
        if (qelModulePanel* panel = moduleSlot(i)) slots.push_back(panel);
    for (qelModulePanel* filler : m_pEmptyPanels)
        if (filler != nullptr) slots.push_back(filler);
    return slots;
}

qelDragOverlay* qelGenericGUI::dragOverlay()
{
    if (m_pOverlay == nullptr) m_pOverlay = new qelDragOverlay(this);
    return m_pOverlay;
}

// ---------------------------------------------------------------------------
// Rebuild.

void qelGenericGUI::placePanel(qelModulePanel* panel)
{
    // m_iRackHeight doubles as the running offset of the layout pass, so it must be zeroed before
    // the first panel and panels must come in rack order. With scroll position -100 and panels 60
    // high, the first lands at y -100 and the next at -40, leaving a height of 120.
    panel->MoveY(m_iScrollPosition + m_iRackHeight);
    m_iRackHeight += panel->GetSize().y;
}

void qelGenericGUI::refreshModuleConfiguration(bool synchronous)
{
    // Only raises the frozen flag and queues an event, which wxQueueEvent permits from any thread
    // and whose ownership it takes. OnAsyncRefreshModules lowers the flag again.
    if (!synchronous) {
        QELC_LOG(QLS_STATUS, "refreshModuleConfiguration called asyncronously, posting event");
        FreezeGUI();
        wxQueueEvent(this, new wxCommandEvent(wxEVT_MENU, XRCID("IDS_ASYNC_REFRESH_MODULES")));
        return;
    }
    if (!isModalStackEmpty()) {
        QELC_LOG(QLS_STATUS, "A modal window is open: the rack is rebuilt when it closes");
        // A flag is enough: however many requests arrive while the window is open, one rebuild
        // answers them all, because it reads the chain as it is by then.
        m_bRebuildPending = true;
        return;
    }
    m_bRebuildPending = false;
    QELC_LOG(QLS_STATUS, "refreshModuleConfiguration called syncronously, proceeding");
    wxBusyCursor busy;
    m_iRackHeight = 0;
    // The header is created once and kept; later rebuilds only set it up and place it again.
    if (m_pChainHeader == nullptr) {
        wxPoint at(0, m_iScrollPosition);
        m_pChainHeader = createHeaderPanel(at);
    }
    if (m_pChainHeader != nullptr) {
        QELC_LOG(QLS_VERBOSE, "Setting up chainheader panel");
        m_pChainHeader->setUpPanel();
        placePanel(m_pChainHeader);
    }
    QELC_LOG(QLS_VERBOSE, "Apparently there are %d modules. Setting up panels", m_pZedPlugin->getCurrentModuleNumber());
    for (int i = 0; i < m_pZedPlugin->getCurrentModuleNumber(); ++i) {
        QELC_LOG(QLS_VERBOSE, "Setting up panel %d", i);
        qelModulePanel* panel = moduleSlot(i);
        if (panel == nullptr) continue;  // a module without a panel takes no slot
        panel->setUpPanel();
        placePanel(panel);
    }
    QELC_LOG(QLS_VERBOSE, "Setting up empty panels");
    const int units = m_pZedPlugin->getCurrentUnitHeight();
    const int view = units * QEL_SLOT_HEIGHT;
    // Slot 0 is always wanted, since it carries the insert button; later slots only fill the view
    // while the rack is shorter than it. With 4 units and header, one module and fillers each one
    // slot high, the rack is 2 slots before the loop, slots 0 and 1 bring it to 4, and slot 2 is
    // not wanted. With 1 unit the loop does not run.
    for (int slot = 0; units > 1 && slot <= units - 2 && slot < QEL_FILLER_SLOTS; ++slot) {
        const bool wanted = slot == 0 || view > m_iRackHeight;
        // A reference to the array entry, so the assignments below store or clear the pointer in
        // m_pEmptyPanels itself.
        qelModulePanel*& filler = m_pEmptyPanels[slot];
        if (!wanted) {
            if (filler != nullptr) {
                // The image belongs to the editor and is shared between fillers, so the panel lets
                // go of it before it is destroyed.
                filler->m_pBorrowedBackground = nullptr;
                filler->Destroy();
                filler = nullptr;
            }
            continue;
        }
        if (filler == nullptr) {
            // The null module marks the panel as a filler; enableModulePanels passes over it for
            // that reason.
            filler = new qelModulePanel(this, nullptr, m_pZedPlugin, wxPoint(0, m_iScrollPosition + m_iRackHeight));
            filler->setUpPanel();
            filler->m_pBorrowedBackground = slot == 0 ? m_pEmptyAbove : m_pEmptyBelow;
            if (slot == 0) {
                auto* insert = new qelPushButton(filler, XRCID("IDS_INSERT_MODULE_LAST"), wxPoint(800, 0),
                                                 wxDefaultSize, 0);
                insert->setBitmapPath("skins");
                insert->setType(192);
                const wxSize best = insert->GetBestSize();
                const int w = m_pEmptyAbove != nullptr ? m_pEmptyAbove->GetWidth() : QEL_PANEL_WIDTH;
                const int h = m_pEmptyAbove != nullptr ? m_pEmptyAbove->GetHeight() : QEL_SLOT_HEIGHT;
                // Centres the button on the image, replacing the position given at construction.
                // An image 900 wide and a button 100 wide give x = 450 - 50 = 400.
                insert->SetSize(w / 2 - best.x / 2, h / 2 - best.y / 2, best.x, best.y);
                insert->setToolTip("Click to insert an additional module here.", false);
                // The button holds the address of the member, not the image pointer, so it follows
                // a later change of m_pEmptyAbove. The comparison has to come before the
                // assignment, or it would never see a difference.
                const bool changed = insert->parentBackground != &m_pEmptyAbove;
                insert->parentBackground = &m_pEmptyAbove;
                insert->OnSetParentWindowBitmap();
                if (changed) insert->refreshControl(false);
                insert->sticky = false;
                insert->hoverFrame = true;
            }
        } else {
            filler->setUpPanel();
        }
        placePanel(filler);
    }
    Show();
    // The rack may have become shorter while scrolled up. With a view of 400, position -300 and
    // height 600, its bottom lies at 300, above the view's bottom, so it jumps back to the top.
    if (m_iScrollPosition < 0 && m_iScrollPosition + m_iRackHeight < view) {
        updateScrollPosition(0, true, true);
    } else {
        Refresh(false);
        Update();
        // The position is unchanged, so no panel moves; the call brings the scroll bar in line
        // with the new rack height.
        updateScrollPosition(m_iScrollPosition, true, true);
    }
}

void qelGenericGUI::OnAsyncRefreshModules(wxCommandEvent&)
{
    QSCOPE("OnAsyncRefreshModules");
    // The flag is lowered only after the rebuild call has returned, so isFrozen stays true while
    // the panels are being rearranged.
    refreshModuleConfiguration(true);
    ThawGUI();
}

// ---------------------------------------------------------------------------
// Scrolling.

void qelGenericGUI::updateScrollPosition(int position, bool updateBar, bool movePanels)
{
    // The position is the y of the rack's top in this window, 0 at rest and negative when
    // scrolled. It is stored as given, so the caller keeps it in range.
    const int view = viewHeight();
    const int rack = m_iRackHeight;
    const int delta = position - m_iScrollPosition;
    m_iScrollPosition = position;
    if (updateBar && m_pScrollBar != nullptr) {
        // The bar counts downwards from 0 while the position goes negative, hence the sign change:
        // position -120 puts the thumb at 120. A rack that fits the view gets an empty, disabled
        // bar.
        if (rack > view)
            m_pScrollBar->SetScrollbar(-m_iScrollPosition, view, rack, 1, true);
        else
            m_pScrollBar->SetScrollbar(0, 0, 100, 1, true);
        m_pScrollBar->Enable(view < rack);
    }
    if (movePanels && delta != 0) {
        const int count = m_pZedPlugin->getCurrentModuleNumber();
        // Panels move in the order that lets each one enter space its neighbour has just left.
        // Moving down therefore starts from the bottom, subtracting heights from the rack height,
        // which must equal the sum of all panel heights; moving up starts from the header and adds
        // them.
        if (delta > 0) {
            int y = rack;
            for (int slot = QEL_FILLER_SLOTS - 1; slot >= 0; --slot) {
                if (m_pEmptyPanels[slot] == nullptr) continue;
                y -= m_pEmptyPanels[slot]->GetSize().y;
                m_pEmptyPanels[slot]->MoveY(m_iScrollPosition + y);
            }
            for (int i = count - 1; i >= 0; --i) {
                qelModulePanel* panel = moduleSlot(i);
                if (panel == nullptr) continue;
                y -= panel->GetSize().y;
                panel->MoveY(m_iScrollPosition + y);
            }
            if (m_pChainHeader != nullptr) m_pChainHeader->MoveY(m_iScrollPosition);
        } else {
            int y = 0;
            if (m_pChainHeader != nullptr) {
                m_pChainHeader->MoveY(m_iScrollPosition);
                y = m_pChainHeader->GetSize().y;
            }
            for (int i = 0; i < count; ++i) {
                qelModulePanel* panel = moduleSlot(i);
                if (panel == nullptr) continue;
                panel->MoveY(m_iScrollPosition + y);
                y += panel->GetSize().y;
            }
            for (qelModulePanel* filler : m_pEmptyPanels) {
                if (filler == nullptr) continue;
                filler->MoveY(m_iScrollPosition + y);
                y += filler->GetSize().y;
            }
        }
    }
    Refresh(true);
    Update();
}

void qelGenericGUI::OnMouseWheel(wxMouseEvent& event)
{
    QELC_LOG(QLS_STATUS, "Scroll wheel event in qelGenericGUI");
    // One event moves one slot, however large its rotation.
    const int step = event.GetWheelRotation() > 0 ? QEL_SLOT_HEIGHT : -QEL_SLOT_HEIGHT;
    // With a view of 600 and a rack of 900 the range is -300 to 0. A rack that fits gives 0 to 0,
    // and the minimum also keeps the lower bound from exceeding the upper one, which std::clamp
    // requires.
    const int lowest = std::min(0, viewHeight() - m_iRackHeight);
    updateScrollPosition(std::clamp(m_iScrollPosition + step, lowest, 0), true, true);
}

// ---------------------------------------------------------------------------
// Posted commands.

void qelGenericGUI::postCommand(const char* name, Zed_miscCoreAccess* module, int integer, const wxString& text)
{
    // The module travels as a raw pointer in the client data, to be read back by moduleOf; the
    // window's event queue owns the event itself.
    auto* event = new wxCommandEvent(wxEVT_MENU, XRCID(name));
    event->SetClientData(module);
    event->SetInt(integer);
    event->SetString(text);
    wxQueueEvent(this, event);
}

void qelGenericGUI::postReflectGUI()
{
    if (m_pChainHeader != nullptr) m_pChainHeader->reflectPresetOnGUI(false);
}

void qelGenericGUI::postLoadDefaultCabinet(const wxString& impulsePath, Zed_miscCoreAccess* module)
{
    postCommand("IDS_LOAD_DEFAULT_CABINET", module, 0, impulsePath);
}

void qelGenericGUI::postRefreshHeaderLists()
{
    // The header refills its program and bank lists on this command.
    if (m_pChainHeader != nullptr)
        wxQueueEvent(m_pChainHeader, new wxCommandEvent(wxEVT_MENU, XRCID("IDS_ASYNC_REFRESH_DROPDOWNS")));
}

namespace {
// Valid only for events built by postCommand, since the cast cannot check what the client data
// points to. Null means no module, and the delete, replace and insert handlers then do nothing.
Zed_miscCoreAccess* moduleOf(wxCommandEvent& event)
{
    return static_cast<Zed_miscCoreAccess*>(event.GetClientData());
}
}  // namespace

void qelGenericGUI::OnDeleteModuleByModuleCore(wxCommandEvent& event)
{
    QSCOPE("OnDeleteModuleByModuleCore");
    if (Zed_miscCoreAccess* module = moduleOf(event)) m_pZedPlugin->deleteModule(module);
}

void qelGenericGUI::OnReplaceModuleByModuleCoreWithId(wxCommandEvent& event)
{
    QSCOPE("OnReplaceModuleByModuleCoreWithId");
    // The integer is the new module's index in the engine's stock, the same kind of index that
    // findFirstFromStock returns.
    if (Zed_miscCoreAccess* module = moduleOf(event)) m_pZedPlugin->replaceModule(module, event.GetInt());
}

void qelGenericGUI::OnInsertModuleAfterByModuleCoreWithId(wxCommandEvent& event)
{
    QSCOPE("OnInsertModuleAfterByModuleCoreWithId");
    if (Zed_miscCoreAccess* module = moduleOf(event)) m_pZedPlugin->insertModuleAfter(module, event.GetInt());
}

void qelGenericGUI::OnInsertModuleBeforeByModuleCoreWithId(wxCommandEvent& event)
{
    QSCOPE("OnInsertModuleBeforeByModuleCoreWithId");
    if (Zed_miscCoreAccess* module = moduleOf(event)) m_pZedPlugin->insertModuleBefore(module, event.GetInt());
}

void qelGenericGUI::OnLoadDefaultCabinet(wxCommandEvent& event)
{
    QSCOPE("OnLoadDefaultCabinet");
    // The chooser's cabinet note (qelDefaultCabinetNote) tells this rule beforehand.
    for (int i = 0; i < m_pZedPlugin->getCurrentModuleNumber(); ++i) {
        // A cabinet anywhere in the chain ends the matter. The chain is examined when the event is
        // handled, not when it was posted, so a cabinet added in between counts too.
        Zed_miscCoreAccess* module = m_pZedPlugin->getModuleAt(i);
        if (module != nullptr && qelIsCabinetModule(module->getName())) return;
    }
    const int index = m_pZedPlugin->findFirstFromStock("convolver");
    if (index == -1) {
        QELC_LOG(QLS_BUG, "No convolver in stock: cannot load the default cabinet");
        return;
    }
    m_pZedPlugin->insertModuleAfter(moduleOf(event), index);
    // The new module is fetched by name, as the first convolver in the chain; null means none came
    // into being.
    Zed_miscCoreAccess* convolver = m_pZedPlugin->findFirstModule("convolver");
    if (convolver == nullptr) {
        QELC_LOG(QLS_BUG, "No convolver could be created to load the default cabinet into");
        return;
    }
    QELC_LOG(QLS_STATUS, "A new convolver module exists: loading the default cabinet");
    convolver->loadDefaultCabinet(event.GetString());
}

// ---------------------------------------------------------------------------
// Modal windows.

void qelGenericGUI::enableModulePanels(bool enable)
{
    // The module panels the rack holds (the header, the fillers and a parked panel
    // have no module). Asking the engine instead would build a panel for a module
    // added since the last rebuild, which nothing would place or free; the rebuild
    // makes it, enabled, once the modal window has closed.
    for (wxWindow* child : GetChildren()) {
        auto* panel = dynamic_cast<qelModulePanel*>(child);
        if (panel != nullptr && panel->m_pCore != nullptr) panel->Enable(enable);
    }
}

bool qelGenericGUI::parkPanelWhileModal(qelModulePanel* panel)
{
    // False means the panel was not taken over and stays with the caller.
    if (panel == nullptr || isModalStackEmpty()) return false;
    // Its module is being destroyed.
    panel->m_pCore = nullptr;
    auto park = [this, panel] {
        panel->Hide();
        m_parkedPanels.push_back(panel);
        // When this was posted from another thread, the last modal window may have closed before
        // it ran. That closing found nothing parked, so the work has to be started here or the
        // panel would stay hidden.
        if (isModalStackEmpty()) runDeferredRackWork();
    };
    // A removal on another thread (a host's program load) leaves the window to the GUI thread.
    if (wxThread::IsMain())
        park();
    else
        CallAfter(park);
    // Also returned when the parking is only queued for the GUI thread.
    return true;
}

wxString qelGenericGUI::OnGetMessageTitle() const
{
    return m_pZedPlugin != nullptr ? m_pZedPlugin->getProductString() : wxString();
}

void qelGenericGUI::onModalStackEmptied()
{
    // Posted: the stack empties while the opener's handler is still running.
    if (m_bRebuildPending || !m_parkedPanels.empty()) CallAfter([this] { runDeferredRackWork(); });
}

void qelGenericGUI::runDeferredRackWork()
{
    // Another modal window may have opened between the posting and this call; the work then waits
    // until the stack empties again.
    if (!isModalStackEmpty()) return;
    std::vector<qelModulePanel*> parked;
    // The list is emptied before any panel is destroyed, so a panel parked meanwhile goes into a
    // fresh list and does not disturb the loop.
    parked.swap(m_parkedPanels);
    // The qualified call goes straight to wxPanel's version and bypasses any override in
    // qelModulePanel.
    for (qelModulePanel* panel : parked) panel->wxPanel::Destroy();
    // The rebuild comes last, so the removed panels have been dealt with before the remaining ones
    // are laid out.
    if (m_bRebuildPending) refreshModuleConfiguration(true);
}

// The fillers themselves stay in the rack. A rebuild assigns the image only to a filler it
// creates, not to one that already exists.
void qelGenericGUI::releaseFillerImages()
{
    for (qelModulePanel* filler : m_pEmptyPanels)
        if (filler != nullptr) filler->m_pBorrowedBackground = nullptr;
}
