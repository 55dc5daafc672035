// What a toolkit host does with QuovaneVST.so, written once for every toolkit: it
// loads the file through dlopen, makes two instances one after the other, and for
// each processes a second of audio on an audio thread, opens the editor in a
// window of the host's toolkit, idles it from the host's timer, pictures it,
// processes another second with it open and closes it; then the host opens a
// window of its own. The toolkit's part is the
// windows and the main loop; every step is driven from the loop's timer.
#pragma once

#include "platform/loader/qelPluginLoader.h"
#include "platform/vst2/qelVst2.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;

namespace qvhost {

// The toolkit libraries (GTK, GDK, GLib, wxWidgets) the shared object names as
// needed; "" in *error when the file could not be read as a 64-bit ELF object.
std::vector<std::string> toolkitLibraries(const std::string& path, std::string* error = nullptr);

// Ends the process with a message when a step makes no progress within the bound:
// a host that would hang shows where, and the test fails instead of waiting.
class Watchdog {
public:
    Watchdog(std::string host, int boundSeconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // The step the host is in now; each step has the whole bound.
    void step(const std::string& what);

private:
    void watch();

    std::string host;
    int boundSeconds;
    std::mutex lock;
    std::condition_variable changed;
    std::string current = "starting";
    unsigned long steps = 0;
    bool done = false;
    std::thread thread;
};

// What the host's timer drives: one step each period until it answers false.
class LoopClient {
public:
    virtual ~LoopClient() = default;
    virtual bool tick() = 0;
    virtual int periodMs() const = 0;
};

// The host's toolkit: top-level windows and its main loop.
class HostToolkit {
public:
    virtual ~HostToolkit() = default;
    // Runs the main loop, with a timer of the loop calling client.tick() every
    // client.periodMs() until it answers false; returns after quit().
    virtual void runLoop(LoopClient& client) = 0;
    // Shows a top-level window with a client area of the given size; answers the
    // X11 window the editor goes into.
    virtual unsigned long openEditorWindow(const std::string& title, int width, int height) = 0;
    virtual void resizeEditorWindow(int width, int height) = 0;
    virtual void closeEditorWindow() = 0;
    // Hides or shows the editor's top-level window again, the editor left open
    // (as Ardour hides its plug-in window); only the toolkits whose tests do it.
    virtual void showEditorWindow(bool) {}
    // Shows a top-level window of the host's own with a label; answers its X11 window.
    virtual unsigned long openOwnWindow(const std::string& title, const std::string& text) = 0;
    // The ctrl+s presses the host's own window has received; -1 where the toolkit does not count them.
    virtual int ownWindowSaveKeys() const { return -1; }
    virtual void closeOwnWindow() = 0;
    // Leaves the main loop.
    virtual void quit() = 0;
};

struct AudioResult {
    long frames = 0;
    long nonFinite = 0;
    float peak = 0.0f;
    int blocks = 0;
    int silentBlocks = 0;  // blocks whose output was exact zeros
    int firstSilent = -1;
};

// A 220 Hz sine at -12 dBFS into every input of an effect, in host-sized blocks on
// a thread of its own paced as a sound card paces it, as a host's audio thread runs
// beside its GUI: for a number of frames, or (0) until stopped.
class SineFeed {
public:
    static constexpr int kBlock = 512;
    static constexpr long kRate = 44100;
    SineFeed() = default;
    ~SineFeed() { stop(); }
    SineFeed(const SineFeed&) = delete;
    SineFeed& operator=(const SineFeed&) = delete;
    void start(AEffect* effect, long frames);
    bool done() const { return finished.load(); }
    // Ends the feed (at once when it runs until stopped) and answers what it did.
    AudioResult stop();
    // Blocks processed, and the output's peak since the last mark.
    int blocks() const { return processed.load(); }
    void mark();
    float peakSinceMark();

private:
    std::thread thread;
    std::atomic<bool> quit{false};
    std::atomic<bool> finished{false};
    std::atomic<int> processed{0};
    std::mutex peakLock;
    float peak = 0.0f;
    AudioResult result;
};

// What every scenario holds: the host's name (its product string and the stem of
// its capture files), the plug-in's path, the toolkit and the watchdog, an X
// display for the scenario's own queries, the loaded file, the instance and the
// host window its editor goes into, and what went wrong, in the order found.
class ScenarioBase : public LoopClient {
public:
    ScenarioBase(std::string name, std::string pluginPath, HostToolkit& toolkit, Watchdog& watchdog);
    ~ScenarioBase() override;
    ScenarioBase(const ScenarioBase&) = delete;
    ScenarioBase& operator=(const ScenarioBase&) = delete;
    const std::vector<std::string>& failures() const { return problems; }

protected:
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // A problem after which the scenario cannot go on: everything closes, the loop ends.
    virtual void fail(const std::string& why) = 0;
    // The start of every tick: false once the scenario is over, or without a display
    // (it fails then); otherwise an editor that is open (editorOpen) gets its idle call.
    bool startTick(bool over, bool editorOpen);
    // A problem the scenario goes on after; said at once too, as a watchdog that ends
    // the process leaves no test report.
    void problem(const std::string& what);

    // The steps the scenarios share. Those that can go wrong fail the scenario, with
    // which (the instance, if any) after the message, and answer false.
    bool loadLibrary();
    bool makeEffect(const std::string& which = "");  // VSTPluginMain
    void resume();                                   // effOpen, the rate and block size, resume
    bool askEditorRect(const std::string& which = "");  // editorWidth and editorHeight
    // hostWindow, of the editor's size; called is what the messages call it.
    bool openHostWindow(const std::string& title, const std::string& called, const std::string& which = "");
    bool openEditor(const std::string& which = "");     // effEditOpen into hostWindow
    // effEditClose, suspend and effClose, as the host ends or gives up; nothing once closed.
    void closeEffect();
    // The editor's window inside the host window; 0 while none, or (drawnEditor)
    // until it has drawn.
    unsigned long editorChild();
    unsigned long drawnEditor();

    std::string name;
    std::string pluginPath;
    HostToolkit& toolkit;
    Watchdog& watchdog;
    Display* display = nullptr;
    qelPluginLoader library;
    AEffect* effect = nullptr;
    int editorWidth = 0;
    int editorHeight = 0;
    unsigned long hostWindow = 0;
    std::vector<std::string> problems;
};

class HostScenario : public ScenarioBase {
public:
    using ScenarioBase::ScenarioBase;
    ~HostScenario() override;

    // One tick of the host's timer: idles the open editor and takes the next step
    // once what it waits for has happened. False once the scenario is over (the
    // toolkit's loop has been asked to quit).
    bool tick() override;
    // The host's idle rate.
    static constexpr int kTickMs = 20;
    int periodMs() const override { return kTickMs; }

    bool finished() const { return stage == Stage::Done; }
    const std::vector<std::string>& captures() const { return pictures; }
    const std::vector<AudioResult>& audio() const { return runs; }

private:
    enum class Stage { Load, MakeInstance, WaitAudio, WaitHostWindow, WaitEditorShown, WaitEditorDrawn,
                       WaitAudioWithEditor, WaitEditorGone, OpenOwnWindow, WaitOwnWindow, Done };
    void enter(Stage next, const std::string& what);
    void fail(const std::string& why) override;
    // Opens, sets the rate and block size, resumes and starts a second of audio.
    void makeInstance();
    // The second of audio, once it is over; false while it runs.
    bool takeAudio();
    void openEditorWindow();
    void resizeEditor(int width, int height);
    void closeInstance();
    void startAudio();
    std::string capture(unsigned long window, const std::string& what);

    Stage stage = Stage::Load;
    int instance = 0;
    unsigned long ownWindow = 0;
    SineFeed feed;
    std::vector<AudioResult> runs;
    std::vector<std::string> pictures;
};

// What a host with a Gtk socket, as Ardour is, does when the user turns a knob of
// the editor: one instance plays on while its editor sits in a plain X11 window
// that the host embeds (the host selects the button and motion events on it too),
// idled at Ardour's 25 Hz; the mouse, through XTest, presses on the factory
// program's amplifier OUTPUT knob, moves up 100 px in 5 px steps, one a tick, and
// lets go. The output is measured before and after, the editor pictured.
struct DragResult {
    int index = -1;                // the parameter the host was told of
    std::vector<float> automated;  // its values, in the order the host was told them
    float hostValue = -1.0f;       // what getParameter answers once the knob rests
    float peakBefore = 0.0f;
    float peakAfter = 0.0f;
    std::vector<std::string> pictures;  // before and after the drag
};

// The mouse (XTest) on the editor's OUTPUT knob: pressed on it, moved up kStepPx
// a tick for kSteps ticks and let go; the knob rests once the host has been told
// of no change for a few ticks.
struct KnobDrag {
    static constexpr int kX = 223;  // the knob's centre in the editor
    static constexpr int kY = 204;
    static constexpr int kSteps = 20;
    static constexpr int kStepPx = 5;

    // False, and nothing pressed, when the knob's place on the screen is not found.
    bool press(Display* display, unsigned long editor);
    // One step up; true once the last is made and the button let go.
    bool move(Display* display);
    // The button up if it is down: never left down.
    void letGo(Display* display);
    // Whether the knob rests; asked once a tick.
    bool rests();

    bool pressed = false;
    int step = 0;               // moves made with the button down
    size_t seenAutomation = 0;  // the changes the host had been told of when last asked
    int quietTicks = 0;
};

class DragScenario : public ScenarioBase {
public:
    static constexpr int kTickMs = 40;

    using ScenarioBase::ScenarioBase;
    ~DragScenario() override;
    bool tick() override;
    int periodMs() const override { return kTickMs; }
    bool finished() const { return stage == Stage::Done; }
    const DragResult& result() const { return outcome; }

private:
    enum class Stage { Load, WaitHostWindow, WaitEditorDrawn, MeasureBefore, Dragging, Settling, MeasureAfter,
                       WaitEditorGone, Done };
    void enter(Stage next, const std::string& what);
    void fail(const std::string& why) override;
    void closeAll();

    Stage stage = Stage::Load;
    KnobDrag drag;
    int markedAt = 0;  // the feed's block count when a measure began
    SineFeed feed;
    DragResult outcome;
};

// What a host with a main window and a plug-in window, as Ardour has, does while
// a dialog of the editor's is open: the editor sits in a plain X11 window in the
// plug-in window's socket, the host plays and idles it at 25 Hz. The mouse
// (XTest) presses the cabinet's LOAD; once its file dialog shows, the main
// window's title bar is clicked and ctrl+s pressed, as the user saves the
// session; the OUTPUT knob of the editor behind the dialog is dragged, then the
// plug-in window's title bar clicked; the plug-in window is hidden and shown
// again, and the OUTPUT knob dragged up 100 px; last the helper is stopped
// (SIGSTOP) while the host idles on. Stacking is read from the X server (the
// order of the root window's children), the keyboard's window from the window
// manager (_NET_ACTIVE_WINDOW) and the X server's input focus.
struct DialogResult {
    bool dialogShown = false;
    unsigned long dialogTransientFor = 0;  // the dialog's WM_TRANSIENT_FOR
    unsigned long pluginWindow = 0;        // the host's top-level that holds the editor
    unsigned long mainWindow = 0;
    unsigned long pluginTransientFor = 0;  // the plug-in window's WM_TRANSIENT_FOR
    bool aboveAtOpen = false;              // the dialog over the plug-in window as it showed
    bool dialogHadKeys = false;            // the dialog active, with the input focus, once placed
    bool mainCameUp = false;               // the main window came over the plug-in window on its click
                                           // (one the plug-in window is transient for never does)
    bool mainActive = false;               // ... and the window manager made it the active window
    int saveKeys = -1;                     // the ctrl+s presses the main window received then
    bool editorBlocked = false;            // a drag on the editor behind the dialog told the host nothing
    bool aboveAfterClicks = false;         // plug-in window over the main window, the dialog over both
    bool dialogEndedWithHiding = false;    // gone from the screen while the plug-in window was hidden
    bool shownAgain = false;               // the editor drew again in the plug-in window shown again
    std::vector<float> automated;          // the dragged parameter's values, as the host was told them
    double longestIdleDialogMs = 0.0;      // the longest effEditIdle while the dialog was open
    double idleDialogMs = 0.0;             // all of them together
    int idlesDialog = 0;
    bool stoppedIdleReturned = false;      // effEditIdle came back with the helper stopped
    double stoppedIdleMs = 0.0;            // how long it took
    double restartIdleMs = 0.0;            // the next one
    std::vector<std::string> pictures;
};

class DialogScenario : public ScenarioBase {
public:
    static constexpr int kTickMs = 40;
    static constexpr int kLoadX = 354;  // the cabinet's LOAD button in the editor
    static constexpr int kLoadY = 298;

    using ScenarioBase::ScenarioBase;
    ~DialogScenario() override;
    bool tick() override;
    int periodMs() const override { return kTickMs; }
    bool finished() const { return stage == Stage::Done; }
    const DialogResult& result() const { return outcome; }

private:
    enum class Stage { Load, WaitMainWindow, WaitHostWindow, WaitEditorDrawn, WaitPluginPlaced, WaitDialog,
                       WaitDialogPlaced, WaitMainAbove, WaitMainKey, DraggingBlocked, WaitPluginAbove, WaitHidden,
                       WaitDialogGone, WaitShownDrawn, Dragging, Settling, Done };
    void enter(Stage next, const std::string& what);
    void fail(const std::string& why) override;
    void closeAll();
    double idle();  // one effEditIdle; answers how long it took, in ms
    bool clickTitle(unsigned long client);
    std::string picture(const std::string& what);

    Stage stage = Stage::Load;
    unsigned long mainWindow = 0;
    unsigned long dialog = 0;
    int helper = -1;
    int waited = 0;  // ticks in the current stage
    KnobDrag drag;
    size_t blockedFrom = 0;  // the automation the host was told before the drag behind the dialog
    size_t dragFrom = 0;     // the automation the host was told before the drag
    SineFeed feed;
    DialogResult outcome;
};

// A fresh QUOVANE_SHARED_DIR for the host's run, removed afterwards.
class FreshSharedFolder {
public:
    FreshSharedFolder();
    ~FreshSharedFolder();
    FreshSharedFolder(const FreshSharedFolder&) = delete;
    FreshSharedFolder& operator=(const FreshSharedFolder&) = delete;
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

// Why the plug-in file cannot go into a host with a toolkit of its own: it links
// one (or cannot be read); "" when it links none. With QUOVANE_HOST_WITH_TOOLKIT_PLUGIN
// set, "" all the same, to see what the host does with such a plug-in.
std::string toolkitProblem(const std::string& pluginPath);
// The whole test of a host: the plug-in file checked, then a window manager, a
// fresh shared folder and a watchdog around one run of the scenario in the
// toolkit's loop, and the checks of what it did.
void runHostTest(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath);
// The drag test: a window manager, a fresh shared folder and a watchdog around one
// run of the drag scenario, and the checks of what the knob did to the host's
// parameter and to the sound.
void runDragTest(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath);
// The dialog test: a window manager, a fresh shared folder and a watchdog around
// one run of the dialog scenario, and the checks of where the dialog was, what
// the editor did after the window was hidden and shown, where the keys went, and
// that the host's idle calls came back with the dialog open and the helper
// stopped. pluginTransient: the toolkit makes the plug-in window transient for
// the main window (as Ardour does), checked on the screen.
void runDialogTest(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath,
                   bool pluginTransient = false);

}  // namespace qvhost

// ---------------------------------------------------------------------------
// A copy without its data.

namespace qvhost {

// The plug-in file and its helper copied alone into <fresh HOME>/.vst, as many
// users copy a plug-in: no share folder anywhere near them. HOME points there
// (XDG_DATA_HOME unset) while the object lives.
class BareCopy {
public:
    explicit BareCopy(const std::string& pluginPath);
    ~BareCopy();
    BareCopy(const BareCopy&) = delete;
    BareCopy& operator=(const BareCopy&) = delete;
    // The copied .so; "" when the copy failed.
    const std::string& plugin() const { return copied; }

private:
    std::string home;
    std::string copied;
    std::string savedHome;
    std::string savedDataHome;
    bool hadDataHome = false;
};

// Watches the screen, from a thread of its own woken by the X server, for
// windows a plug-in's helper (a child process of this one) shows of its own:
// boxes, notices, menus. The host's own windows and the editor inside the
// host's window are not such windows.
class HelperWindowWatch {
public:
    // seen, when given, is told each title on the watch's thread as it comes.
    explicit HelperWindowWatch(std::function<void(int pid, const std::string& title)> seen = nullptr);
    ~HelperWindowWatch();
    HelperWindowWatch(const HelperWindowWatch&) = delete;
    HelperWindowWatch& operator=(const HelperWindowWatch&) = delete;
    // The titles of those seen so far.
    std::vector<std::string> seen();

private:
    void watch();

    Display* display = nullptr;
    void (*oldHandler)() = nullptr;  // the X error handler before the watch's own
    int stopPipe[2] = {-1, -1};
    std::function<void(int, const std::string&)> told;
    std::mutex lock;
    std::vector<std::string> titles;
    std::thread thread;
};

// The plug-in's helpers this process started that still run.
std::vector<int> runningHelpers();

// The host process of the bare-copy test: the whole walk with the bare copy, then
// one more instance left open with its editor, idled a while; then, with the
// plug-in that has its data (fullPluginPath), an editor in which the user's
// click opened a modal dialog: the host ends while its idle call waits in that
// dialog's loop, closing nothing. Writes to reportPath what the parent checks
// ("failures N", "editor R", "boxed <pid>", "helper <pid>" lines). Never returns.
[[noreturn]] void runBareCopyHost(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath,
                                  const std::string& fullPluginPath, const std::string& reportPath);

// The test around it: copies the plug-in bare, runs this very test program
// again with only hostTest as its host process, and checks its report and that
// every helper it left ends after it.
void runBareCopyHostTest(const std::string& pluginPath, const std::string& hostTest);

}  // namespace qvhost
