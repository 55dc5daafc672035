/*
 * Shows a hosted plug-in in a dialog, either by letting it open its own editor inside the dialog's
 * X11 window or by building one slider per parameter. The constructor enters the window in the
 * host's editor slot, picks one of the two forms and starts a timer that gives an embedded editor
 * its idle calls. Slider moves go to the plug-in, and its display text comes back to the slider.
 * Every way of closing passes through unprepareGUI, which drops the effect pointer; handlers that
 * use the plug-in test that pointer first.
 */
#include "primitives/qelVSThost/gui/qelVSTEditorProxy.h"

#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelVSThost/gui/vstpluginsgui.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/sizer.h>

#include <algorithm>

namespace {

// Plain int without locking, which holds only because windows are created and destroyed on the GUI
// thread.
int gLiveWindows = 0;
// A page of sliders beyond this many would take longer to build than anyone could use it.
constexpr int32_t kMaxSliders = 4096;

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

// The host must not be null here, although the constructor itself accepts a null host.
qelVSTEditorWindow* makeEditor(wxWindow* parent, qelVSThost* host)
{
    return new qelVSTEditorProxy(parent, host->editorSlot(), host->getEffect(), host);
}

// Moves the window just enough to lie inside the work area of its display (the
// first one when it is on none); one larger than that area keeps its top left
// corner inside it.
void keepOnScreen(wxTopLevelWindow& window)
{
    const int index = wxDisplay::GetFromWindow(&window);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    const wxRect rect = window.GetRect();
    // The inner min pulls in the right or bottom edge, then the outer max protects the left or top
    // one. On an area from 0 to 1920, a window 800 wide at x 1500 moves to 1120. One 2000 wide
    // gives -80 from the min, and the max turns that into 0.
    const wxPoint at(std::max(area.x, std::min(rect.x, area.x + area.width - rect.width)),
                     std::max(area.y, std::min(rect.y, area.y + area.height - rect.height)));
    if (at != rect.GetPosition()) window.Move(at);
}

void logMouseMode()
{
    if (g_bOldStyleVSThostMouseProcessing)
        QLOG(QLS_STATUS, "VST host is using old style mouse processing");
    else
        QLOG(QLS_STATUS, "VST host is using new style mouse processing");
}

}  // namespace

wxBEGIN_EVENT_TABLE(qelVSTEditorProxy, wxDialog)
    EVT_CLOSE(qelVSTEditorProxy::OnClose)
    EVT_TIMER(qelVSTEditorProxy::kIdleTimerId, qelVSTEditorProxy::OnTimerIdle)
    EVT_COMMAND_SCROLL_THUMBTRACK(wxID_ANY, qelVSTEditorProxy::OnSlider)
    EVT_ENTER_WINDOW(qelVSTEditorProxy::OnMouse)
    EVT_MOTION(qelVSTEditorProxy::OnMouse)
    EVT_LEAVE_WINDOW(qelVSTEditorProxy::OnMouse)
    EVT_LEFT_DOWN(qelVSTEditorProxy::OnMouse)
    EVT_LEFT_UP(qelVSTEditorProxy::OnMouse)
    EVT_LEFT_DCLICK(qelVSTEditorProxy::OnMouse)
    EVT_RIGHT_DOWN(qelVSTEditorProxy::OnMouse)
    EVT_MOUSEWHEEL(qelVSTEditorProxy::OnMouse)
wxEND_EVENT_TABLE()

qelVSTEditorProxy::qelVSTEditorProxy(wxWindow* parent, qelVSTEditorWindow** editorSlot, AEffect* effect,
                                     qelVSThost* host)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      m_ppEditorSlot(editorSlot), m_pEffect(effect), m_bHasEditor(effect != nullptr && (effect->flags & effFlagsHasEditor) != 0),
      m_pHost(host)
{
    QSCOPE("qelVSTEditorProxy");
    ++gLiveWindows;
    logMouseMode();
    // The flag records that processing was begun, so the destructor ends it only in that case,
    // even if the global option has changed meanwhile.
    if (!g_bOldStyleVSThostMouseProcessing) {
        beginIgnoreMouseProcessing(this);
        m_bIgnoringMouse = true;
    }
    // Set before the plug-in is opened, so code reached during effEditOpen can already find this
    // window through the slot.
    if (editorSlot != nullptr) *editorSlot = this;
    SetTitle(host != nullptr ? host->getName() : wxString());
    if (m_pEffect != nullptr) {
        if (m_bHasEditor)
            openEditor();
        else
            createSliders();
    }
    m_pIdleTimer = new wxTimer(this, kIdleTimerId);
    m_pIdleTimer->Start(kIdlePeriodMs, wxTIMER_CONTINUOUS);
}

qelVSTEditorProxy::~qelVSTEditorProxy()
{
    QSCOPE("~qelVSTEditorProxy");
    // The timer goes first, so no idle tick can arrive during the rest of the teardown.
    delete m_pIdleTimer;
    m_pIdleTimer = nullptr;
    // Does nothing when Destroy or closeEditor has already let go of the plug-in.
    unprepareGUI();
    logMouseMode();
    if (m_bIgnoringMouse) endIgnoreMouseProcessing(this);
    --gLiveWindows;
}

int qelVSTEditorProxy::liveWindows() { return gLiveWindows; }

// Slider value text is used as a printf format, so a display text of "50%" must be passed as
// "50%%" to appear as "50%".
wxString qelVSTEditorProxy::escapePercent(const wxString& text)
{
    wxString escaped = text;
    escaped.Replace("%", "%%");
    return escaped;
}

void qelVSTEditorProxy::createSliders()
{
    QLOG(QLS_STATUS, "Plugin lacks editor GUI. Creating simplified GUI");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    // A negative parameter count is treated as none, which gives an empty page.
    const int32_t count = std::max(m_pEffect->numParams, 0);
    QLOG(QLS_TEXTDUMP, "Enumerating %d VST parameters", static_cast<int>(count));
    for (int32_t k = 0; k < count && k < kMaxSliders; ++k) {
        vst_param_map entry;
        entry.index = k;
        entry.label = qelVSTDispatchText(m_pEffect, effGetParamLabel, k);
        entry.display = qelVSTDispatchText(m_pEffect, effGetParamDisplay, k);
        entry.name = qelVSTDispatchText(m_pEffect, effGetParamName, k);
        QLOG(QLS_TEXTDUMP, "Enumerating VST parameter: %s, %s, %s", utf8(entry.label).c_str(),
             utf8(entry.display).c_str(), utf8(entry.name).c_str());
        entry.value = m_pEffect->getParameter != nullptr ? m_pEffect->getParameter(m_pEffect, k) : 0.0f;
        auto* slider = new qelSlider(this, wxID_ANY, wxDefaultPosition, wxSize(256, 16), wxNO_BORDER,
                                     wxDefaultValidator, "control");
        slider->setType(2);
        slider->setBitmapPath("skins");
        slider->setVertical(false);
        slider->setLabel(entry.label);
        slider->alwaysShowValueText = true;
        slider->setMax(1.0f);
        slider->setMin(0.0f);
        slider->setValuePrintf(escapePercent(entry.display));
        slider->setValue(entry.value);
        sizer->Add(slider, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
        // The control id is what OnSlider later uses to find this entry, so it must be filled in
        // before the entry is copied into the list.
        entry.controlId = slider->GetId();
        entry.control = slider;
        m_params.push_back(entry);
    }
    Layout();
    Fit();
    CentreOnParent(wxBOTH);
    Show();
}

// The plug-in's rectangle as a client size; false without a usable one.
bool qelVSTEditorProxy::rectSize(wxSize& size)
{
    ERect* rect = nullptr;
    m_pEffect->dispatcher(m_pEffect, effEditGetRect, 0, 0, &rect, 0.0f);
    // A null, empty or inverted rectangle counts as unknown. The size is the difference of the
    // edges, so left 10 and right 650 give a width of 640.
    if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) return false;
    size = wxSize(rect->right - rect->left, rect->bottom - rect->top);
    return size.x <= kMaxEditorSide && size.y <= kMaxEditorSide;
}

void qelVSTEditorProxy::openEditor()
{
    QLOG(QLS_STATUS, "Plugin has editor GUI");
    wxSize size;
    if (rectSize(size)) {
        QLOG(QLS_STATUS, "Size of VST editor is %d x %d", size.x, size.y);
        SetClientSize(size);
    } else {
        QLOG(QLS_STATUS, "Unknown size of VST editor");
    }
    // Centred over the panel that opened it, and on the screen (the toolkit's centring keeps it there).
    CentreOnParent(wxBOTH);
    Show();
    // The plug-in builds its editor inside our realised, mapped window.
    m_xParent = qelXidOf(this);
    qelX11Sync();
    // Cleared just before the open call, during which resizeClient may set it again.
    m_bSizedByPlugin = false;
    m_pEffect->dispatcher(m_pEffect, effEditOpen, 0, 0, reinterpret_cast<void*>(m_xParent), 0.0f);
    // Some plug-ins know their size only once the editor exists; a size the plug-in
    // asked for while it opened wins over its rectangle.
    if (!m_bSizedByPlugin && rectSize(size)) resizeClient(size.x, size.y);
}

bool qelVSTEditorProxy::resizeClient(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxEditorSide || height > kMaxEditorSide) return false;
    // Set even when the size already matches, so that openEditor does not override the request
    // with the plug-in's rectangle.
    m_bSizedByPlugin = true;
    QLOG(QLS_STATUS, "VST editor asks for %d x %d", width, height);
    if (GetClientSize() != wxSize(width, height)) {
        SetClientSize(width, height);
        keepOnScreen(*this);
    }
    return true;
}

void qelVSTEditorProxy::unprepareGUI()
{
    if (m_pEffect == nullptr) return;
    AEffect* effect = m_pEffect;
    // Cleared before the plug-in is called, so a nested call to this method returns at once and
    // effEditClose is sent only once.
    m_pEffect = nullptr;
    if (m_bHasEditor) effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    qelVSTEditorWindow** slot = m_ppEditorSlot.exchange(nullptr);
    // The slot is cleared only if it still names this window; a newer window's entry is left
    // alone.
    if (slot != nullptr && *slot == this) *slot = nullptr;
}

bool qelVSTEditorProxy::Destroy()
{
    if (m_pIdleTimer != nullptr) m_pIdleTimer->Stop();
    unprepareGUI();
    Hide();
    // Deferred: Destroy also runs from this window's own close handler.
    return wxDialog::Destroy();
}

// Deletes the window immediately, so the caller must not use it afterwards and must not be running
// inside one of its event handlers.
void qelVSTEditorProxy::closeEditor()
{
    unprepareGUI();
    delete this;
}

void qelVSTEditorProxy::closeEditorLater(std::function<void()> after)
{
    // The host is going: nothing of it may be touched any more.
    m_ppEditorSlot.store(nullptr);
    m_pHost.store(nullptr);
    // With the slot pointer already null, the delayed unprepareGUI still closes the plug-in's
    // editor but writes nothing into the host. The callback runs after that close and before the
    // window is deleted.
    CallAfter([this, after] {
        unprepareGUI();
        after();
        delete this;
    });
}

void qelVSTEditorProxy::OnClose(wxCloseEvent&) { Destroy(); }

void qelVSTEditorProxy::OnTimerIdle(wxTimerEvent&)
{
    // On a slider page the timer also ticks, but without any effect.
    if (m_pEffect != nullptr && m_bHasEditor) m_pEffect->dispatcher(m_pEffect, effEditIdle, 0, 0, nullptr, 0.0f);
}

void qelVSTEditorProxy::OnSlider(wxScrollEvent& event)
{
    if (m_pEffect == nullptr) return;
    for (vst_param_map& entry : m_params) {
        if (entry.controlId != event.GetId()) continue;
        entry.value = entry.control->getValue();
        if (m_pEffect->setParameter != nullptr) m_pEffect->setParameter(m_pEffect, entry.index, entry.value);
        // Read back after the parameter is set, so the text describes the new value.
        entry.display = qelVSTDispatchText(m_pEffect, effGetParamDisplay, entry.index);
        entry.control->setValuePrintf(escapePercent(entry.display));
        entry.control->setValue(entry.value);
        entry.control->refreshControl(false);
        return;
    }
}

// The event is not skipped, so wxWidgets treats it as handled here.
void qelVSTEditorProxy::OnMouse(wxMouseEvent&) { QLOG(QLS_VERBOSE, "Some mouse event in VST Editor Proxy"); }

// Only registers the two factory functions; no window is created until one of them is called.
void qelInstallVSTHostGui()
{
    qelSetVSTEditorFactory(&makeEditor);
    qelSetVSTManagerFactory(&VSTpluginsgui::choosePlugin);
}
