#include "tests/standalone/qvLiveSupport.h"

#include "primitives/qelFile/qelDigest.h"
#include "product/QvKxNative.h"
#include "standalone/liveAudio.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <chrono>
#include <thread>

namespace qvtest {

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs)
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

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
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
    Pa_Initialize();
    const std::string fingerprint = md5(qelAudioFingerprintText(paJACK));
    Pa_Terminate();
    store.setInt("audio tech", paJACK);
    store.setInt("audio device in", qelMakeChoice(0, inputSelector));
    store.setInt("audio device out", qelMakeChoice(0, outputSelector));
    store.setString("audio configuration md5", wxString::FromUTF8(fingerprint.c_str()));
}

}  // namespace qvtest
