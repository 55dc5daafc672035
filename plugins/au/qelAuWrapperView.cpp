/*
 * Builds, drives and closes the editor window for one view instance. CreateUI reads the engine
 * pointer from the effect's property, makes either a hooked or a floating window in the host's
 * window, has the engine build its editor there and then announces the view to the effect. Idle
 * ticks that window and closes it once the host's window is gone. The effect and the view can
 * close in either order, so each tells the other through the custom properties, and unhookGUI is
 * the shared way to close.
 */
#include "plugins/au/qelAuWrapperView.h"

#include "platform/x11/qelDllApp.h"
#include "platform/x11/qelMacTLW.h"
#include "plugins/au/qelAuWrapper.h"
#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelMessage/qelMessage.h"
#include "product/editor/QvKxGUI.h"

#include <memory>

namespace {

// Carries a view pointer into the effect's view property; nothing else reads it.
qelAuWrapperView* pAnnounce = nullptr;

const char* yesNo(bool b) { return b ? "Yes" : "No"; }

}  // namespace

qelAuWrapperView::qelAuWrapperView(ComponentInstance instance) : AUViewBase(instance, 0.1f) {}

qelAuWrapperView::~qelAuWrapperView()
{
    QSCOPE("~qelAuWrapperView");
    if (editUnit != nullptr) {
        // The effect forgets this view before anything is closed, so it cannot send gestures to a
        // view being destroyed.
        pAnnounce = nullptr;
        AudioUnitSetProperty(editUnit, qlsViewObjectPropertyID, kAudioUnitScope_Global, 0, &pAnnounce,
                             sizeof pAnnounce);
        // Starts as null so that a failed read counts as no engine.
        Zed_miscNativeAccess* check = nullptr;
        uint32_t size = sizeof check;
        const OSStatus status =
            AudioUnitGetProperty(editUnit, qlsFilterObjectPropertyID, kAudioUnitScope_Global, 0, &check, &size);
        QELC_LOG(QLS_STATUS,
                 "qelAuWrapperView dtor. Verifying... GetEditAudioUnit: %p, Zed_miscNativeAccess: %p, "
                 "AudioUnitGetProperty: %d",
                 static_cast<void*>(editUnit), static_cast<void*>(check), static_cast<int>(status));
        // The editor is closed from here only while the effect still answers with an engine.
        if (status == noErr && check != nullptr) {
            QELC_LOG(QLS_VERBOSE, "m_pPlugin appear to be valid still. Closing GUI");
            unhookGUI();
        } else {
            // The effect closed first and closed the editor through this view.
            QELC_LOG(QLS_VERBOSE, "m_pPlugin do NOT appear to be valid still. Assuming GUI is closed already.");
        }
    }
    tlw = nullptr;
    hook = nullptr;
}

OSStatus qelAuWrapperView::CreateUI(float, float)
{
    QSCOPE("CreateUI");
    // Fetched once and kept for later calls. The status is not needed, since the pointer stays
    // null when nothing was delivered.
    if (engine == nullptr) {
        uint32_t size = sizeof engine;
        AudioUnitGetProperty(editUnit, qlsFilterObjectPropertyID, kAudioUnitScope_Global, 0, &engine, &size);
    }
    if (engine == nullptr) return kAudioUnitErr_Uninitialized;
    // Without an X11 display the effect works on; only the editor is refused.
    if (!qelGuiAvailable()) return kAudioUnitErr_CannotDoInCurrentContext;
    // An editor left from an earlier CreateUI is closed first, so hook and tlw are never both set.
    unhookGUI();
    if (!qelX11WindowExists(hostWindow)) {
        QELC_LOG(QLS_ERROR, "The host's window 0x%lx does not exist: no editor", static_cast<unsigned long>(hostWindow));
        return paramErr;
    }
    qvInstallPluginEditorGuiOnce();

    // Audio keeps playing while the editor is built: the build takes the
    // engine's lock only for short reads, so no block waits for it.
    int width = 0, height = 0;
    // The engine decides the size; the same numbers size the window and, at the end, the control
    // reported to the host.
    engine->getGUISize(width, height);

    qelTextFile* options = engine->openOptionsFile(false);
    const bool override = engine->getPrefBool(options, wxT("au_override_style_2"), false);
    bool standard = engine->getPrefBool(options, wxT("au_standard_style"), true);
    bool stayOnTop = engine->getPrefBool(options, wxT("au_stayontop_style"), true);
    bool emulateMove = engine->getPrefBool(options, wxT("au_em_move_style"), false);
    engine->closeOptionsFile(options);
    // The three style preferences count only when the override is on. With au_standard_style false
    // but the override off, the hooked window is still used.
    if (!override) {
        standard = true;
        stayOnTop = true;
        emulateMove = false;
    }
    QELC_LOG(QLS_STATUS, "Window settings: Override: %s, Using Standard style :%s, Using Stay On Top: %s, Using EmMove: %s",
             yesNo(override), yesNo(standard), yesNo(stayOnTop), yesNo(emulateMove));
    // An X11 host window has no compositing attribute of its own.
    QELC_LOG(QLS_STATUS, "Parent window is NOT composited");

    const wxSize size(width, height);
    wxFrame* window = nullptr;
    if (standard) {
        hook = new qelMacTlwHook(hostWindow, size, stayOnTop, false);
        window = hook;
        // The host's window existed at the check above but can vanish while the hook is made. The
        // hook is then closed again, before the engine or the effect has heard of it.
        if (!hook->isEmbedded()) {
            QELC_LOG(QLS_ERROR, "The host's window went away while the editor was made");
            unhookGUI();
            return paramErr;
        }
    } else {
        tlw = new qelMacTLW(hostWindow, size, stayOnTop, true, emulateMove, 0.0f, 0.0f);
        window = tlw;
    }
    // The editor is built before the view is announced, so the effect learns of the view only once
    // there is an editor behind it.
    engine->createGUI(window);
    wxTheApp->SetTopWindow(window);
    SizeControl(width, height);
    announceAuView(true);
    return noErr;
}

OSStatus qelAuWrapperView::Idle()
{
    // The user's clicks it dispatches may still be answered by a modal box.
    qelEditorPumpScope pump;
    if (hook != nullptr) hook->tick();
    if (tlw != nullptr) tlw->tick();
    // Asked after the ticks and with fresh null tests, so a window that went away during a tick is
    // noticed in this same call.
    if ((hook != nullptr && hook->hostGone()) || (tlw != nullptr && tlw->hostGone())) {
        QELC_LOG(QLS_WARNING, "The host destroyed the editor's window: closing the editor");
        unhookGUI();
    }
    return noErr;
}

// The property carries the pointer's value, so the address of pAnnounce is passed and the effect
// copies what it holds; off sends null.
void qelAuWrapperView::announceAuView(bool on)
{
    pAnnounce = on ? this : nullptr;
    AudioUnitSetProperty(editUnit, qlsViewObjectPropertyID, kAudioUnitScope_Global, 0, &pAnnounce, sizeof pAnnounce);
}

// At most one window is open, so the close functions are regularly handed null. Clearing both
// members is what makes a second call harmless. The engine pointer stays, so CreateUI can open an
// editor again.
void qelAuWrapperView::unhookGUI()
{
    closeQelTlwHook(hook);
    closeQelTlw(tlw);
    hook = nullptr;
    tlw = nullptr;
}

extern "C" OSStatus qelAuWrapperViewEntry(ComponentParameters* params, ComponentInstance instance)
{
    qelHostCallScope hostCall;
    try {
        if (params == nullptr || instance == nullptr) return paramErr;
        if (params->what == kComponentOpenSelect) {
            // Held by the unique_ptr until PostConstructor succeeds, so a throw deletes the view
            // and leaves the storage unset.
            std::unique_ptr<qelAuWrapperView> view(new qelAuWrapperView(instance));
            view->PostConstructor();
            SetComponentInstanceStorage(instance, view.release());
            return noErr;
        }
        auto* view = static_cast<qelAuWrapperView*>(GetComponentInstanceStorage(instance));
        if (view == nullptr) return paramErr;
        // Cleared before the close is dispatched; later calls on this instance then find no view
        // and return paramErr.
        if (params->what == kComponentCloseSelect) SetComponentInstanceStorage(instance, nullptr);
        return AUViewBase::ComponentEntryDispatch(params, view);
    } catch (...) {
        return qelAuStatusOfCurrentException();
    }
}
