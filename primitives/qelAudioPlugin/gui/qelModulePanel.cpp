/*
 * Gives one rack slot its window and keeps that window in step with the module behind it. Set-up
 * happens once: the background is loaded, the derived class's hooks create the controls, the small
 * buttons are added, and then the module's state is shown; a slot without a usable image falls
 * back to the empty panel. After that, values go out and come back through the parameter bridge,
 * which asks the module first and, for bool, int and float, the engine when there is no module.
 * Controls hold the address of the panel's background field, not of the bitmap, so they depend on
 * the panel itself. The resource handler at the end is what lets a skin be built into a panel
 * object that already exists.
 */
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"

#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelRackImage.h"
#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBitmap/qelSharedBitmap.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelFileSelector/qelFileSelector.h"
#include "primitives/qelKnob/qelKnob.h"
#include "primitives/qelPopupMenu/qelPopupMenu.h"
#include "primitives/qelTextDisplay/qelTextDisplay.h"

#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/xml/xml.h>

#include <memory>
#include <mutex>

namespace {

wxString resourceRoot()
{
    return wxString::FromUTF8(g_resourceDirectory.c_str());
}

// One row of the button group: bit is tested against the button mask, and dx and dy are offsets
// from the group's origin. Each row carries two type and tip pairs, because the look is chosen at
// run time.
struct SmallButton {
    int bit;
    const char* id;
    int dx;
    int dy;
    int perspectiveType;
    int pushType;
    const char* perspectiveTip;
    const char* pushTip;
};

// The offsets form two columns and three rows, 18 pixels apart. With the default origin (674, 5)
// the save button lands at (692, 41). The normalize bit (64) is outside the default mask, so that
// button appears only when a derived panel's mask includes it.
const SmallButton kSmallButtons[] = {
    {QEL_BUTTON_BYPASS, "IDS_ENABLE_MODULE", 0, 0, 1, 84, "Enable or bypass this module.",
     "Enable or bypass this module."},
    {QEL_BUTTON_TWEAK, "IDS_TWEAK", 0, 18, 6, 85, "Tweak this module.\nMore info and more parameters.",
     "Tweak this module.\nMore info and more parameters."},
    {QEL_BUTTON_MONO_STEREO, "IDS_BUTTON_MONO_STEREO", 0, 36, 7, 80, "Toggle between Mono or Stereo processing.",
     "Toggle between Mono or Stereo processing."},
    {QEL_BUTTON_NORMALIZE, "IDS_NORMALIZE_INPUT", 18, 0, 95, 95, "Normalize input",
     "Normalize input.\nPress this button while generating xyz"},
    {QEL_BUTTON_LOAD, "IDS_LOAD_PRESET", 18, 18, 8, 81, "Load module preset", "Load module preset"},
    {QEL_BUTTON_SAVE, "IDS_SAVE_PRESET", 18, 36, 9, 82, "Save module preset", "Save module preset"},
};

}  // namespace

// Load and save use one handler for both button and menu, while IDS_TWEAK reaches a different
// handler depending on whether a button or a menu entry sent it. Left and right presses arrive at
// the same mouse handler.
wxBEGIN_EVENT_TABLE(qelModulePanel, wxPanel)
    EVT_PAINT(qelModulePanel::OnPaint)
    EVT_ERASE_BACKGROUND(qelModulePanel::OnVisualControlEraseBackground)
    EVT_LEFT_DOWN(qelModulePanel::OnMouseClick)
    EVT_RIGHT_DOWN(qelModulePanel::OnMouseClick)
    EVT_LEFT_UP(qelModulePanel::OnMouseUp)
    EVT_RIGHT_UP(qelModulePanel::OnMouseUp)
    EVT_MOTION(qelModulePanel::OnMouseMove)
    EVT_MOUSE_CAPTURE_LOST(qelModulePanel::OnCaptureLost)
    EVT_MENU(XRCID("IDS_REPLACE_MODULE"), qelModulePanel::OnReplaceModule)
    EVT_MENU(XRCID("IDS_INSERT_MODULE_BEFORE"), qelModulePanel::OnInsertModuleBefore)
    EVT_MENU(XRCID("IDS_INSERT_MODULE_AFTER"), qelModulePanel::OnInsertModuleAfter)
    EVT_MENU(XRCID("IDS_DELETE_MODULE"), qelModulePanel::OnDeleteModule)
    EVT_MENU(XRCID("IDS_DELETE_ALL_MODULES"), qelModulePanel::OnDeleteAllModules)
    EVT_MENU(XRCID("IDS_INSERT_MODULE_LAST"), qelModulePanel::OnInsertModuleLast)
    EVT_BUTTON(XRCID("IDS_INSERT_MODULE_LAST"), qelModulePanel::OnInsertModuleLast)
    EVT_MENU(XRCID("IDS_RESET"), qelModulePanel::OnResetPreset)
    EVT_BUTTON(XRCID("IDS_LOAD_PRESET"), qelModulePanel::OnLoadPreset)
    EVT_MENU(XRCID("IDS_LOAD_PRESET"), qelModulePanel::OnLoadPreset)
    EVT_BUTTON(XRCID("IDS_SAVE_PRESET"), qelModulePanel::OnSavePreset)
    EVT_MENU(XRCID("IDS_SAVE_PRESET"), qelModulePanel::OnSavePreset)
    EVT_MENU(XRCID("IDS_FORCE_MONO"), qelModulePanel::OnForceMono)
    EVT_MENU(XRCID("IDS_FORCE_STEREO"), qelModulePanel::OnForceStereo)
    EVT_BUTTON(XRCID("IDS_TWEAK"), qelModulePanel::OnTweak)
    EVT_MENU(XRCID("IDS_TWEAK"), qelModulePanel::OnTweakMenu)
    EVT_BUTTON(XRCID("IDS_ENABLE_MODULE"), qelModulePanel::OnEnable)
    EVT_BUTTON(XRCID("IDS_BUTTON_MONO_STEREO"), qelModulePanel::OnToggleMonoStereo)
    EVT_SIZE(qelModulePanel::OnSize)
    EVT_MOVE(qelModulePanel::OnMove)
    EVT_MENU(XRCID("IDS_QEL_CONTROL_MIDI_LEARN"), qelModulePanel::OnMidiLearnControl)
    EVT_MENU(XRCID("IDS_QEL_CONTROL_MIDI_CLEAR"), qelModulePanel::OnMidiClearControl)
    EVT_MENU(XRCID("IDS_ASYNC_REFLECT_GUI"), qelModulePanel::OnAsyncReflectPresetOnGUI)
    EVT_MOUSEWHEEL(qelModulePanel::OnMouseWheel)
    EVT_BUTTON(XRCID("IDS_DEBUG_TOGGLE"), qelModulePanel::OnDebugToggleEvent)
wxEND_EVENT_TABLE()

qelModulePanel::qelModulePanel(qelGenericGUI* gui, Zed_miscCoreAccess* core, Zed_miscNativeAccess* engine,
                               const wxPoint& position)
    : m_pGUI(gui), m_pCore(core), m_pZedPlugin(engine), m_nPosX(position.x), m_nPosY(position.y)
{
    // The base wxPanel is default-constructed, so no native window exists yet; setUpPanel creates
    // it later. Until then only the stored position is known.
    m_pDeleteMarker = qelLoadBitmap(resourceRoot() + "/skins/deletemodule.png");
}

qelModulePanel::~qelModulePanel()
{
    // wxWidgets does not allow a window to be destroyed while it still holds the mouse capture,
    // which can happen in the middle of a drag.
    if (HasCapture()) ReleaseMouse();
    // Only dropped, not deleted: this image belongs to the editor, whereas m_pBackground is owned
    // here.
    m_pBorrowedBackground = nullptr;
    freeDragImages();
    delete m_pBackground;
    m_pBackground = nullptr;
    // The module is called here, so m_pCore must either still be alive or have been set to null
    // before the panel is destroyed.
    if (m_pCore != nullptr) m_pCore->unSetPanel();
    if (m_pDeleteMarker != nullptr) qelUnloadBitmap(m_pDeleteMarker);
    m_pDeleteMarker = nullptr;
}

bool qelModulePanel::Destroy()
{
    // When the editor parks the panel, true means the request was accepted, although the object
    // still exists. A slot without a module is never offered for parking and goes straight to
    // wxPanel.
    if (m_pGUI != nullptr && m_pCore != nullptr && m_pGUI->parkPanelWhileModal(this)) return true;
    return wxPanel::Destroy();
}

// ---------------------------------------------------------------------------
// Hooks.

void qelModulePanel::OnEnableDisableControls() { doEnableDisableAllControls(); }
// 63 is 1 + 2 + 4 + 8 + 16 + 32, every mask bit except normalize.
int qelModulePanel::OnGetButtonsMask() { return 63; }
// An empty name makes setUpPanel build the empty panel instead of a full one.
wxString qelModulePanel::OnGetBackgroundBitmap() { return wxString(); }
// setUpPanel ignores this result and looks at the window handle instead, so a hook that creates
// nothing still ends up with a plain window.
bool qelModulePanel::OnCreatePanelAndControls() { return false; }
wxPoint qelModulePanel::getPreferredButtonPosition() { return wxPoint(674, 5); }
void qelModulePanel::OnReflectPresetOnGUI() {}

bool qelModulePanel::OnCreateEmptyPanelAndControls()
{
    const bool loaded = loadSkinPanel("IDS_EMPTYPANEL");
    if (!loaded) {
        // Layout and SetSize below need a window, so a plain one is made when the skin could not
        // supply it.
        if (!GetHandle()) Create(m_pGUI, wxID_ANY, wxPoint(m_nPosX, m_nPosY), wxDefaultSize, wxTAB_TRAVERSAL);
        ::qelMessage(516, "Could not load empty panel. Please check the installation.");
    }
    Layout();
    SetSize(QEL_PANEL_WIDTH, QEL_SLOT_HEIGHT);
    return loaded;
}

// Sends true on every call and, unlike the paramToCore overloads, does not report to the host.
void qelModulePanel::OnDebugToggle(wxCommandEvent&)
{
    m_nLastParamId = QEL_PARAM_DEBUG;
    if (m_pCore != nullptr)
        m_pCore->paramToCore(QEL_PARAM_DEBUG, true);
    else if (m_pZedPlugin != nullptr)
        m_pZedPlugin->paramToCoreDefault(QEL_PARAM_DEBUG, true);
}

bool qelModulePanel::loadSkinPanel(const wxString& resourceName)
{
    // Passing this as the instance makes the resource system fill the existing object, through the
    // handler at the end of the file, rather than allocate a new panel.
    return wxXmlResource::Get()->LoadPanel(this, m_pGUI, resourceName);
}

// ---------------------------------------------------------------------------
// Set-up.

qelGenericGUI* qelModulePanel::getMainGUI()
{
    return m_pZedPlugin != nullptr ? qelEditorOf(m_pZedPlugin->getGUI()) : nullptr;
}

int qelModulePanel::getButtonsMask()
{
    int mask = OnGetButtonsMask();
    // Clears the tweak bit alone: a mask of 63 becomes 47 when there is no engine or the engine
    // cannot tweak modules.
    if (m_pZedPlugin == nullptr || !m_pZedPlugin->hasModuleTweakAbility()) mask &= ~QEL_BUTTON_TWEAK;
    return mask;
}

wxString qelModulePanel::getBackgroundBitmap()
{
    const wxString name = OnGetBackgroundBitmap();
    return name.empty() ? wxString() : resourceRoot() + "/skins/" + name;
}

const qelBitmap* qelModulePanel::paintedBackground() const
{
    // The panel's own image wins over the borrowed one; null means there is nothing to draw.
    if (m_pBackground != nullptr && m_pBackground->Ok()) return m_pBackground;
    if (m_pBorrowedBackground != nullptr && m_pBorrowedBackground->Ok()) return m_pBorrowedBackground;
    return nullptr;
}

bool qelModulePanel::setUpPanel()
{
    if (m_bSetUp) return true;
    // Set before any work, so a hook that calls back into setUpPanel returns at once and a failed
    // build is not repeated.
    m_bSetUp = true;
    const wxString path = getBackgroundBitmap();
    if (path.empty()) {
        QELC_LOG(QLS_WARNING, "No bitmap");
        OnCreateEmptyPanelAndControls();
        reflectPresetOnGUI(true);
        return false;
    }
    m_pBackground = new qelBitmap(path, wxBITMAP_TYPE_ANY);
    if (!m_pBackground->Ok()) {
        QELC_LOG(QLS_WARNING, "Bitmap not ok");
        // Kept in a named string so that the pointer given to %s stays valid during the call.
        const std::string text(path.utf8_str());
        ::qelMessage(516, "Could not load file:\n\"%s\"", text.c_str());
        delete m_pBackground;
        // Null again, so paintedBackground can fall through to a borrowed image.
        m_pBackground = nullptr;
        OnCreateEmptyPanelAndControls();
        reflectPresetOnGUI(true);
        return false;
    }
    QELC_LOG(QLS_VERBOSE, "Bitmap ok");
    OnCreatePanelAndControls();
    // The buttons added below need an existing parent window, whether or not the hook made one.
    if (!GetHandle()) Create(m_pGUI, wxID_ANY, wxPoint(m_nPosX, m_nPosY), wxDefaultSize, wxTAB_TRAVERSAL);
    // The slot takes the image's size here, not the fixed 750 by 64 of the empty panel, and its
    // left edge is always 0.
    SetSize(0, m_nPosY, m_pBackground->GetWidth(), m_pBackground->GetHeight());
    addSmallButtons(getPreferredButtonPosition());
    addDebugButtons();
    // Must follow the creation of all controls, because it only reaches children that exist at
    // this moment.
    bindChildrenToBackground();
    if (m_pCore != nullptr && m_pBypassButton != nullptr) m_pBypassButton->press(m_pCore->isEnabled(), false);
    reflectPresetOnGUI(true);
    // Comes last so that the state of a bypassed module also covers the small buttons made above.
    if (m_pCore != nullptr) OnEnableDisableControls();
    return true;
}

// Walks the direct children only; a control nested in another window is not bound here.
void qelModulePanel::bindChildrenToBackground()
{
    for (wxWindow* child : GetChildren()) {
        if (auto* control = dynamic_cast<qelControl*>(child)) {
            // Comparing the stored address limits the refresh to controls not yet bound to this
            // panel, so binding again costs little.
            const bool changed = control->parentBackground != &m_pBackground;
            control->parentBackground = &m_pBackground;
            control->OnSetParentWindowBitmap();
            if (changed) control->refreshControl(false);
            if (m_pZedPlugin != nullptr) {
                control->midiAwareGlobally = m_pZedPlugin->isMidiAwareGlobally();
                control->controlCallbacks = m_pZedPlugin->getControlCallbacks();
            }
        } else if (auto* display = dynamic_cast<qelTextDisplay*>(child)) {
            display->parentBackground = &m_pBackground;
            display->Refresh(true);
        }
    }
}

void qelModulePanel::addSmallButtons(wxPoint origin)
{
    if (m_pCore == nullptr) return;
    // A skin can place a window with this id to move the group. Its position has to be read before
    // it is destroyed, and it then replaces the origin passed in.
    if (wxWindow* placeholder = FindWindow(XRCID("IDS_BUTTON_GROUP_PLACEHOLDER"))) {
        origin = placeholder->GetPosition();
        placeholder->Destroy();
        QELC_LOG(QLS_VERBOSE, "Overriding button group position: %dx%d", origin.x, origin.y);
    }
    // Buttons left out by the mask stay null, which is why the users of these pointers test them
    // first.
    m_pLoadButton = m_pSaveButton = m_pMonoStereoButton = m_pTweakButton = m_pBypassButton = nullptr;
    const int mask = getButtonsMask();
    const bool perspective = m_pGUI != nullptr && m_pGUI->m_bFilmstripButtons;
    for (const SmallButton& entry : kSmallButtons) {
        if ((mask & entry.bit) == 0) continue;
        qelPushButton* button;
        if (perspective) {
            // Created at x = 800, to the right of the 750-pixel panel, then moved into place once
            // its type is set and its best size can be asked for.
            auto* p = new qelPerspectiveButton(this, XRCID(entry.id), wxPoint(800, 0), wxDefaultSize, 0,
                                               wxDefaultValidator, "control");
            p->shapeId = 100;
            button = p;
        } else {
            button = new qelPushButton(this, XRCID(entry.id), wxPoint(800, 0), wxDefaultSize, 0, wxDefaultValidator,
                                       "control");
        }
        button->setBitmapPath("skins");
        button->setType(perspective ? entry.perspectiveType : entry.pushType);
        button->SetSize(wxRect(wxPoint(origin.x + entry.dx, origin.y + entry.dy), button->GetBestSize()));
        button->setToolTip(perspective ? entry.perspectiveTip : entry.pushTip, false);
        switch (entry.bit) {
        case QEL_BUTTON_BYPASS:
            m_pBypassButton = button;
            button->midiAware = true;
            break;
        case QEL_BUTTON_TWEAK: m_pTweakButton = button; break;
        case QEL_BUTTON_MONO_STEREO: m_pMonoStereoButton = button; break;
        case QEL_BUTTON_LOAD: m_pLoadButton = button; break;
        case QEL_BUTTON_SAVE: m_pSaveButton = button; break;
        default: break;
        }
        // Bypass and mono/stereo show a lasting state and keep their sticky setting; the others
        // only trigger a command.
        if (entry.bit != QEL_BUTTON_BYPASS && entry.bit != QEL_BUTTON_MONO_STEREO) button->sticky = false;
    }
}

void qelModulePanel::addDebugButtons()
{
    m_pDebugToggle = nullptr;
    m_pDebugAdjust = nullptr;
    // All three are needed: the module supplies the variables, the engine supplies the preference,
    // and the preference is off by default.
    if (m_pCore == nullptr || m_pZedPlugin == nullptr || !m_pZedPlugin->getPrefBool("debugbuttons", false)) return;
    m_pDebugToggle = new qelPushButton(this, XRCID("IDS_DEBUG_TOGGLE"), wxPoint(800, 0), wxDefaultSize, 0,
                                       wxDefaultValidator, "control");
    m_pDebugToggle->setBitmapPath("skins");
    m_pDebugToggle->setType(84);
    m_pDebugToggle->SetSize(wxRect(wxPoint(10, 5), m_pDebugToggle->GetBestSize()));
    m_pDebugToggle->setToolTip("Enable or disable some debug thing...", false);
    m_pDebugToggle->setAutoVariable(m_pCore->debugFlag());
    m_pDebugToggle->press(*m_pCore->debugFlag(), false);
    m_pDebugAdjust = new qelFilmStripControl(this, wxID_ANY, wxPoint(800, 0), wxDefaultSize, wxNO_BORDER,
                                             wxDefaultValidator, "control");
    m_pDebugAdjust->setType(34);
    m_pDebugAdjust->setToolTip("Tweak adjust: %.4f", false);
    m_pDebugAdjust->setBitmapPath("skins");
    m_pDebugAdjust->SetSize(wxRect(wxPoint(5, 30), m_pDebugAdjust->GetBestSize()));
    m_pDebugAdjust->setInitialValue(1.0f);
    m_pDebugAdjust->logTaper = 9.0f;
    m_pDebugAdjust->setMin(0.01f);
    m_pDebugAdjust->setMax(100.0f);
    // The control is bound straight to the float the module hands out, so that variable must stay
    // valid as long as the control uses it.
    m_pDebugAdjust->boundFloat = m_pCore->tweakAdjustCoefficient();
    m_pDebugAdjust->setValue(*m_pCore->tweakAdjustCoefficient());
}

void qelModulePanel::MoveY(int y)
{
    QELC_LOG(QLS_VERBOSE, "Moving panel to y = %d", y);
    // m_nPosY is not updated; it remains the position used for creating the window.
    Move(0, y);
}

// ---------------------------------------------------------------------------
// Parameter bridge.

// The module takes the value (or the engine's default handling without one), then the host
// hears of it when asked.
template <typename V>
void qelModulePanel::sendToCore(int id, V value, bool notifyHost)
{
    // Recorded even when neither module nor engine is there to take the value.
    m_nLastParamId = id;
    if (m_pCore != nullptr)
        m_pCore->paramToCore(id, value);
    else if (m_pZedPlugin != nullptr)
        m_pZedPlugin->paramToCoreDefault(id, value);
    if (notifyHost && m_pZedPlugin != nullptr) m_pZedPlugin->automationToHost(id, value);
}

void qelModulePanel::paramToCore(int id, bool value, bool notifyHost) { sendToCore(id, value, notifyHost); }
void qelModulePanel::paramToCore(int id, int value, bool notifyHost) { sendToCore(id, value, notifyHost); }
void qelModulePanel::paramToCore(int id, float value, bool notifyHost) { sendToCore(id, value, notifyHost); }

// Strings go to the module only: there is no engine fallback, and the notify argument is ignored.
void qelModulePanel::paramToCore(int id, const wxString& value, bool)
{
    m_nLastParamId = id;
    if (m_pCore != nullptr) m_pCore->paramToCore(id, value);
}

// With neither module nor engine the answer is false and value is left untouched; the int and
// float forms behave the same way.
bool qelModulePanel::paramFromCore(int id, bool& value)
{
    if (m_pCore != nullptr) return m_pCore->paramFromCore(id, value);
    return m_pZedPlugin != nullptr && m_pZedPlugin->paramFromCoreDefault(id, value);
}

bool qelModulePanel::paramFromCore(int id, int& value)
{
    if (m_pCore != nullptr) return m_pCore->paramFromCore(id, value);
    return m_pZedPlugin != nullptr && m_pZedPlugin->paramFromCoreDefault(id, value);
}

bool qelModulePanel::paramFromCore(int id, float& value)
{
    if (m_pCore != nullptr) return m_pCore->paramFromCore(id, value);
    return m_pZedPlugin != nullptr && m_pZedPlugin->paramFromCoreDefault(id, value);
}

// Arrays, like strings below, have no engine fallback, so a slot without a module answers false.
bool qelModulePanel::paramFromCore(int id, float* values, int count)
{
    return m_pCore != nullptr && m_pCore->paramFromCore(id, values, count);
}

bool qelModulePanel::paramFromCore(int id, wxString& value)
{
    return m_pCore != nullptr && m_pCore->paramFromCore(id, value);
}

// ---------------------------------------------------------------------------
// State shown on the panel.

void qelModulePanel::reflectPresetOnGUI(bool sync)
{
    // The deferred form queues an event to this panel and returns before any control changes; its
    // handler then calls back with sync true. wxQueueEvent takes ownership of the event, so it is
    // not deleted here.
    if (!sync) {
        wxCommandEvent* event = new wxCommandEvent(wxEVT_MENU, XRCID("IDS_ASYNC_REFLECT_GUI"));
        event->SetEventObject(this);
        wxQueueEvent(this, event);
        return;
    }
    if (m_pCore != nullptr) {
        if (m_pBypassButton != nullptr) m_pBypassButton->press(m_pCore->isEnabled(), false);
        // Pressed stands for stereo, that is exactly two processing channels.
        if (m_pMonoStereoButton != nullptr)
            m_pMonoStereoButton->press(m_pCore->getCurrentProcessingChannels() == 2, false);
    }
    // Runs without a module too, so an override cannot assume that m_pCore is set.
    OnReflectPresetOnGUI();
}

void qelModulePanel::OnAsyncReflectPresetOnGUI(wxCommandEvent&) { reflectPresetOnGUI(true); }

void qelModulePanel::doEnableDisableAllControls()
{
    if (m_pCore == nullptr) return;
    const bool enabled = m_pCore->isEnabled();
    const int bypassId = XRCID("IDS_ENABLE_MODULE");
    for (wxWindow* child : GetChildren()) {
        // The bypass button stays usable, otherwise a bypassed module could not be switched on
        // again from its panel.
        if (child->GetId() == bypassId) continue;
        // IsThisEnabled reads the child's own flag. IsEnabled would also be false while a parent
        // is disabled, for example behind a modal dialog, and would give a wrong comparison.
        if (child->IsThisEnabled() != enabled) child->Enable(enabled);
    }
}

// ---------------------------------------------------------------------------
// Painting and the wheel.

void qelModulePanel::OnPaint(wxPaintEvent&)
{
    // Constructed even when there is nothing to draw, since wxWidgets requires a paint handler to
    // create the paint DC.
    wxPaintDC dc(this);
    const qelBitmap* image = paintedBackground();
    if (image == nullptr) return;
    // Converted once: rebuilds and scrolling repaint every slot.
    if (image != m_pPaintSource) {
        // The cache is keyed by the image's address, so a switch between the own and the borrowed
        // image converts again.
        m_paintBitmap = image->toWxBitmap();
        m_pPaintSource = image;
    }
    dc.DrawBitmap(m_paintBitmap, 0, 0, false);
}

void qelModulePanel::OnMouseWheel(wxMouseEvent& event)
{
    QELC_LOG(QLS_STATUS, "Scroll wheel event in qelModulePanel");
    // Scrolling belongs to the whole rack, so the event is handed to the editor instead of being
    // used by the slot.
    if (m_pGUI != nullptr) m_pGUI->OnMouseWheel(event);
}

// ---------------------------------------------------------------------------
// Resource handler of skin panels.

wxIMPLEMENT_DYNAMIC_CLASS(wxPanelXmlHandler2, wxXmlResourceHandler);

wxPanelXmlHandler2::wxPanelXmlHandler2()
{
    // Mapped to 0 so that a skin naming this style is accepted without any effect.
    AddStyle("wxNO_3D", 0);
    AddStyle("wxTAB_TRAVERSAL", wxTAB_TRAVERSAL);
    AddStyle("wxWS_EX_VALIDATE_RECURSIVELY", 1);
    AddWindowStyles();
}

bool wxPanelXmlHandler2::CanHandle(wxXmlNode* node)
{
    // Matches the class name exactly; a node of any other class is left to other handlers.
    return node->GetAttribute("class") == "wxPanel";
}

wxObject* wxPanelXmlHandler2::DoCreateResource()
{
    // m_instance is the object given to LoadPanel. It is null for a panel nested inside a skin,
    // which gets a plain wxPanel and keeps the position written in the skin.
    wxPanel* panel = dynamic_cast<wxPanel*>(m_instance);
    if (panel == nullptr) panel = new wxPanel();
    wxPoint position = GetPosition();
    // A slot's window is created where the editor placed it, whatever the skin says.
    if (auto* slot = dynamic_cast<qelModulePanel*>(panel)) position = wxPoint(slot->m_nPosX, slot->m_nPosY);
    // Second half of two-step creation: the object exists already and receives its native window
    // here, which must happen before its children are created.
    panel->Create(m_parentAsWindow, GetID(), position, GetSize(), GetStyle("style", wxTAB_TRAVERSAL), GetName());
    SetupWindow(panel);
    CreateChildren(panel);
    return panel;
}
