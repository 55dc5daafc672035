/*
 * Keeps process-wide entry points: a map of panel factories by module name behind a mutex, and one
 * atomic pointer each for the editor, tweak, MIDI-map and about entries. Setting an entry replaces
 * the earlier one, and null removes it. The open calls load their pointer once into a local, so
 * the null test and the call use the same value even when another thread stores a new one in
 * between.
 */
#include "primitives/qelAudioPlugin/qelCoreSeams.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace {
// Built on first use, as the map below is, so a registration made during another file's static
// initialisation finds both ready.
std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}
std::map<std::string, qelPanelFactory>& registry()
{
    static std::map<std::string, qelPanelFactory> factories;
    return factories;
}
std::atomic<qelTweakDialogOpener> g_tweakOpener{nullptr};
std::atomic<qelEditorFactory> g_editorFactory{nullptr};
std::atomic<qelAboutOpener> g_aboutOpener{nullptr};
}  // namespace

void qelRegisterPanelFactory(const char* moduleName, qelPanelFactory factory)
{
    if (moduleName == nullptr) return;
    std::lock_guard<std::mutex> guard(registryLock());
    if (factory == nullptr)
        registry().erase(moduleName);
    else
        registry()[moduleName] = factory;
}

// The pointer is copied out under the lock and called after its release, so a factory may itself
// register or look up others without deadlock.
qelPanelFactory qelFindPanelFactory(const char* moduleName)
{
    if (moduleName == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(registryLock());
    auto it = registry().find(moduleName);
    return it == registry().end() ? nullptr : it->second;
}

void qelClearPanelFactories()
{
    std::lock_guard<std::mutex> guard(registryLock());
    registry().clear();
}

namespace {
std::atomic<qelMidiMapDialogFactory> g_midiMapFactory{nullptr};
}

void qelSetMidiMapDialogFactory(qelMidiMapDialogFactory factory) { g_midiMapFactory.store(factory); }

qelMidiMapDialogFactory qelGetMidiMapDialogFactory() { return g_midiMapFactory.load(); }

void qelSetTweakDialogOpener(qelTweakDialogOpener opener) { g_tweakOpener.store(opener); }

bool qelOpenTweakDialog(Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine)
{
    const qelTweakDialogOpener opener = g_tweakOpener.load();
    return opener != nullptr && opener(module, engine);
}

void qelSetEditorFactory(qelEditorFactory factory) { g_editorFactory.store(factory); }

qelEditorFactory qelGetEditorFactory() { return g_editorFactory.load(); }
void qelSetAboutOpener(qelAboutOpener opener) { g_aboutOpener.store(opener); }

bool qelOpenAboutWindow(wxWindow* parent, const wxString& picturePath, const wxArrayString& lines)
{
    const qelAboutOpener opener = g_aboutOpener.load();
    if (opener == nullptr) return false;
    opener(parent, picturePath, lines);
    return true;
}
