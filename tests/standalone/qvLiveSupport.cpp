#include "tests/standalone/qvLiveSupport.h"

#include "primitives/qelFile/qelDigest.h"
#include "product/engine/QvKxNative.h"
#include "standalone/liveAudio.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qvtest {

namespace {
bool pumpUntilOrAfter(const std::function<bool()>& pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
}  // namespace

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    // The limit only ends a hang: a loaded machine may take far longer than
    // the caller's figure, so no wait ends before two minutes.
    return pumpUntilOrAfter(pred, std::max(timeoutMs, 120000));
}

namespace {
void waitUntilDeleted(const wxWeakRef<wxWindow>& alive)
{
    wxTheApp->ProcessPendingEvents();
    pumpUntil([&] { return !alive; }, 120000);
}
}  // namespace

void destroyAndWait(wxWindow* window)
{
    if (window == nullptr) return;
    const wxWeakRef<wxWindow> alive(window);
    window->Destroy();
    waitUntilDeleted(alive);
}

void closeAndWait(wxWindow* window)
{
    if (window == nullptr) return;
    const wxWeakRef<wxWindow> alive(window);
    window->Close(true);
    waitUntilDeleted(alive);
}

void pumpFor(int ms)
{
    pumpUntilOrAfter([] { return false; }, ms);
}

LiveEngine::LiveEngine()
{
    createOurNativePlug(&wrapper);
}

LiveEngine::~LiveEngine()
{
    destroyOurNativePlug(&wrapper);
}

void writeJackPreferences(qelPref& store, int inputSelector, int outputSelector)
{
    qelPaInitialize();
    const std::string fingerprint = md5(qelAudioFingerprintText(paJACK));
    Pa_Terminate();
    store.setInt("audio tech", paJACK);
    store.setInt("audio device in", qelMakeChoice(0, inputSelector));
    store.setInt("audio device out", qelMakeChoice(0, outputSelector));
    store.setString("audio configuration md5", wxString::FromUTF8(fingerprint.c_str()));
    store.setString("audio device in name", "system");
    store.setString("audio device out name", "system");
}

}  // namespace qvtest

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filename.h>
#include <wx/window.h>

namespace qvtest {
bool saveScreenshot(wxWindow* window, const char* fileName)
{
    // A window may close itself while the events are pumped (a splash's time is up).
    wxWeakRef<wxWindow> alive(window);
    window->Raise();
    pumpUntil([&alive] { return !alive || alive->IsShownOnScreen(); }, 3000);
    pumpFor(500);
    if (!alive) return false;
    // Xvfb keeps the pixels of windows that went away until what lies below repaints.
    std::function<void(wxWindow*)> repaint = [&repaint](wxWindow* w) {
        w->Refresh(true);
        for (wxWindow* child : w->GetChildren()) repaint(child);
    };
    repaint(window);
    window->Update();
    pumpFor(300);
    if (!alive) return false;
    const wxRect rect(window->GetScreenPosition(), window->GetSize());
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    wxFileName::Mkdir(QUOVANE_TEST_OUTPUT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    return bitmap.ConvertToImage().SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/" + fileName, wxBITMAP_TYPE_PNG);
}
}  // namespace qvtest
