// Shared helpers of the standalone GUI tests: the event loop pump and a frame
// around a real engine.
#pragma once

#include "primitives/qelPref/qelPref.h"
#include "standalone/qelFormatWrapperLive.h"

#include <atomic>
#include <functional>
#include <memory>

class mainFrame;
class wxWindow;

namespace qvtest {

// Runs the toolkit's events until pred holds; answers pred(). The limit (timeoutMs,
// never under two minutes) only ends a hang.
bool pumpUntil(const std::function<bool()>& pred, int timeoutMs);
// Destroys (or closes, as the user would) a top-level window and runs the
// toolkit's events until it is deleted, its children with it: nothing of it
// is left to be deleted later, after what it uses is gone.
void destroyAndWait(wxWindow* window);
void closeAndWait(wxWindow* window);
// Runs the toolkit's events for ms.
void pumpFor(int ms);

// A live wrapper that counts the blocks reaching the engine.
class CountingWrapper : public qelFormatWrapperLive {
public:
    void processReplacing32bit(float** inputs, float** outputs, int frames) noexcept override
    {
        blocks.fetch_add(1, std::memory_order_relaxed);
        qelFormatWrapperLive::processReplacing32bit(inputs, outputs, frames);
    }
    using qelFormatWrapperLive::processReplacing32bit;
    std::atomic<long> blocks{0};
};

// The engine made by the factory inside a counting wrapper, destroyed with it.
struct LiveEngine {
    LiveEngine();
    ~LiveEngine();
    CountingWrapper wrapper;
};

// Preferences that let the frame start on the JACK server's "system" device
// without a dialog: technology 12, device 0 ("system") with the given selectors.
void writeJackPreferences(qelPref& store, int inputSelector, int outputSelector);

}  // namespace qvtest

class wxWindow;
namespace qvtest {
// Saves the window's pixels as the X server shows them (test-output folder);
// false, touching nothing more, when the window closed itself meanwhile.
bool saveScreenshot(wxWindow* window, const char* fileName);
}  // namespace qvtest
