/*
 * Puts the plug-in's editor into an X11 window that the host owns. open() discards any earlier
 * editor, asks chooseStyle() for the window settings and fills one of two members, hook for the
 * standard style or tlw for the other, before the engine builds its GUI in that window. From then
 * on idle() drives the window, and closes it when the host has destroyed its own. close() is the
 * common way out, also for a failed open, and runs when nothing is open too.
 */
#include "plugins/vst/qelVstEditor.h"

#include "platform/x11/qelDllApp.h"
#include "platform/x11/qelMacTLW.h"
#include "plugins/vst/qelVSTWrapper.h"
#include "plugins/vst/qelVstDialogs.h"
#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelMessage/qelMessage.h"
#include "product/editor/QvKxGUI.h"

#include <wx/window.h>

#include <cstdint>

namespace {

const char* yesNo(bool b) { return b ? "Yes" : "No"; }

}  // namespace

// hostQuery and wrapper are the same object under two types: the first is asked about the host,
// the second about offsets and overrides.
wxVstEditor::wxVstEditor(qelVSTWrapper* owner, Zed_miscNativeAccess* engineAccess)
    : AEffEditor(owner), engine(engineAccess), hostQuery(owner), wrapper(owner)
{
    owner->setEditor(this);
}

AudioEffect* wxVstEditor::getEffect() { return wrapper; }

// The answer points at the member rect, so the next call overwrites it. With no engine it is still
// true, with an empty 0 by 0 rectangle.
bool wxVstEditor::getRect(ERect** out)
{
    // The height follows the screen's: the screen query is in place from the first
    // answer, so the rectangle a host sizes its window from is the one the editor takes.
    if (qelGuiAvailable()) qvInstallPluginEditorGuiOnce();
    int width = 0, height = 0;
    if (engine != nullptr) engine->getGUISize(width, height);
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<int16_t>(height);
    rect.right = static_cast<int16_t>(width);
    if (out != nullptr) *out = &rect;
    return true;
}

qelVstWindowStyle wxVstEditor::chooseStyle()
{
    char vendor[70] = {};
    char product[70] = {};
    hostQuery->getHostVendorString(vendor);
    hostQuery->getHostProductString(product);
    // Both texts are read as C strings below, so they are ended here whatever the host wrote, at
    // 69 characters at most.
    vendor[sizeof vendor - 1] = '\0';
    product[sizeof product - 1] = '\0';
    const int vendorVersion = hostQuery->getHostVendorVersion();
    const int vstVersion = hostQuery->getMasterVersion();
    QELC_LOG(QLS_STATUS, "VST host Vendor: \"%s\"", vendor);
    QELC_LOG(QLS_STATUS, "VST host Product: \"%s\"", product);
    QELC_LOG(QLS_STATUS, "VST host Product version: %d", vendorVersion);
    QELC_LOG(QLS_STATUS, "VST host version, %d", vstVersion);
    QELC_LOG(QLS_STATUS, "GUI offset (%d, %d)", wrapper->getGuiOffsetX(), wrapper->getGuiOffsetY());

    qelVstWindowStyle style;
    style.xOffset = static_cast<float>(wrapper->getGuiOffsetX());
    style.yOffset = static_cast<float>(wrapper->getGuiOffsetY());
    bool defaultStandard = true;
    bool defaultEmulate = false;
    // Text that is not valid UTF-8 converts to an empty string, which matches no host and leaves
    // the standard defaults.
    const wxString host = wxString::FromUTF8(product).Lower();
    if (host.Contains(wxT("tracktion"))) {
        QELC_LOG(QLS_STATUS, "VST host %s identified as a Tracktion host.", product);
        defaultStandard = false;
        defaultEmulate = true;
    }
    if (host.Contains(wxT("cubase"))) {
        QELC_LOG(QLS_STATUS, "VST host %s identified as Cubase", product);
        // Both branches give up the standard style; only the version decides on emulated moves.
        // For example 2300 turns them on, while 2400 leaves them off and replaces the wrapper's
        // vertical offset with 9. No later step changes the offsets.
        if (vstVersion < 2400) {
            defaultStandard = false;
            defaultEmulate = true;
        } else {
            QELC_LOG(QLS_STATUS, "Cubase has VST version 2.4 or above. Turning off bDefaultEmMove");
            style.yOffset = 9.0f;
            defaultStandard = false;
            defaultEmulate = false;
        }
    }

    // Needs an engine, which open() has checked. The host's defaults stand in for keys the file
    // does not have.
    qelTextFile* options = engine->openOptionsFile(false);
    style.override = engine->getPrefBool(options, wxT("vst_override_style_2"), false);
    style.standard = engine->getPrefBool(options, wxT("vst_standard_style"), defaultStandard);
    style.stayOnTop = engine->getPrefBool(options, wxT("vst_stayontop_style"), true);
    style.emulateMove = engine->getPrefBool(options, wxT("vst_em_move_style"), defaultEmulate);
    engine->closeOptionsFile(options);

    const wxString overrides = wrapper->getGUIoverrides();
    // A non-empty text replaces all three switches, and a word it lacks means off: "bStandard"
    // alone gives the standard style without stay-on-top or emulated moves.
    if (!overrides.empty()) {
        style.standard = overrides.Contains(wxT("bStandard"));
        style.stayOnTop = overrides.Contains(wxT("bStayOnTop"));
        style.emulateMove = overrides.Contains(wxT("bEmulateMovements"));
        QELC_LOG(QLS_STATUS, "cGUIoverrides: Using Standard style :%s, Using Stay On Top: %s, Using EmMove: %s",
                 yesNo(style.standard), yesNo(style.stayOnTop), yesNo(style.emulateMove));
        style.override = true;
    }
    // Without an override the three values read from the file are dropped again. A Tracktion host
    // then gets standard off, emulated moves on and stay-on-top on.
    if (!style.override) {
        style.standard = defaultStandard;
        style.emulateMove = defaultEmulate;
        style.stayOnTop = true;
    }
    QELC_LOG(QLS_STATUS, "Window settings: Override: %s, Using Standard style :%s, Using Stay On Top: %s, Using EmMove: %s",
             yesNo(style.override), yesNo(style.standard), yesNo(style.stayOnTop), yesNo(style.emulateMove));
    // An X11 host window has no compositing attribute of its own.
    QELC_LOG(QLS_STATUS, "Parent window is NOT composited");
    return style;
}

bool wxVstEditor::open(void* ptr)
{
    QSCOPE("open");
    // Without a display the editor is refused; the effect still says it has one.
    if (engine == nullptr || !qelGuiAvailable()) return false;
    if (ptr == nullptr) return false;  // no host window to build in
    // Comes after the null check, so a call without a window leaves an open editor alone, whereas
    // a window that does not exist costs the old editor.
    close();
    // The pointer's value is itself the X11 window id; it is never dereferenced.
    const auto host = static_cast<qelX11Window>(reinterpret_cast<uintptr_t>(ptr));
    if (!qelX11WindowExists(host)) {
        QELC_LOG(QLS_ERROR, "The host's window 0x%lx does not exist: no editor", host);
        return false;
    }
    qvInstallPluginEditorGuiOnce();
    systemWindow = ptr;
    // Audio keeps playing while the editor is built: the build takes the
    // engine's lock only for short reads, so no block waits for it.
    const qelVstWindowStyle style = chooseStyle();

    int width = 0, height = 0;
    engine->getGUISize(width, height);
    const wxSize size(width, height);
    // Hosts and window managers show the window's name.
    const wxString title = engine->OnGetEffectName();
    wxFrame* window = nullptr;
    if (style.standard) {
        // Stored in the member before the embedding check, so that close() can dispose of it when
        // that check fails.
        hook = new qelMacTlwHook(host, size, style.stayOnTop, false, title);
        window = hook;
        if (!hook->isEmbedded()) {
            QELC_LOG(QLS_ERROR, "The host's window 0x%lx went away while the editor was made", host);
            close();
            return false;
        }
    } else {
        tlw = new qelMacTLW(host, size, style.stayOnTop, true, style.emulateMove, style.xOffset, style.yOffset, title);
        window = tlw;
    }
    const wxSize got = window->GetSize();
    const wxPoint at = window->GetPosition();
    QELC_LOG(QLS_STATUS, "GetSize of parent window %dx%d", got.x, got.y);
    QELC_LOG(QLS_STATUS, "GetPosition of parent window %dx%d", at.x, at.y);
    engine->createGUI(window);
    wxTheApp->SetTopWindow(window);
    return true;
}

void wxVstEditor::close()
{
    QSCOPE("close");
    qelEditorLink* gui = engine != nullptr ? engine->getGUI() : nullptr;
    // The cast gives null both without a GUI and for one that hosts no modal dialogs. An open
    // dialog is only logged; closing goes on.
    auto* modal = dynamic_cast<qelModalHost*>(gui);
    if (modal != nullptr && !modal->isModalStackEmpty()) QELC_LOG(QLS_WARNING, "A dialog window is still opened.");
    closeQelTlwHook(hook);
    closeQelTlw(tlw);
    // Cleared so that idle() and the window getters no longer see the closed windows.
    hook = nullptr;
    tlw = nullptr;
    systemWindow = nullptr;
}

void wxVstEditor::idle()
{
    // A dialog's modal loop runs the events (the host's idle call was served from inside it).
    if (qelVstDialogOpen()) return;
    // The user's clicks it dispatches may still be answered by a modal box.
    qelEditorPumpScope pump;
    if (hook != nullptr) hook->tick();
    if (tlw != nullptr) tlw->tick();
    // Asked after the ticks, so a loss found while they ran closes the editor in this same call.
    if ((hook != nullptr && hook->hostGone()) || (tlw != nullptr && tlw->hostGone())) {
        QELC_LOG(QLS_WARNING, "The host destroyed the editor's window: closing the editor");
        close();
    }
}

void wxVstEditor::draw(ERect* area)
{
    QSCOPE("draw");
    if (area == nullptr || engine == nullptr) return;
    qelEditorLink* gui = engine->getGUI();
    auto* window = dynamic_cast<wxWindow*>(gui);
    if (window == nullptr) return;
    // ERect holds edges, wxRect a corner and a size: left 10 and right 110 give a width of 100.
    const wxRect region(area->left, area->top, area->right - area->left, area->bottom - area->top);
    QELC_LOG(QLS_VERBOSE, "Updating part of screen...");
    // Refresh only marks the area as dirty; Update paints it before the host's call returns.
    window->Refresh(true, &region);
    window->Update();
}
