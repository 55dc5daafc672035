/*
 * Drives a plug-in as a host would, inside a toolkit's main loop, and checks what came of it. Each
 * scenario is a state machine: a call of its tick() does one stage's work or looks once for the
 * window, audio or automation it waits for, and returns false when the run is over. Beside it a
 * SineFeed thread calls processReplacing, hostCallback leaves the effect's requests in globals
 * that the ticks read, and a Watchdog ends the process when no new step is announced in time.
 * runScenario() puts these together and passes the finished scenario to a check. The last part
 * starts this test program again as a host that exits with its editors open, then reads that
 * host's report to see whether the helper processes end too.
 */
#include "qvHostScenario.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros that clash with its names.
#include "tests/support/qvWindowManager.h"
#include "tests/support/qvX11Host.h"

#include <X11/extensions/XTest.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>

#include <elf.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

namespace qvhost {

// ---------------------------------------------------------------------------
// What the plug-in file links.

std::vector<std::string> toolkitLibraries(const std::string& path, std::string* error)
{
    // Reads the needed libraries straight from the file's section headers, so the plug-in need not
    // be loaded into this process to learn what it links.
    std::vector<std::string> found;
    auto refuse = [&](const char* why) {
        if (error != nullptr) *error = path + ": " + why;
        return std::vector<std::string>{};
    };
    // Cleared first, so a caller can tell the two kinds of empty list apart: with *error empty no
    // toolkit was found, with *error set the file could not be examined.
    if (error != nullptr) error->clear();
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return refuse("not readable");
    // The section table is read below as an array of Elf64_Shdr. A file whose entries have another
    // size is refused here, as its fields would be read from the wrong places.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr))
        return refuse("not a 64-bit ELF object");
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    file.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!file.read(reinterpret_cast<char*>(sections.data()),
                   static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return refuse("its section table is cut short");
    for (const Elf64_Shdr& dynamic : sections) {
        // sh_link of a dynamic section is the index of its string table. It comes from the file,
        // so it is compared with the table's size before it is used.
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[dynamic.sh_link];
        std::vector<Elf64_Dyn> entries(dynamic.sh_size / sizeof(Elf64_Dyn));
        // One byte longer than the string table and filled with zeros, so a name that runs to the
        // table's last byte still ends when it is read as a C string.
        std::vector<char> text(strings.sh_size + 1, '\0');
        file.seekg(static_cast<std::streamoff>(dynamic.sh_offset));
        file.read(reinterpret_cast<char*>(entries.data()), static_cast<std::streamsize>(entries.size() * sizeof(Elf64_Dyn)));
        file.seekg(static_cast<std::streamoff>(strings.sh_offset));
        file.read(text.data(), static_cast<std::streamsize>(strings.sh_size));
        // One test covers both reads: once the stream has failed, the later seek and read leave it
        // failed.
        if (!file) return refuse("its dynamic section is cut short");
        for (const Elf64_Dyn& entry : entries) {
            // For DT_NEEDED the value is an offset into the string table. An offset beyond it is
            // skipped.
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
            const std::string needed = text.data() + entry.d_un.d_val;
            for (const char* prefix : {"libgtk", "libgdk", "libglib", "libgobject", "libgio", "libwx_"})
                if (needed.rfind(prefix, 0) == 0) {
                    // Matched by the start of the name, so libgtk-3.so.0 counts for libgtk
                    // whatever its version. The break leaves the prefix loop, so one entry adds
                    // its name once.
                    found.push_back(needed);
                    break;
                }
        }
    }
    return found;
}

// ---------------------------------------------------------------------------
// The watchdog.

Watchdog::Watchdog(std::string host, int boundSeconds)
    : host(std::move(host)), boundSeconds(boundSeconds), thread([this] { watch(); })
{
}

// Tells the thread to leave, then waits for it, so the members it uses outlive it.
Watchdog::~Watchdog()
{
    {
        // Set under the lock: the thread tests done and falls asleep without letting the lock go
        // in between, so it cannot miss the notification.
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    changed.notify_all();
    thread.join();
}

// Announces what is about to happen, and so must come before the call that could hang: the text
// given last is what the message names.
void Watchdog::step(const std::string& what)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        current = what;
        // Progress is told by this count and not by the text, so announcing the same text twice
        // still restarts the time allowed.
        ++steps;
    }
    changed.notify_all();
}

// Runs on the watchdog's own thread and holds the lock except while it waits.
void Watchdog::watch()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!done) {
        // Taken anew on each round, so a step restarts the whole bound. With a bound of 120 s, a
        // step after 100 s gives the next one 120 s again.
        const unsigned long seen = steps;
        // wait_for returns the predicate's value: true after a step or the end, false when the
        // time ran out with neither. A spurious wake-up tests the predicate and goes on waiting.
        if (changed.wait_for(guard, std::chrono::seconds(boundSeconds), [&] { return done || steps != seen; }))
            continue;
        std::fprintf(stderr, "%s: no progress for %d s while %s: the host would hang here\n", host.c_str(),
                     boundSeconds, current.c_str());
        std::fflush(stderr);
        // Leaves without running destructors or exit handlers, which could wait for the very
        // thread that is stuck. The message is flushed before, as nothing does it afterwards.
        std::_Exit(3);
    }
}

// ---------------------------------------------------------------------------
// The host callback: what a plain host answers.

namespace {

// Guards gProduct and gAutomated: the effect may call back from the audio thread while the main
// loop reads them.
std::mutex gHostLock;
std::string gProduct = "Quovane test host";
// Asked from any thread: filled once, never written again.
const VstTimeInfo gTime = [] {
    VstTimeInfo t{};
    t.sampleRate = 44100.0;
    t.tempo = 120.0;
    t.timeSigNumerator = 4;
    t.timeSigDenominator = 4;
    // Only the tempo and the time signature are flagged valid. Fields not set above are zero.
    t.flags = kVstTempoValid | kVstTimeSigValid;
    return t;
}();
// The last size the editor asked its window to take, taken by the next tick.
std::atomic<int> gWantedWidth{0}, gWantedHeight{0};
// Every parameter change the effect told the host of, in order.
std::vector<std::pair<int, float>> gAutomated;

// Given to the plug-in's entry before an effect exists, so what it records goes to globals and not
// to a scenario. An opcode it does not list is answered 0. It must not wait for the main loop,
// which may itself be inside a call to the effect.
intptr_t hostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 512;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&gTime);
    case audioMasterGetVendorString:
        // At most 64 characters and the closing zero are written.
        std::snprintf(static_cast<char*>(ptr), 65, "%s", "Quovane tests");
        return 1;
    case audioMasterGetProductString: {
        std::lock_guard<std::mutex> guard(gHostLock);
        std::snprintf(static_cast<char*>(ptr), 65, "%s", gProduct.c_str());
        return 1;
    }
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterSizeWindow:
        // The width comes in index and the height in value. The request is only noted:
        // HostScenario::tick() takes it and resizes the toolkit's window from the loop, outside
        // this callback.
        gWantedHeight.store(int(value));
        gWantedWidth.store(index);
        return 1;
    case audioMasterAutomate: {
        std::lock_guard<std::mutex> guard(gHostLock);
        // Appended and not merged, so a place in the list stays valid for the whole run:
        // automationCount() and automatedSince() rely on that.
        gAutomated.emplace_back(index, opt);
        return 0;
    }
    default:
        return 0;
    }
}

// X errors of the scenario's own queries (a window gone between two requests) are
// counted, not fatal; the toolkit's handler comes back afterwards.
int gXErrors = 0;
// A handler that returns lets the program go on with the request failed, where Xlib's default
// handler would end the process.
int countError(Display*, XErrorEvent*)
{
    ++gXErrors;
    return 0;
}

// Counts X errors for as long as it lives. It compares the count with the one at its start, so
// traps may be nested, as when stackPlace() and managedTopLevel() call others that have their own.
// The handler belongs to the whole process, so the trap made last must go first, which scopes see
// to.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display(display), before(gXErrors), old(XSetErrorHandler(&countError)) {}
    ~ErrorTrap()
    {
        // Xlib sends requests in batches and errors come back later. Without this round trip an
        // error caused inside the trap could arrive after the toolkit's handler is back.
        XSync(display, False);
        XSetErrorHandler(old);
    }
    bool failed()
    {
        // A request without a reply reports its error only later, so the count means something
        // only after a round trip.
        XSync(display, False);
        return gXErrors != before;
    }

private:
    Display* display;
    int before;
    int (*old)(Display*, XErrorEvent*);
};

// The effect is made this many times, one after the other, from the same loaded library.
constexpr int kInstances = 2;
constexpr int kBlock = SineFeed::kBlock;
constexpr long kRate = SineFeed::kRate;

std::string outputFolder()
{
    // Without the variable the pictures go to the working directory.
    const char* dir = std::getenv("QUOVANE_SCREENSHOT_DIR");
    return dir != nullptr ? dir : ".";
}

// The mapped child of the host window with the editor's size (toolkits keep tiny
// windows of their own there too); 0 while none.
unsigned long editorChildOf(Display* display, unsigned long hostWindow, int width, int height)
{
    // The size must match exactly, so the width and height given have to be the editor's current
    // ones: after a change of size that the caller did not follow, the child is no longer found.
    ErrorTrap trap(display);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (XQueryTree(display, hostWindow, &root, &parent, &list, &count) != 0)
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, list[i], &a) != 0 && a.map_state == IsViewable && a.width == width &&
                a.height == height)
                found = list[i];
        }
    if (list != nullptr) XFree(list);
    // An error in one of the queries, as when a child is destroyed between the tree and its
    // attributes, voids the result. The callers look again on their next tick.
    return trap.failed() ? 0 : found;
}

// Drawn: the window shows more than a handful of colours (a cleared window shows one).
bool drawn(Display* display, unsigned long window)
{
    ErrorTrap trap(display);
    XWindowAttributes a{};
    // Asking for the image of a window that is not viewable is an X error, so that is settled
    // first.
    if (XGetWindowAttributes(display, window, &a) == 0 || a.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    // The window may have gone or changed its size since its attributes were read. That counts as
    // not drawn yet, and an image already fetched is still released.
    if (image == nullptr || trap.failed()) {
        if (image != nullptr) XDestroyImage(image);
        return false;
    }
    std::set<unsigned long> colours;
    // Every second pixel of every second row is looked at, and the loops stop at the sixteenth
    // colour. A blank window of 800 by 600 costs 400 * 300 = 120000 looks, a drawn one usually far
    // fewer.
    for (int y = 0; y < a.height && colours.size() < 16; y += 2)
        for (int x = 0; x < a.width && colours.size() < 16; x += 2) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return colours.size() >= 16;
}

std::string windowName(Display* display, unsigned long window)
{
    ErrorTrap trap(display);
    char* text = nullptr;
    std::string name;
    // Copied before the text is given back to Xlib. A window that has gone or has no name gives an
    // empty string.
    if (XFetchName(display, window, &text) != 0 && text != nullptr) name = text;
    if (text != nullptr) XFree(text);
    return name;
}

bool viewable(Display* display, unsigned long window)
{
    XWindowAttributes a{};
    ErrorTrap trap(display);
    // IsViewable asks that the window's ancestors are mapped too, so a mapped window inside a
    // hidden top-level does not count.
    return XGetWindowAttributes(display, window, &a) != 0 && a.map_state == IsViewable;
}

// Returns the path, or an empty string with a line added to problems. Callers put the result into
// their pictures either way, so a failed capture shows later as an empty entry.
std::string capturePng(Display* display, const std::string& host, unsigned long window, const std::string& what,
                       std::vector<std::string>& problems)
{
    // Characters other than letters and digits become underscores, so that the host's name fits a
    // file name: "my host-2" with what "own" gives my_host_2_own.png.
    std::string stem = host;
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::string path = outputFolder() + "/" + stem + "_" + what + ".png";
    ErrorTrap trap(display);
    if (!qvtest::saveWindowPng(display, window, path) || trap.failed()) {
        problems.push_back("no capture written to " + path);
        return "";
    }
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// The scenario.

ScenarioBase::ScenarioBase(std::string name, std::string pluginPath, HostToolkit& toolkit, Watchdog& watchdog)
    : name(std::move(name)), pluginPath(std::move(pluginPath)), toolkit(toolkit), watchdog(watchdog),
      display(XOpenDisplay(nullptr))
{
    // The scenario has an X connection of its own, separate from the toolkit's. It may be null
    // here: startTick() turns that into a failure. The list of changes is emptied so that
    // positions in it count from this run's start.
    std::lock_guard<std::mutex> guard(gHostLock);
    // Read from the member, as the parameter of the same name has been moved from.
    gProduct = this->name;
    gAutomated.clear();
}

ScenarioBase::~ScenarioBase()
{
    if (display != nullptr) XCloseDisplay(display);
}

// Needs an effect: callers test the pointer or run in a stage where it has been made.
intptr_t ScenarioBase::call(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// What the ticks of the scenarios have in common. False means that the run is over or has just
// failed, and the caller returns at once.
bool ScenarioBase::startTick(bool over, bool editorOpen)
{
    if (over) return false;
    if (display == nullptr) {
        fail("no X display");
        return false;
    }
    // The host window exists before effEditOpen has been called, so the window alone does not show
    // that an editor is there: the caller says so with editorOpen.
    if (effect != nullptr && hostWindow != 0 && editorOpen) call(effEditIdle);
    return true;
}

// Notes something wrong and lets the run go on, where fail() ends it. Printed at once too, so it
// is not lost if the watchdog ends the process later.
void ScenarioBase::problem(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", name.c_str(), what.c_str());
    problems.push_back(what);
}

// On false, fail() has already closed things and set the last stage, so the caller only has to
// leave its switch. The same holds for the other steps below that return a bool.
bool ScenarioBase::loadLibrary()
{
    watchdog.step("loading " + pluginPath);
    if (library.load(pluginPath)) return true;
    fail("the plug-in does not load: " + library.error());
    return false;
}

// The entry is given hostCallback and may call it before it returns. A result without the effect
// magic is treated like no result.
bool ScenarioBase::makeEffect(const std::string& which)
{
    effect = library.entry()(&hostCallback);
    if (effect != nullptr && effect->magic == kEffectMagic) return true;
    // Cleared before fail(), which would otherwise send effClose through a pointer that is not an
    // effect.
    effect = nullptr;
    fail("VSTPluginMain made no effect" + which);
    return false;
}

// The rate and block size are set while the effect is suspended, before effMainsChanged turns it
// on, as VST 2 effects expect. closeEffect() and HostScenario::closeInstance() take the steps back
// in the opposite order.
void ScenarioBase::resume()
{
    call(effOpen);
    call(effSetSampleRate, 0, 0, nullptr, float(kRate));
    call(effSetBlockSize, 0, kBlock);
    call(effMainsChanged, 0, 1);
    call(effStartProcess);
}

// Asked before the editor opens, as the host window is made to this size. An empty or inverted
// rectangle is refused here, so no window is asked for with a size of zero or less.
bool ScenarioBase::askEditorRect(const std::string& which)
{
    ERect* rect = nullptr;
    if (call(effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr || rect->right <= rect->left ||
        rect->bottom <= rect->top) {
        fail("effEditGetRect gave no rectangle" + which);
        return false;
    }
    // The rectangle gives edges, not a size: left 10 and right 910 make a width of 900. The two
    // members are also what editorChild() looks for.
    editorWidth = rect->right - rect->left;
    editorHeight = rect->bottom - rect->top;
    return true;
}

// A window returned here need not be on the screen yet, so the callers go to a stage that waits
// until it is viewable. The text in which goes at the end of a message, such as " (instance 1)".
bool ScenarioBase::openHostWindow(const std::string& title, const std::string& called, const std::string& which)
{
    hostWindow = toolkit.openEditorWindow(title, editorWidth, editorHeight);
    if (hostWindow != 0) return true;
    fail("the toolkit gave the " + called + " no X11 window" + which);
    return false;
}

// The X11 window number itself travels in the pointer argument; it is not the address of anything.
bool ScenarioBase::openEditor(const std::string& which)
{
    if (call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow))) == 1) return true;
    fail("effEditOpen refused the host's window" + which);
    return false;
}

// Does nothing once the effect has gone, so closeAll() may run at the end of a scenario and again
// from its destructor. The audio feed must have been stopped before, as its thread calls the same
// effect.
void ScenarioBase::closeEffect()
{
    if (effect == nullptr) return;
    watchdog.step("effClose");
    call(effEditClose);
    call(effStopProcess);
    call(effMainsChanged, 0, 0);
    call(effClose);
    effect = nullptr;
}

// Depends on hostWindow and on the size last taken over, so a change of the editor's size has to
// reach editorWidth and editorHeight first.
unsigned long ScenarioBase::editorChild() { return editorChildOf(display, hostWindow, editorWidth, editorHeight); }

// 0 stands both for a window that is not there and for one not drawn yet; the stages that call it
// wait in either case.
unsigned long ScenarioBase::drawnEditor()
{
    const unsigned long child = editorChild();
    return child != 0 && drawn(display, child) ? child : 0;
}

HostScenario::~HostScenario()
{
    // The audio thread calls processReplacing on the effect, so it has to be joined before
    // effClose.
    feed.stop();
    if (effect != nullptr) call(effClose);
}

// Changes the stage and tells the watchdog in one go, so each stage entered this way starts with
// the full bound. The stages here have no limit of their own: a window that does not come is ended
// by the watchdog, which names the stage. Instances count from 0, messages from 1.
void HostScenario::enter(Stage next, const std::string& what)
{
    stage = next;
    watchdog.step(what + " (instance " + std::to_string(instance + 1) + ")");
}

// Ends the run from whatever stage it is in: the audio first, as its thread uses the effect, then
// the effect, then the windows. With the stage at Done, the tick that led here returns false.
void HostScenario::fail(const std::string& why)
{
    problem(why);
    feed.stop();
    if (effect != nullptr) {
        watchdog.step("effClose after a failure");
        call(effClose);
        effect = nullptr;
    }
    toolkit.closeEditorWindow();
    toolkit.closeOwnWindow();
    stage = Stage::Done;
    toolkit.quit();
}

// Does the work of one stage at most and returns true to be called again. Waiting stages look once
// and leave, so the toolkit's loop keeps running and can handle the events that bring the awaited
// window.
bool HostScenario::tick()
{
    if (!startTick(stage == Stage::Done, stage != Stage::WaitHostWindow)) return false;
    // A size asked for is taken only while there is an editor to follow. exchange(0) empties the
    // request, so it is acted on once.
    if (effect != nullptr && hostWindow != 0 && stage != Stage::WaitHostWindow) {
        const int width = gWantedWidth.exchange(0), height = gWantedHeight.exchange(0);
        if (width > 0 && height > 0) resizeEditor(width, height);
    }
    switch (stage) {
    case Stage::Load:
        // A false result means that fail() has set Stage::Done, so the break ends in a return of
        // false and the stage must not be changed after it.
        if (!loadLibrary()) break;
        stage = Stage::MakeInstance;
        break;
    case Stage::MakeInstance:
        makeInstance();
        break;
    case Stage::WaitAudio:
        // False until the feed has run its whole second, so this stage comes back tick after tick.
        if (!takeAudio()) break;
        // A host carries on without the editor, with its generic controls.
        if ((effect->flags & effFlagsHasEditor) == 0) {
            problem("the effect reports no editor (effFlagsHasEditor clear) (instance " +
                    std::to_string(instance + 1) + ")");
            // The run goes on with the next instance, without pictures or a second stretch of
            // audio for this one.
            closeInstance();
            break;
        }
        openEditorWindow();
        break;
    case Stage::WaitHostWindow: {
        if (!viewable(display, hostWindow)) break;
        // Entered before the call for two reasons: a hang in effEditOpen is named by the watchdog,
        // and the Stage::Done that a refusal sets through fail() is not overwritten afterwards.
        enter(Stage::WaitEditorShown, "effEditOpen");
        if (!openEditor(" (instance " + std::to_string(instance + 1) + ")")) break;
        // As hosts do: the editor may have taken another size as it opened.
        if (ERect* rect = nullptr; call(effEditGetRect, 0, 0, &rect) == 1 && rect != nullptr) {
            const int width = rect->right - rect->left, height = rect->bottom - rect->top;
            if (width != editorWidth || height != editorHeight)
                problem("the editor asked " + std::to_string(editorWidth) + "x" + std::to_string(editorHeight) +
                        " before it opened and " + std::to_string(width) + "x" + std::to_string(height) +
                        " once open (instance " + std::to_string(instance + 1) + ")");
            // Beside the window this updates the size by which editorChild() finds the editor.
            // Without it the next stage would wait for a child of the old size. An unchanged size
            // returns at once.
            resizeEditor(width, height);
        }
        // The stage stays the same, but the call has returned: from here a hang is one of waiting,
        // and the watchdog's message should say so.
        watchdog.step("waiting for the editor's window inside the host window (instance " +
                      std::to_string(instance + 1) + ")");
        break;
    }
    case Stage::WaitEditorShown:
        // Appearing and drawing are separate stages, so the message of a run that gets stuck tells
        // which of the two did not come.
        if (editorChild() != 0) enter(Stage::WaitEditorDrawn, "waiting for the editor to draw");
        break;
    case Stage::WaitEditorDrawn: {
        const unsigned long child = drawnEditor();
        if (child == 0) break;
        // Hosts and window managers show the editor window's name: the effect's.
        char effectName[kVstMaxEffectNameLen + 1] = {};
        // The buffer was filled with zeros, so an effect that writes nothing leaves an empty name
        // to compare with.
        call(effGetEffectName, 0, 0, effectName);
        if (windowName(display, child) != effectName)
            problem("the editor's window is named \"" + windowName(display, child) + "\", the effect \"" +
                    effectName + "\" (instance " + std::to_string(instance + 1) + ")");
        pictures.push_back(capture(hostWindow, "editor" + std::to_string(instance + 1)));
        // A second feed of one second: the first was stopped before the editor was asked for, so
        // each result belongs to one situation only.
        startAudio();
        enter(Stage::WaitAudioWithEditor, "waiting for a second of audio with the editor open");
        break;
    }
    case Stage::WaitAudioWithEditor:
        if (!takeAudio()) break;
        // Entered before the call, so that a hang inside effEditClose is named as such.
        enter(Stage::WaitEditorGone, "effEditClose");
        call(effEditClose);
        watchdog.step("waiting for the editor's window to leave the host window (instance " +
                      std::to_string(instance + 1) + ")");
        break;
    case Stage::WaitEditorGone:
        // The host window is still there at this point, so the child can only leave because the
        // plug-in takes it away. Closing the host window first would hide an editor that stays.
        if (editorChild() != 0) break;
        closeInstance();
        break;
    case Stage::OpenOwnWindow:
        // With the plug-in's instances gone, the toolkit still has to open and draw a window: this
        // shows whether the plug-in left the host's toolkit usable.
        watchdog.step("opening the host's own window");
        ownWindow = toolkit.openOwnWindow(name + ": its own window", "The host's own window, after the plug-in");
        stage = Stage::WaitOwnWindow;
        break;
    case Stage::WaitOwnWindow: {
        if (!viewable(display, ownWindow) || !drawn(display, ownWindow)) break;
        pictures.push_back(capture(ownWindow, "own"));
        watchdog.step("closing the host's own window");
        toolkit.closeOwnWindow();
        stage = Stage::Done;
        toolkit.quit();
        return false;
    }
    case Stage::Done:
        return false;
    }
    return stage != Stage::Done;
}

// One instance up to its first audio. A step is announced before each part, so a hang is put down
// to the right call.
void HostScenario::makeInstance()
{
    const std::string which = " (instance " + std::to_string(instance + 1) + ")";
    watchdog.step("VSTPluginMain" + which);
    if (!makeEffect(which)) return;
    watchdog.step("effOpen, rate, block size and resume" + which);
    resume();
    startAudio();
    enter(Stage::WaitAudio, "waiting for the second of audio");
}

bool HostScenario::takeAudio()
{
    if (!feed.done()) return false;
    // The thread has finished, so stop() only joins it and hands over its result. Results pile up
    // two to an instance: places 0 and 1 are the first instance before and with its editor, 2 and
    // 3 the second. checkHostRun() reads them by that order.
    runs.push_back(feed.stop());
    return true;
}

// The size comes first because the host window is made with it. The editor itself is opened by a
// later tick, once this window is on the screen.
void HostScenario::openEditorWindow()
{
    const std::string which = " (instance " + std::to_string(instance + 1) + ")";
    watchdog.step("effEditGetRect" + which);
    if (!askEditorRect(which)) return;
    watchdog.step("opening the host window for the editor" + which);
    if (!openHostWindow(name + ": editor " + std::to_string(instance + 1), "host window", which)) return;
    enter(Stage::WaitHostWindow, "waiting for the host window to be shown");
}

// Ignores a size that is not positive or not new, so it may be called on every report of a size
// without stirring the toolkit.
void HostScenario::resizeEditor(int width, int height)
{
    if (width <= 0 || height <= 0 || (width == editorWidth && height == editorHeight)) return;
    editorWidth = width;
    editorHeight = height;
    toolkit.resizeEditorWindow(width, height);
}

// Needs the feed stopped and the editor closed: the stages before this one see to both.
void HostScenario::closeInstance()
{
    const std::string which = " (instance " + std::to_string(instance + 1) + ")";
    watchdog.step("closing the host window" + which);
    toolkit.closeEditorWindow();
    // With no window noted, the ticks send no effEditIdle and take no size until the next instance
    // has its own.
    hostWindow = 0;
    watchdog.step("suspend and effClose" + which);
    call(effStopProcess);
    call(effMainsChanged, 0, 0);
    call(effClose);
    effect = nullptr;
    ++instance;
    // With two instances, closing the first leaves instance at 1 and makes another; closing the
    // second leaves it at 2 and goes on to the host's own window.
    stage = instance < kInstances ? Stage::MakeInstance : Stage::OpenOwnWindow;
}

// As many frames as the sample rate: one second of audio.
void HostScenario::startAudio() { feed.start(effect, kRate); }

std::string HostScenario::capture(unsigned long window, const std::string& what)
{
    std::vector<std::string> found;
    const std::string path = capturePng(display, name, window, what, found);
    // Passed through problem() so that a failed capture is printed as well as recorded.
    for (const std::string& p : found) problem(p);
    return path;
}

// ---------------------------------------------------------------------------
// The sine feed.

void SineFeed::start(AEffect* effect, long frames)
{
    // A feed that is still running is joined first, so there is one thread at most and the fields
    // below can be reset without a lock.
    stop();
    quit.store(false);
    finished.store(false);
    processed.store(0);
    mark();
    result = AudioResult{};
    // The effect must stay alive until stop() has returned. With frames 0 the loop has no end of
    // its own and runs until it is told to quit.
    thread = std::thread([this, effect, frames] {
        const int ins = effect->numInputs, outs = effect->numOutputs;
        // At least one buffer on each side, even for an effect without inputs or outputs, so the
        // arrays of pointers handed to it are not empty.
        std::vector<std::vector<float>> in(size_t(std::max(ins, 1)), std::vector<float>(kBlock));
        std::vector<std::vector<float>> out(size_t(std::max(outs, 1)), std::vector<float>(kBlock));
        std::vector<float*> inputs, outputs;
        for (auto& plane : in) inputs.push_back(plane.data());
        for (auto& plane : out) outputs.push_back(plane.data());
        AudioResult r;
        // The time one block lasts, in whole microseconds: 512 frames at 44100 Hz would give
        // 11609.
        const auto period = std::chrono::microseconds(1000000L * kBlock / kRate);
        auto due = std::chrono::steady_clock::now();
        for (long start = 0; (frames == 0 || start < frames) && !quit.load(); start += kBlock) {
            std::this_thread::sleep_until(due);
            // Counted on from the previous due time and not from now. After a late block the next
            // ones follow without a pause until the feed has caught up, so it keeps to real time
            // overall.
            due += period;
            // The last block is cut to what is left, so a limited run gives exactly the frames
            // asked for. For 44100 frames in blocks of 512, 86 full blocks make 44032 and the 87th
            // has 68.
            const int count = int(frames == 0 ? kBlock : std::min<long>(kBlock, frames - start));
            // The phase comes from the frame's number since the start, so the sine runs on across
            // blocks without a jump. Each input gets the same 220 Hz tone with a peak of 0.25.
            for (auto& plane : in)
                for (int i = 0; i < count; ++i)
                    plane[size_t(i)] = 0.25f * float(std::sin(2.0 * M_PI * 220.0 * double(start + i) / double(kRate)));
            effect->processReplacing(effect, inputs.data(), outputs.data(), count);
            // True only while each sample of each output is exactly zero. A NaN does not equal
            // zero, so it ends the silence too.
            bool zeros = true;
            float blockPeak = 0.0f;
            for (int c = 0; c < outs; ++c)
                for (int i = 0; i < count; ++i) {
                    const float v = out[size_t(c)][size_t(i)];
                    zeros = zeros && v == 0.0f;
                    // Samples that are not finite are counted and kept out of the peak, where one
                    // infinity would hide what the others are like.
                    if (!std::isfinite(v))
                        ++r.nonFinite;
                    else
                        blockPeak = std::max(blockPeak, std::fabs(v));
                }
            r.peak = std::max(r.peak, blockPeak);
            {
                // Only the running peak is shared with the main loop during the run, so only it
                // needs the lock: r belongs to this thread until the loop is over.
                std::lock_guard<std::mutex> guard(peakLock);
                peak = std::max(peak, blockPeak);
            }
            // blocks has not been raised for this block yet, so it is its number counted from 0.
            if (zeros && r.firstSilent < 0) r.firstSilent = r.blocks;
            r.silentBlocks += zeros ? 1 : 0;
            ++r.blocks;
            r.frames += count;
            // Counted once the block's peak is in. DragScenario measures time by this count, so a
            // slow machine makes it wait longer instead of measuring less audio.
            processed.fetch_add(1);
        }
        // Stored before finished is set. stop() reads it after joining the thread, so it needs no
        // lock.
        result = r;
        finished.store(true);
    });
}

// Also ends a feed before its time, and then returns what it had so far. The loop looks at quit
// once per block, so the join may take about a block. With no thread running it returns the last
// result again, which lets closing code call it without asking.
AudioResult SineFeed::stop()
{
    if (!thread.joinable()) return result;
    quit.store(true);
    thread.join();
    return result;
}

// Starts a new stretch of measurement while the feed goes on; peakSinceMark() gives the loudest
// sample since.
void SineFeed::mark()
{
    std::lock_guard<std::mutex> guard(peakLock);
    peak = 0.0f;
}

float SineFeed::peakSinceMark()
{
    std::lock_guard<std::mutex> guard(peakLock);
    return peak;
}

// ---------------------------------------------------------------------------
// The drag.

namespace {

constexpr int kMeasureBlocks = 40;  // about half a second of audio
constexpr int kQuietTicks = 5;      // ticks without news from the knob: it rests

// Changes are only appended during a run, so the count taken now is also the place of the next
// change. Callers keep it as the start for automatedSince().
size_t automationCount()
{
    std::lock_guard<std::mutex> guard(gHostLock);
    return gAutomated.size();
}

// The values the host was told of, from the change numbered from on, for the first
// parameter told of then; that parameter in *index (-1 when none), if asked.
std::vector<float> automatedSince(size_t from, int* index = nullptr)
{
    // Changes of other parameters in between are left out: for (3, 0.2), (5, 0.9), (3, 0.4) from 0
    // the result is 0.2 and 0.4, with 3 in *index.
    std::lock_guard<std::mutex> guard(gHostLock);
    std::vector<float> values;
    int first = -1;
    for (size_t i = from; i < gAutomated.size(); ++i) {
        if (first < 0) first = gAutomated[i].first;
        if (gAutomated[i].first == first) values.push_back(gAutomated[i].second);
    }
    if (index != nullptr) *index = first;
    return values;
}

}  // namespace

// The knob's place is given in the editor's coordinates, but XTEST moves the pointer on the
// screen, so it is translated first. The editor should not be moving between this and the press.
bool KnobDrag::press(Display* display, unsigned long editor)
{
    int x = 0, y = 0;
    Window unused = 0;
    if (XTranslateCoordinates(display, editor, DefaultRootWindow(display), kX, kY, &x, &y, &unused) == 0)
        return false;
    // Screen -1 means the screen the pointer is on.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    // The X server now holds the button down for every client, not just this one. The flag makes
    // sure that letGo() releases it, whichever way the drag ends.
    pressed = true;
    step = 0;
    return true;
}

// One step for each call, and so for each tick: the editor gets the drag spread over time, as from
// a hand, and has time to handle it. Returns true on the call after the last step, the one that
// releases the button.
bool KnobDrag::move(Display* display)
{
    if (step == kSteps) {
        letGo(display);
        // rests() starts its count of quiet ticks from the release.
        quietTicks = 0;
        return true;
    }
    // Relative to where the pointer is. Screen coordinates grow downwards, so the minus moves it
    // up.
    XTestFakeRelativeMotionEvent(display, 0, -kStepPx, CurrentTime);
    XFlush(display);
    ++step;
    return false;
}

// Does nothing unless press() has succeeded. That makes it fit for closing code, also when there
// was no display to press on.
void KnobDrag::letGo(Display* display)
{
    if (!pressed) return;
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    pressed = false;
}

// The knob rests after enough ticks in a row without a new change. With 5 asked for and 7 changes
// seen, counts of 9, 9, 9, 9, 9, 9 give 0, 1, 2, 3, 4, 5, and the sixth call returns true.
bool KnobDrag::rests()
{
    const size_t count = automationCount();
    quietTicks = count == seenAutomation ? quietTicks + 1 : 0;
    seenAutomation = count;
    return quietTicks >= kQuietTicks;
}

DragScenario::~DragScenario() { closeAll(); }

void DragScenario::enter(Stage next, const std::string& what)
{
    stage = next;
    watchdog.step(what);
}

// Closes before the loop is told to quit. The stage at Done makes the tick that led here return
// false.
void DragScenario::fail(const std::string& why)
{
    problem(why);
    closeAll();
    stage = Stage::Done;
    toolkit.quit();
}

// May run more than once, from fail(), from the last stage and from the destructor. The order
// matters: the button is released while the editor is still there, the audio thread is joined
// before the effect it calls is closed, and the effect goes before the window its editor sits in.
void DragScenario::closeAll()
{
    drag.letGo(display);
    feed.stop();
    closeEffect();
    toolkit.closeEditorWindow();
}

bool DragScenario::tick()
{
    if (!startTick(stage == Stage::Done, stage != Stage::WaitHostWindow)) return false;
    switch (stage) {
    case Stage::Load:
        // From here the order is: the effect running, audio flowing, then the editor's size and
        // its window. If one of these fails, the stage is already Done and the break leaves it so.
        if (!loadLibrary() || !makeEffect()) break;
        resume();
        // The host plays all along: the effect's writes from its editor meet running audio.
        feed.start(effect, 0);
        if (!askEditorRect() || !openHostWindow(name + ": editor", "host window")) break;
        enter(Stage::WaitHostWindow, "waiting for the host window to be shown");
        break;
    case Stage::WaitHostWindow:
        if (!viewable(display, hostWindow) || !openEditor()) break;
        enter(Stage::WaitEditorDrawn, "waiting for the editor to draw");
        break;
    case Stage::WaitEditorDrawn:
        if (drawnEditor() == 0) break;
        outcome.pictures.push_back(capturePng(display, name, hostWindow, "before_drag", problems));
        feed.mark();
        markedAt = feed.blocks();
        // The state rests() compares with: only changes from here on count as news from the knob.
        drag.seenAutomation = automationCount();
        enter(Stage::MeasureBefore, "measuring the output before the drag");
        break;
    case Stage::MeasureBefore: {
        if (feed.blocks() - markedAt < kMeasureBlocks) break;
        outcome.peakBefore = feed.peakSinceMark();
        // Looked up again, as half a second of audio has passed since it was last seen. If it has
        // gone, the run fails here instead of clicking on whatever lies there.
        const unsigned long child = editorChild();
        if (child == 0 || !drag.press(display, child)) {
            fail("the editor's window went away before the drag");
            break;
        }
        enter(Stage::Dragging, "dragging the knob");
        break;
    }
    case Stage::Dragging:
        if (drag.move(display)) enter(Stage::Settling, "waiting for the knob to rest");
        break;
    case Stage::Settling:
        if (!drag.rests()) break;
        // Taken from the start of the run: the first parameter told of is the one that is
        // followed. When none was, index is -1 and the effect is not asked for a value.
        outcome.automated = automatedSince(0, &outcome.index);
        if (outcome.index >= 0) outcome.hostValue = effect->getParameter(effect, outcome.index);
        // Measured anew now that the knob rests, so the loudness met during the drag does not
        // enter the second peak.
        feed.mark();
        markedAt = feed.blocks();
        enter(Stage::MeasureAfter, "measuring the output after the drag");
        break;
    case Stage::MeasureAfter: {
        if (feed.blocks() - markedAt < kMeasureBlocks) break;
        outcome.peakAfter = feed.peakSinceMark();
        // Taken before effEditClose, while the editor still shows the knob where the drag left it.
        outcome.pictures.push_back(capturePng(display, name, hostWindow, "after_drag", problems));
        call(effEditClose);
        enter(Stage::WaitEditorGone, "waiting for the editor's window to leave the host window");
        break;
    }
    case Stage::WaitEditorGone:
        if (editorChild() != 0) break;
        closeAll();
        hostWindow = 0;
        stage = Stage::Done;
        toolkit.quit();
        return false;
    case Stage::Done:
        return false;
    }
    return stage != Stage::Done;
}


// ---------------------------------------------------------------------------
// A dialog of the editor's, with the host's main window and plug-in window.

namespace {

// The root window's child that holds w, for a window that may be gone.
Window frameOf(Display* display, Window w)
{
    ErrorTrap trap(display);
    return qvtest::frameOf(display, w);
}

// The place of w's frame in the X server's stacking order, from the bottom; -1 when none.
int stackPlace(Display* display, Window w)
{
    // A window manager puts top-levels into frames of its own, so the order of two windows shows
    // only in their frames, which are children of the root. XQueryTree lists those from bottom to
    // top: place 7 lies over place 5. A window without a frame gives -1 and so counts as below the
    // others.
    const Window frame = frameOf(display, w);
    ErrorTrap trap(display);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    int place = -1;
    if (frame != 0 && XQueryTree(display, DefaultRootWindow(display), &root, &parent, &list, &count) != 0)
        for (unsigned i = 0; i < count; ++i)
            if (list[i] == frame) place = int(i);
    if (list != nullptr) XFree(list);
    return place;
}

bool hasWmState(Display* display, Window w)
{
    ErrorTrap trap(display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for zero bytes: the type alone tells whether the property is there, as it is None when
    // the window has no such property.
    const bool found = XGetWindowProperty(display, w, XInternAtom(display, "WM_STATE", False), 0, 0, False,
                                          AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                       type != None;
    if (data != nullptr) XFree(data);
    return found;
}

// The top-level the window manager manages that holds w (it carries WM_STATE).
Window managedTopLevel(Display* display, Window w)
{
    ErrorTrap trap(display);
    // Climbs from the window towards the root until one carries WM_STATE, which window managers
    // set on the client and not on their frame. For a window embedded in a toolkit's top-level,
    // that top-level is returned. Reaching the root without finding one gives 0, and the bound of
    // 64 ends the climb in any case.
    for (int depth = 0; depth < 64 && w != 0; ++depth) {
        if (hasWmState(display, w)) return w;
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, w, &root, &parent, &list, &count) == 0) return 0;
        // Only the parent is wanted; the list of children comes with it and has to be freed.
        if (list != nullptr) XFree(list);
        if (parent == root || parent == 0) return 0;
        w = parent;
    }
    return 0;
}

Window transientFor(Display* display, Window w)
{
    ErrorTrap trap(display);
    Window target = 0;
    return XGetTransientForHint(display, w, &target) != 0 ? target : 0;
}

// The windows the window manager names in a property of the root window.
std::vector<Window> rootWindowList(Display* display, const char* property)
{
    ErrorTrap trap(display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False), 0, 1024, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib delivers format 32 values as an array of long, 8 bytes each on 64-bit Linux, so
        // they have to be read as unsigned long and not as 32-bit numbers.
        const auto* listed = reinterpret_cast<const unsigned long*>(data);
        windows.assign(listed, listed + count);
    }
    if (data != nullptr) XFree(data);
    return windows;
}

// A top-level of the process pid's on the screen, as the window manager lists them; 0 while none.
Window shownWindowOf(Display* display, int pid)
{
    // The list is a snapshot taken first: a window in it can disappear before it is asked about,
    // and then merely fails the test below.
    const std::vector<Window> clients = rootWindowList(display, "_NET_CLIENT_LIST");
    ErrorTrap trap(display);  // a listed window may be gone
    for (Window client : clients)
        if (qvtest::windowPid(display, client) == pid && viewable(display, client)) return client;
    return 0;
}

// Whether the window manager has put w's frame at x, y of the screen.
bool frameAt(Display* display, Window w, int x, int y)
{
    // Moving a window is a request that the window manager carries out when it gets to it. Stages
    // call this tick after tick until the frame's corner is exactly where it was asked to be.
    const Window frame = frameOf(display, w);
    ErrorTrap trap(display);
    int fx = -1, fy = -1;
    Window child = 0;
    return frame != 0 &&
           XTranslateCoordinates(display, frame, DefaultRootWindow(display), 0, 0, &fx, &fy, &child) != 0 &&
           fx == x && fy == y;
}

// Where the scenario puts the windows, so that each title bar it clicks is clear
// of the others: the plug-in window at the top left, the dialog over it (to its
// right, the plug-in window's title left clear), the main window below both.
constexpr int kPluginAt[2] = {0, 0};
// Given as x, y, width and height. The dialog spans 300 to 1060 across and 120 to 680 down, and
// the main window below starts at 820, which leaves room for its title bar. The screen has to
// reach at least 1100 by 960.
constexpr int kDialogAt[4] = {300, 120, 760, 560};
constexpr int kMainAt[4] = {100, 820, 1000, 140};

// The window the window manager says is active (_NET_ACTIVE_WINDOW); 0 when none.
Window activeWindow(Display* display)
{
    // A list of another length than one is taken as no active window.
    const std::vector<Window> active = rootWindowList(display, "_NET_ACTIVE_WINDOW");
    return active.size() == 1 ? active.front() : 0;
}

// The managed top-level that holds the X server's input focus; 0 when none does.
Window focusedTopLevel(Display* display)
{
    // A toolkit often gives the focus to a window inside its top-level, so the answer is climbed
    // up to the managed one before it is compared.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == None || focus == PointerRoot ? 0 : managedTopLevel(display, focus);
}

// Whether w is the window the keyboard goes to: the active one, with the input focus.
bool hasKeys(Display* display, Window w) { return activeWindow(display) == w && focusedTopLevel(display) == w; }

// ctrl+s, as the user saves.
void pressCtrlS(Display* display)
{
    // Key codes depend on the server's keyboard map, so they are looked up from the key symbols.
    // Control is held around the press and release of s, which is what makes it a shortcut.
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L), s = XKeysymToKeycode(display, XK_s);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, s, True, CurrentTime);
    XTestFakeKeyEvent(display, s, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

// The coordinates are the screen's, so the click goes to whatever lies on top there. Callers make
// sure beforehand that the spot is clear.
void clickAtRoot(Display* display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// Ticks a stage waits for what it looks for before it says it never came (30 s:
// only what never comes, not a slow machine).
constexpr int kStageTicks = 750;

}  // namespace

DialogScenario::~DialogScenario() { closeAll(); }

// Also restarts the count of ticks. Stages that compare it with kStageTicks give up after 30 s
// with a message of their own, well before the watchdog's 120 s.
void DialogScenario::enter(Stage next, const std::string& what)
{
    stage = next;
    waited = 0;
    watchdog.step(what);
}

void DialogScenario::fail(const std::string& why)
{
    problem(why);
    closeAll();
    stage = Stage::Done;
    toolkit.quit();
}

void DialogScenario::closeAll()
{
    drag.letGo(display);
    // The pid is tested because kill() takes 0 and -1 for whole groups of processes. The helper is
    // continued before the effect closes, so that effClose does not meet a stopped process. For
    // one that runs already the signal changes nothing.
    if (helper > 0) kill(helper, SIGCONT);
    feed.stop();
    closeEffect();  // a dialog still open ends as cancelled
    toolkit.closeEditorWindow();
    toolkit.closeOwnWindow();
}

// Times one effEditIdle in milliseconds, by a clock that is not set back or forward.
double DialogScenario::idle()
{
    const auto start = std::chrono::steady_clock::now();
    call(effEditIdle);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A click on the title bar, left of its middle, as the user raises a window.
bool DialogScenario::clickTitle(unsigned long client)
{
    // The space between the frame's top and the client's top is the title bar. Both are translated
    // to the screen to find it.
    const Window frame = frameOf(display, client);
    int fx = 0, fy = 0, cx = 0, cy = 0;
    Window child = 0;
    XWindowAttributes a{};
    {
        ErrorTrap trap(display);
        if (frame == 0 || XGetWindowAttributes(display, client, &a) == 0 ||
            XTranslateCoordinates(display, frame, DefaultRootWindow(display), 0, 0, &fx, &fy, &child) == 0 ||
            XTranslateCoordinates(display, client, DefaultRootWindow(display), 0, 0, &cx, &cy, &child) == 0)
            return false;
    }
    if (cy - fy < 4) return false;  // no title bar
    // Halfway down the bar and at most 60 px in from the client's left edge. With the frame at y
    // 820, the client at 100, 844 and 1000 wide, the click lands at 160, 832.
    clickAtRoot(display, cx + std::min(60, a.width / 2), (fy + cy) / 2);
    return true;
}

std::string DialogScenario::picture(const std::string& what)
{
    // The whole screen and not one window, so the picture shows how the windows lie over each
    // other.
    const std::string path = capturePng(display, name, DefaultRootWindow(display), what, problems);
    outcome.pictures.push_back(path);
    return path;
}

bool DialogScenario::tick()
{
    // The false keeps startTick() from sending effEditIdle: this scenario sends it below, where
    // the call is timed.
    if (!startTick(stage == Stage::Done, false)) return false;
    // Relies on the order of the stages in the enumeration, as does the comparison with
    // WaitHostWindow below: a new stage has to be put in its place in time.
    const bool dialogOpen = stage >= Stage::WaitDialogPlaced && stage <= Stage::WaitDialogGone;
    if (effect != nullptr && hostWindow != 0 && stage > Stage::WaitHostWindow) {
        const double ms = idle();
        if (dialogOpen) {
            outcome.longestIdleDialogMs = std::max(outcome.longestIdleDialogMs, ms);
            outcome.idleDialogMs += ms;
            ++outcome.idlesDialog;
        }
    }
    // Ticks spent in the present stage; enter() sets it back to 0.
    ++waited;
    switch (stage) {
    case Stage::Load: {
        if (!loadLibrary() || !makeEffect()) break;
        const std::vector<int> helpers = runningHelpers();
        // One effect should run in one helper. Its pid is needed later to find the dialog and to
        // stop the process, so any other number ends the run.
        if (helpers.size() != 1) {
            fail("the effect runs in " + std::to_string(helpers.size()) + " helpers");
            break;
        }
        helper = helpers.front();
        resume();
        feed.start(effect, 0);
        if (!askEditorRect()) break;
        mainWindow = toolkit.openOwnWindow(name + ": main window", "The host's main window, its session and tracks");
        enter(Stage::WaitMainWindow, "waiting for the main window to be shown");
        break;
    }
    case Stage::WaitMainWindow:
        if (!viewable(display, mainWindow)) break;
        // The main window is put in its place before the plug-in window opens, so it does not lie
        // under the spots clicked later.
        XMoveResizeWindow(display, mainWindow, kMainAt[0], kMainAt[1], unsigned(kMainAt[2]), unsigned(kMainAt[3]));
        XFlush(display);
        if (!openHostWindow(name + ": plug-in window", "plug-in window")) break;
        enter(Stage::WaitHostWindow, "waiting for the plug-in window to be shown");
        break;
    case Stage::WaitHostWindow:
        if (!viewable(display, hostWindow) || !openEditor()) break;
        enter(Stage::WaitEditorDrawn, "waiting for the editor to draw");
        break;
    case Stage::WaitEditorDrawn:
        if (drawnEditor() == 0) break;
        // hostWindow may lie inside the toolkit's top-level. The managed one is what can be moved,
        // raised and clicked, and what a dialog is transient for.
        outcome.pluginWindow = managedTopLevel(display, hostWindow);
        if (outcome.pluginWindow == 0) {
            if (waited > kStageTicks) fail("the plug-in window is not managed by the window manager");
            break;
        }
        XMoveWindow(display, outcome.pluginWindow, kPluginAt[0], kPluginAt[1]);
        XFlush(display);
        enter(Stage::WaitPluginPlaced, "waiting for the plug-in window to be placed");
        break;
    case Stage::WaitPluginPlaced: {
        const unsigned long child = editorChild();
        if (child == 0 || !frameAt(display, outcome.pluginWindow, kPluginAt[0], kPluginAt[1])) {
            if (waited > kStageTicks) fail("the window manager did not place the plug-in window");
            break;
        }
        picture("editor");
        int x = 0, y = 0;
        Window unused = 0;
        // Translated only now that the window has stopped moving: earlier coordinates could point
        // beside the LOAD button.
        XTranslateCoordinates(display, child, DefaultRootWindow(display), kLoadX, kLoadY, &x, &y, &unused);
        clickAtRoot(display, x, y);
        enter(Stage::WaitDialog, "waiting for the cabinet's file dialog");
        break;
    }
    case Stage::WaitDialog:
        // The dialog belongs to the helper process and not to this one, so it is looked for by the
        // helper's pid among the windows the manager lists.
        dialog = shownWindowOf(display, helper);
        if (dialog == 0) {
            if (waited > kStageTicks) fail("the cabinet's LOAD opened no dialog");
            break;
        }
        outcome.dialogShown = true;
        // The relations and the stacking are recorded as the dialog came up, before the scenario
        // moves or clicks anything. runDialogTest() judges them later.
        outcome.dialogTransientFor = transientFor(display, dialog);
        outcome.mainWindow = mainWindow;
        outcome.pluginTransientFor = transientFor(display, outcome.pluginWindow);
        outcome.aboveAtOpen = stackPlace(display, dialog) > stackPlace(display, outcome.pluginWindow);
        XMoveResizeWindow(display, dialog, kDialogAt[0], kDialogAt[1], unsigned(kDialogAt[2]), unsigned(kDialogAt[3]));
        XFlush(display);
        enter(Stage::WaitDialogPlaced, "waiting for the dialog to be placed");
        break;
    case Stage::WaitDialogPlaced:
        if (!frameAt(display, dialog, kDialogAt[0], kDialogAt[1])) {
            if (waited > kStageTicks) fail("the window manager did not place the dialog");
            break;
        }
        outcome.dialogHadKeys = hasKeys(display, dialog);
        // Waits for the keyboard to reach the dialog, but goes on when the time is up, with the
        // value left false. The stages below do the same: what did not come is judged at the end,
        // and the rest of the run still takes place. fail() is kept for what the next stages
        // cannot do without.
        if (!outcome.dialogHadKeys && waited <= kStageTicks) break;
        picture("dialog_open");
        if (!clickTitle(mainWindow)) {
            fail("the main window has no title bar to click");
            break;
        }
        enter(Stage::WaitMainAbove, "waiting for the main window to come up");
        break;
    case Stage::WaitMainAbove:
        // Read anew on each tick, so the outcome holds the last reading, after the window manager
        // had time to act.
        outcome.mainCameUp = stackPlace(display, mainWindow) > stackPlace(display, outcome.pluginWindow);
        outcome.mainActive = hasKeys(display, mainWindow);
        // A plug-in window transient for the main window stays over it.
        if (!((outcome.mainCameUp || outcome.pluginTransientFor == mainWindow) && outcome.mainActive) &&
            waited <= kStageTicks)
            break;
        picture("main_clicked");
        pressCtrlS(display);
        enter(Stage::WaitMainKey, "waiting for ctrl+s to reach the main window");
        break;
    case Stage::WaitMainKey: {
        outcome.saveKeys = toolkit.ownWindowSaveKeys();
        // 0 means that the key has not arrived yet. A negative count ends the wait at once, and
        // runDialogTest() does not judge it.
        if (outcome.saveKeys == 0 && waited <= kStageTicks) break;
        // The editor behind the dialog takes no input: a drag on its OUTPUT knob
        // tells the host nothing.
        const unsigned long child = editorChild();
        // Where the list of changes stands before this drag. If it has not grown when the window
        // is shown again, the editor was blocked.
        blockedFrom = automationCount();
        if (child == 0 || !drag.press(display, child)) {
            fail("the editor behind the dialog is not on the screen");
            break;
        }
        enter(Stage::DraggingBlocked, "dragging the knob of the editor behind the dialog");
        break;
    }
    case Stage::DraggingBlocked:
        // The title bar is clicked only after move() has released the button, so the click does
        // not become part of the drag.
        if (!drag.move(display)) break;
        clickTitle(outcome.pluginWindow);
        enter(Stage::WaitPluginAbove, "waiting for the plug-in window to come up");
        break;
    case Stage::WaitPluginAbove: {
        const int plugin = stackPlace(display, outcome.pluginWindow);
        // The order wanted is main window, plug-in window, dialog from the bottom up, for instance
        // places 4, 6 and 7: the click raises the plug-in window and the dialog has to stay over
        // it.
        outcome.aboveAfterClicks =
            plugin > stackPlace(display, mainWindow) && stackPlace(display, dialog) > plugin;
        if (!outcome.aboveAfterClicks && waited <= kStageTicks) break;
        picture("plugin_clicked");
        toolkit.showEditorWindow(false);
        enter(Stage::WaitHidden, "waiting for the plug-in window to be hidden");
        break;
    }
    case Stage::WaitHidden:
        // No limit of its own here: a window that stays on the screen is left to the watchdog.
        if (viewable(display, outcome.pluginWindow)) break;
        enter(Stage::WaitDialogGone, "waiting for the dialog to leave with its window");
        break;
    case Stage::WaitDialogGone:
        // True once the helper has no viewable window in the manager's list any more.
        outcome.dialogEndedWithHiding = shownWindowOf(display, helper) == 0;
        if (!outcome.dialogEndedWithHiding && waited <= kStageTicks) break;
        picture("plugin_hidden");
        toolkit.showEditorWindow(true);
        enter(Stage::WaitShownDrawn, "waiting for the editor to draw in the plug-in window shown again");
        break;
    case Stage::WaitShownDrawn: {
        const unsigned long child = drawnEditor();
        if (child == 0) {
            if (waited > kStageTicks) fail("the editor did not draw again in the plug-in window shown again");
            break;
        }
        outcome.shownAgain = true;
        picture("shown_again");
        // Both start at the present count: dragFrom picks out this drag's changes, and
        // seenAutomation is what rests() compares with.
        dragFrom = drag.seenAutomation = automationCount();
        // Whatever the drag behind the dialog did has reached the host by now: the
        // helper took its events before it ended the dialog.
        outcome.editorBlocked = dragFrom == blockedFrom;
        drag.press(display, child);
        enter(Stage::Dragging, "dragging the knob in the plug-in window shown again");
        break;
    }
    case Stage::Dragging:
        if (drag.move(display)) enter(Stage::Settling, "waiting for the knob to rest");
        break;
    case Stage::Settling: {
        if (!drag.rests()) break;
        // Only the changes of the second drag; the earlier ones, if there were any, belong to the
        // blocked one.
        outcome.automated = automatedSince(dragFrom);
        // The helper stops (as a debugger or the system's job control stops it): the
        // host's idle calls come back all the same.
        watchdog.step("effEditIdle with the helper stopped");
        // SIGSTOP cannot be caught or ignored, so the helper really answers nothing from here on.
        if (kill(helper, SIGSTOP) != 0) {
            fail("the helper could not be stopped");
            break;
        }
        // The call that finds it stopped replaces it (a stopped helper answers nothing):
        // it comes back once a fresh helper has made the effect and opened the editor.
        outcome.stoppedIdleMs = idle();
        // Reached only if the call came back. If it hangs, the watchdog ends the process and its
        // message names the step above.
        outcome.stoppedIdleReturned = true;
        watchdog.step("effEditIdle after the stop");
        outcome.restartIdleMs = idle();
        kill(helper, SIGCONT);
        closeAll();
        // Forgotten after closeAll() has used it, so the destructor's closeAll() does not signal a
        // pid that may by then belong to another process.
        helper = -1;
        stage = Stage::Done;
        toolkit.quit();
        return false;
    }
    case Stage::Done:
        return false;
    }
    return stage != Stage::Done;
}

// ---------------------------------------------------------------------------
// The test around it.

FreshSharedFolder::FreshSharedFolder()
{
    char pattern[] = "/tmp/quovane-host-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    // Left empty when no folder could be made, which runScenario() tests before it goes on.
    folder = pattern;
    // Set before the scenario loads the plug-in, so the plug-in and the processes it starts find
    // it in their environment.
    setenv("QUOVANE_SHARED_DIR", folder.c_str(), 1);
}

FreshSharedFolder::~FreshSharedFolder()
{
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
}

std::string toolkitProblem(const std::string& pluginPath)
{
    // An empty result means that the run may go ahead. A file that could not be examined counts as
    // a problem too, so it is not mistaken for one without a toolkit.
    std::string error;
    const std::vector<std::string> linked = toolkitLibraries(pluginPath, &error);
    if (!error.empty()) return error;
    if (linked.empty()) return "";
    std::string list;
    for (const std::string& library : linked) list += (list.empty() ? "" : ", ") + library;
    const std::string problem = "the plug-in links a toolkit into the host (" + list + ")";
    // With this variable set, a plug-in that links a toolkit is run all the same, and the problem
    // is only printed.
    if (std::getenv("QUOVANE_HOST_WITH_TOOLKIT_PLUGIN") != nullptr) {
        std::fprintf(stderr, "%s: run all the same\n", problem.c_str());
        return "";
    }
    return problem;
}

namespace {

// A window manager, a fresh shared folder and a watchdog around one run of a
// scenario in the toolkit's loop; then its problems, and check(scenario).
template <typename Scenario, typename Check>
void runScenario(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath, Check&& check)
{
    ASSERT_EQ("", toolkitProblem(pluginPath));
    // The objects below go in the opposite order of their making: the scenario closes its effect
    // while the watchdog still watches, and the folder and the window manager outlast both.
    qvtest::WindowManager manager;
    FreshSharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    // The bound holds for each step, not for the whole run.
    Watchdog watchdog(name, 120);
    Scenario scenario(name, pluginPath, toolkit, watchdog);
    toolkit.runLoop(scenario);
    watchdog.step("leaving the main loop");
    for (const std::string& problem : scenario.failures()) ADD_FAILURE() << problem;
    // Called while the scenario still exists, as the checks read its results by reference.
    check(scenario);
}

// What each run did, checked.
void checkHostRun(const HostScenario& scenario)
{
    EXPECT_TRUE(scenario.finished());
    // Four stretches of audio for two instances. This one is an ASSERT because the loop below
    // tells them apart by their place.
    ASSERT_EQ(size_t(2 * kInstances), scenario.audio().size())
        << "a second of audio per instance before its editor opens and one with it open";
    for (size_t i = 0; i < scenario.audio().size(); ++i) {
        // Places count in pairs: 0 is instance 1 before its editor, 3 is instance 2 with its
        // editor open.
        SCOPED_TRACE("instance " + std::to_string(i / 2 + 1) + (i % 2 == 0 ? ", before its editor" : ", editor open"));
        const AudioResult& run = scenario.audio()[i];
        EXPECT_EQ(kRate, run.frames);
        EXPECT_EQ(0, run.nonFinite) << "samples out were not finite";
        EXPECT_GT(run.peak, 1e-3f) << "the factory program's output is silent";
        // A block late on a loaded machine comes out as silence; a few, not the second.
        EXPECT_LE(run.silentBlocks, run.blocks / 4) << "blocks of exact zeros, from block " << run.firstSilent;
        std::printf("instance %zu%s: peak %.4f, %d of %d blocks exact zeros (the first: %d)\n", i / 2 + 1,
                    i % 2 == 0 ? "" : " with its editor", double(run.peak), run.silentBlocks, run.blocks,
                    run.firstSilent);
    }
    // Three pictures for two instances. A capture that failed is counted here as an empty entry
    // and reported by the loop below.
    EXPECT_EQ(size_t(kInstances + 1), scenario.captures().size()) << "both editors and the host's own window";
    for (const std::string& picture : scenario.captures()) {
        EXPECT_FALSE(picture.empty());
        if (!picture.empty()) std::printf("capture: %s\n", picture.c_str());
    }
}

void checkDragRun(const DragScenario& scenario)
{
    ASSERT_TRUE(scenario.finished());
    const DragResult& r = scenario.result();
    // The checks below read the first and last change, so without a parameter the function ends
    // here.
    ASSERT_GE(r.index, 0) << "the drag told the host of no parameter";
    ASSERT_FALSE(r.automated.empty());
    const float first = r.automated.front(), last = r.automated.back();
    const float highest = *std::max_element(r.automated.begin(), r.automated.end());
    std::printf("parameter %d told to the host %zu times: from %.3f to %.3f (highest %.3f); getParameter %.3f\n",
                r.index, r.automated.size(), double(first), double(last), double(highest), double(r.hostValue));
    EXPECT_GT(last, first + 0.2f) << "a 100 px drag up turns the knob up and leaves it there";
    EXPECT_NEAR(last, r.hostValue, 1e-3f) << "the host reads the value it was told last";
    // Both peaks are held at 1e-9 or above, so silence gives neither a division by zero nor the
    // logarithm of zero. From 0.05 to 0.25 is five times as loud, 14 dB; the 12 dB asked for below
    // are about four times.
    const double gain = 20.0 * std::log10(std::max(r.peakAfter, 1e-9f) / std::max(r.peakBefore, 1e-9f));
    std::printf("output peak %.4f before the drag, %.4f after (%+.1f dB)\n", double(r.peakBefore),
                double(r.peakAfter), gain);
    EXPECT_GT(r.peakBefore, 1e-3f) << "the factory program plays";
    EXPECT_GT(gain, 12.0) << "the sound follows the OUTPUT knob up";
    for (const std::string& picture : r.pictures) {
        EXPECT_FALSE(picture.empty());
        if (!picture.empty()) std::printf("capture: %s\n", picture.c_str());
    }
}

}  // namespace

void runHostTest(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath)
{
    runScenario<HostScenario>(name, toolkit, pluginPath, [](const HostScenario& scenario) { checkHostRun(scenario); });
}

void runDragTest(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath)
{
    runScenario<DragScenario>(name, toolkit, pluginPath, [](const DragScenario& scenario) { checkDragRun(scenario); });
}

void runDialogTest(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath,
                   bool pluginTransient)
{
    // pluginTransient says whether this host makes its plug-in window transient for the main
    // window. It turns two expectations round: which window WM_TRANSIENT_FOR names, and whether
    // the main window can come up over the plug-in window.
    runScenario<DialogScenario>(name, toolkit, pluginPath, [pluginTransient](const DialogScenario& scenario) {
        const DialogResult& r = scenario.result();
        for (const std::string& picture : r.pictures)
            if (!picture.empty()) std::printf("capture: %s\n", picture.c_str());
        // Printed before the first ASSERT, which leaves the function, so the times can be read for
        // a run that failed too. The average is guarded against a run in which the dialog did not
        // open.
        std::printf("effEditIdle with the dialog open: %d calls, %.2f ms on average, %.2f ms the longest; with the "
                    "helper stopped: %.2f ms, then %.2f ms (one of the two starts a fresh helper)\n",
                    r.idlesDialog, r.idlesDialog > 0 ? r.idleDialogMs / r.idlesDialog : 0.0, r.longestIdleDialogMs,
                    r.stoppedIdleMs, r.restartIdleMs);
        ASSERT_TRUE(scenario.finished());
        ASSERT_TRUE(r.dialogShown) << "the cabinet's LOAD showed no dialog";
        EXPECT_EQ(r.pluginWindow, r.dialogTransientFor)
            << "the dialog is transient for the plug-in window that holds the editor";
        EXPECT_EQ(pluginTransient ? r.mainWindow : 0ul, r.pluginTransientFor)
            << "the plug-in window's WM_TRANSIENT_FOR (the main window where the host makes it so)";
        EXPECT_TRUE(r.aboveAtOpen) << "the dialog came up over the plug-in window";
        EXPECT_TRUE(r.dialogHadKeys) << "the dialog came up with the keyboard";
        if (pluginTransient) {
            EXPECT_FALSE(r.mainCameUp) << "the plug-in window, transient for the main window, stays over it";
        } else {
            EXPECT_TRUE(r.mainCameUp)
                << "a click on the main window's title bar raised it (the window manager's part)";
        }
        EXPECT_TRUE(r.mainActive) << "a click on the main window gave it the keyboard, the dialog open";
        // A negative count is not judged; 0 or more has to be exactly the one key press.
        if (r.saveKeys >= 0) {
            EXPECT_EQ(1, r.saveKeys) << "ctrl+s pressed then reached the main window";
        }
        EXPECT_TRUE(r.editorBlocked) << "a drag on the editor behind the dialog moved its knob";
        EXPECT_TRUE(r.aboveAfterClicks)
            << "after the main window and then the plug-in window were clicked, the plug-in window is over the "
               "main window and the dialog over the plug-in window";
        EXPECT_TRUE(r.dialogEndedWithHiding) << "the dialog stayed on the screen with its window hidden";
        EXPECT_TRUE(r.shownAgain);
        ASSERT_FALSE(r.automated.empty()) << "the editor in the window shown again took no drag";
        EXPECT_GT(r.automated.back(), r.automated.front() + 0.2f) << "a 100 px drag up turns the knob up";
        EXPECT_TRUE(r.stoppedIdleReturned);
    });
}

}  // namespace qvhost

// ---------------------------------------------------------------------------
// A copy without its data.

#include "plugins/vst/bridge/qelVstBridgeProtocol.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <X11/extensions/XTest.h>

// POSIX leaves it to the program to declare this. It is passed to posix_spawn so that the child
// gets the variables set just before.
extern char** environ;

namespace qvhost {

namespace {

std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

std::string helperBeside(const std::string& pluginPath)
{
    // The helper is expected in the plug-in's own folder: for /a/b/x.so that is /a/b, for a bare
    // x.so the working directory.
    const size_t slash = pluginPath.rfind('/');
    return (slash == std::string::npos ? std::string(".") : pluginPath.substr(0, slash)) + "/" +
           qelVstBridge::kHelperName;
}

// The kernel keeps 15 characters of a process's name.
bool isHelper(int pid)
{
    // A process that has ended has no such file any more, the read fails and the answer is false.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == std::string(qelVstBridge::kHelperName).substr(0, 15);
}

int parentOf(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // The line reads like "123 (some name) S 45 ...". The last closing bracket is taken because
    // the name may hold one too. From there a blank, the state letter and another blank come
    // first, so the parent's number starts 4 places on.
    const size_t close = line.rfind(')');  // the name may hold blanks
    if (close == std::string::npos || close + 4 > line.size()) return -1;
    return std::atoi(line.c_str() + close + 4);  // ") S <ppid>"
}

}  // namespace

// Builds a home folder that holds just the plug-in and its helper in .vst, and makes it this
// process's HOME. If a step fails, plugin() stays empty, which the test asserts on.
BareCopy::BareCopy(const std::string& pluginPath)
{
    char pattern[] = "/tmp/quovane-bare-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    home = pattern;
    const std::string vst = home + "/.vst";
    // For a path without a slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string file = vst + "/" + pluginPath.substr(pluginPath.rfind('/') + 1);
    if (std::system(("mkdir -p " + shellQuoted(vst) + " && cp " + shellQuoted(pluginPath) + " " + shellQuoted(helperBeside(pluginPath)) +
                     " " + shellQuoted(vst))
                        .c_str()) != 0)
        return;
    // Set only once the files are there. The destructor also takes it as the sign that the
    // environment was changed and has to be put back.
    copied = file;
    if (const char* h = std::getenv("HOME")) savedHome = h;
    if (const char* d = std::getenv("XDG_DATA_HOME")) hadDataHome = true, savedDataHome = d;
    setenv("HOME", home.c_str(), 1);
    // By the XDG rules this variable comes before the folder under HOME, so left in place it could
    // still lead to the user's own data.
    unsetenv("XDG_DATA_HOME");
}

BareCopy::~BareCopy()
{
    if (home.empty()) return;
    if (!copied.empty()) {
        setenv("HOME", savedHome.c_str(), 1);
        if (hadDataHome) setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    }
    std::system(("rm -rf " + shellQuoted(home)).c_str());
}

// Window queries may name windows gone meanwhile: their errors are the watch's
// own (this process runs no toolkit while it watches) and only make it skip one.
namespace {
int ignoreError(Display*, XErrorEvent*) { return 0; }

std::string windowText(Display* display, Window w)
{
    XTextProperty property{};
    std::string text;
    if (XGetWMName(display, w, &property) != 0 && property.value != nullptr)
        text.assign(reinterpret_cast<const char*>(property.value), property.nitems);
    if (property.value != nullptr) XFree(property.value);
    return text;
}

}  // namespace

HelperWindowWatch::HelperWindowWatch(std::function<void(int, const std::string&)> seen)
    : display(XOpenDisplay(nullptr)), told(std::move(seen))
{
    // Without a display or a pipe no thread starts, and seen() stays empty.
    if (display == nullptr || pipe(stopPipe) != 0) return;
    oldHandler = reinterpret_cast<void (*)()>(XSetErrorHandler(&ignoreError));
    // Reports the mapping and reparenting of the root's children, whichever process they belong
    // to.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // The round trip makes sure that the selection is in force when the constructor returns, so a
    // window opened straight afterwards is not missed.
    XSync(display, False);
    // From here on the connection belongs to the thread, until the destructor has joined it.
    thread = std::thread([this] { watch(); });
}

HelperWindowWatch::~HelperWindowWatch()
{
    if (thread.joinable()) {
        // A byte in the pipe wakes the thread from a poll that has no time limit. The display is
        // closed only after the join, as the thread reads from it.
        const char stop = 's';
        (void)!write(stopPipe[1], &stop, 1);
        thread.join();
    }
    for (int fd : stopPipe)
        if (fd >= 0) close(fd);
    if (display != nullptr) XCloseDisplay(display);
    if (oldHandler != nullptr) XSetErrorHandler(reinterpret_cast<XErrorHandler>(oldHandler));
}

std::vector<std::string> HelperWindowWatch::seen()
{
    std::lock_guard<std::mutex> guard(lock);
    return titles;
}

// A top-level window comes up either framed by the window manager (a reparent
// away from the root into a frame not of the host's) or unmanaged (a menu: a
// map straight on the root).
void HelperWindowWatch::watch()
{
    const Window root = DefaultRootWindow(display);
    for (;;) {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        // Xlib may already have read events into its own queue, and then the socket is no longer
        // readable: poll would sleep on them. So the queue is asked first. Fields left from the
        // array's start are zero, so a skipped poll does not look like a stop.
        if (XPending(display) == 0 && poll(fds, 2, -1) < 0) continue;
        if ((fds[1].revents & POLLIN) != 0) return;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            Window shown = 0;
            // A window that is reparented into one with a process id is an editor going into a
            // host's window and not a top-level of its own. A window manager's frame carries no
            // such id, which is what the last test tells by.
            if (event.type == MapNotify && event.xmap.event == root && event.xmap.override_redirect)
                shown = event.xmap.window;
            else if (event.type == ReparentNotify && event.xreparent.event == root && event.xreparent.parent != root &&
                     qvtest::windowPid(display, event.xreparent.parent) <= 0)
                shown = event.xreparent.window;
            if (shown == 0) continue;
            // Windows without a process id, or of a process that is not a helper, are left out.
            // The name decides, so helpers of another host process are seen as well.
            const int pid = int(qvtest::windowPid(display, shown));
            if (pid <= 0 || !isHelper(pid)) continue;
            const std::string title = windowText(display, shown);
            // Called on the watch's thread and before the lock is taken, so the function may call
            // seen() without locking up.
            if (told) told(pid, title);
            std::lock_guard<std::mutex> guard(lock);
            // runBareCopyHostTest() searches for the part in brackets, so its form must stay the
            // same in both places.
            titles.push_back(title + " (helper " + std::to_string(pid) + ")");
        }
    }
}

std::vector<int> runningHelpers()
{
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = readdir(proc)) {
        // Entries of /proc that are not processes give 0 and are passed over.
        const int pid = std::atoi(entry->d_name);
        // Only direct children of this process count, so the helpers of other hosts on the machine
        // do not.
        if (pid > 0 && parentOf(pid) == int(getpid()) && isHelper(pid)) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

namespace {

// A plain X11 top-level window of the given size, once mapped (woken by the
// server; 0 after boundSeconds).
Window mappedWindow(Display* display, int width, int height, int boundSeconds)
{
    const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), 0,
                                         0, 0);
    // Selected before the window is mapped, as the notification could otherwise come before anyone
    // asked for it.
    XSelectInput(display, w, StructureNotifyMask);
    XStoreName(display, w, "the host's window, left open");
    // As a toolkit marks its windows: the watch tells the host's from a helper's by it.
    const unsigned long self = static_cast<unsigned long>(getpid());
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&self), 1);
    XMapWindow(display, w);
    XFlush(display);
    // A fixed end: other events wake the loop but do not lengthen the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    for (;;) {
        XEvent event;
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.window == w) return w;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

}  // namespace

namespace {

// The host's effect left open in a plain window of its own, mapped, its editor open.
struct LeftOpen {
    // Nothing here closes the effect or the window: the process ends with both in use.
    qelPluginLoader library;
    AEffect* effect = nullptr;
    Window window = 0;
    bool editor = false;
    intptr_t call(int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
    }
    bool open(Display* display, const std::string& pluginPath)
    {
        // The effect is made with the same hostCallback as in the scenarios. The steps after it
        // are those of resume(), without effStartProcess, as no audio is run here.
        effect = library.load(pluginPath) ? library.entry()(&hostCallback) : nullptr;
        if (effect == nullptr) return false;
        call(effOpen);
        call(effSetSampleRate, 0, nullptr, float(kRate));
        call(effSetBlockSize, kBlock);
        call(effMainsChanged, 1);
        ERect* rect = nullptr;
        if (call(effEditGetRect, 0, &rect) != 1 || rect == nullptr) return false;
        window = mappedWindow(display, rect->right - rect->left, rect->bottom - rect->top, 60);
        // True only with a window on the screen and an editor that accepted it. In each other case
        // the result is false and the report says so.
        editor = window != 0 && call(effEditOpen, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window))) == 1;
        for (int i = 0; i < 10; ++i) call(effEditIdle);
        return editor;
    }
};

// A click of the first mouse button at x, y of the window, as the user's. A
// window manager may still be framing, placing or stacking a window just mapped:
// the button goes down once the pointer, moved to the spot, lies over w's frame.
void click(Display* display, Window w, int x, int y)
{
    // Each round translates the spot again, as the window may have moved since. XSync has the
    // pointer moved before it is asked what lies under it. When the rounds run out the click is
    // made all the same, and the caller finds out by the dialog that does not come.
    const Window screen = DefaultRootWindow(display);
    for (int tick = 0; tick < kStageTicks; ++tick) {
        int rootX = 0, rootY = 0, atX = 0, atY = 0;
        Window child = 0, root = 0, under = 0;
        unsigned buttons = 0;
        XTranslateCoordinates(display, w, screen, x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
        XSync(display, False);
        XQueryPointer(display, screen, &root, &under, &atX, &atY, &rootX, &rootY, &buttons);
        if (under != 0 && under == frameOf(display, w)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(HostScenario::kTickMs));
    }
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
}

// The header's button that imports a program: its file dialog is modal.
constexpr int kImportProgramX = 635, kImportProgramY = 16;

}  // namespace

void runBareCopyHost(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath,
                     const std::string& fullPluginPath, const std::string& reportPath)
{
    // Runs in the child process that runBareCopyHostTest() starts. The ordinary host run comes
    // first, and its outcome goes into the report as a single number, since the parent does not
    // see this process's expectations.
    runHostTest(name, toolkit, pluginPath);
    std::ofstream report(reportPath);
    report << "failures " << (testing::Test::HasFailure() ? 1 : 0) << "\n";

    // The host ends with instances and their editors open, as a host that quits or crashes.
    Display* display = XOpenDisplay(nullptr);
    // Static, in a process that leaves by _exit: no destructor closes the effects or unloads the
    // library, as in a host that crashes.
    static LeftOpen bare, full;
    report << "editor " << (display != nullptr && bare.open(display, pluginPath) ? 1 : 0) << "\n";
    std::mutex reportLock;
    const auto end = [&] {
        // Notes the helpers that run at this very moment, for the parent to wait for. _exit writes
        // out no buffers, so the report is closed and stdio flushed before it.
        std::lock_guard<std::mutex> guard(reportLock);
        for (int pid : runningHelpers()) report << "helper " << pid << "\n";
        report.close();
        std::fflush(nullptr);
        _exit(0);
    };
    if (display != nullptr && full.open(display, fullPluginPath)) {
        std::atomic<int> boxed{0};
        // Started before the first click, so the dialog's window is not missed. It tells the
        // helper's pid from its own thread, hence the atomic. It is gone again before end() is
        // called.
        HelperWindowWatch watch([&](int pid, const std::string&) { boxed.store(pid); });
        // The first dialog meets the host's calls and the editor's close; the
        // second is still open when the host ends.
        for (int round = 0; round < 2; ++round) {
            boxed.store(0);
            // The click lands once the editor shows: a loaded machine takes its time.
            for (int i = 0; i < 60000 / HostScenario::kTickMs && !drawn(display, full.window); ++i) {
                full.call(effEditIdle);
                std::this_thread::sleep_for(std::chrono::milliseconds(HostScenario::kTickMs));
            }
            click(display, full.window, kImportProgramX, kImportProgramY);
            // Idled at the host's rate until the dialog shows; a click that opened none
            // leaves the loop after a minute and the report says so.
            for (int i = 0; i < 60000 / HostScenario::kTickMs && boxed.load() == 0; ++i) {
                full.call(effEditIdle);
                std::this_thread::sleep_for(std::chrono::milliseconds(HostScenario::kTickMs));
            }
            const int pid = boxed.load();
            // The report then lacks a boxed line, and the parent's count of dialogs shows it.
            if (pid == 0) break;
            {
                std::lock_guard<std::mutex> guard(reportLock);
                report << "boxed " << pid << "\n";
            }
            // The second dialog stays open on purpose: the host is to end while its helper is busy
            // with it.
            if (round == 1) break;
            // The host goes on while the person looks at the dialog: its calls are
            // answered by the same helper; closing the editor cancels the dialog.
            for (int i = 0; i < 5; ++i) full.call(effEditIdle);
            void* chunk = nullptr;
            // effGetChunk answers with the size of the data, so more than 0 together with a
            // pointer shows that the effect replied while the dialog was open.
            bool answered = full.call(effGetChunk, 0, &chunk) > 0 && chunk != nullptr;
            std::vector<std::string> problems;
            capturePng(display, name, DefaultRootWindow(display), "dialog_open_host_answered", problems);
            full.call(effEditClose);
            answered = answered && full.call(effEditOpen, 0, reinterpret_cast<void*>(uintptr_t(full.window))) == 1;
            for (int i = 0; i < 10; ++i) full.call(effEditIdle);
            const std::vector<int> helpers = runningHelpers();
            // The helper that showed the dialog has to be running still: answers from a fresh one
            // in its place do not count.
            const bool kept = std::find(helpers.begin(), helpers.end(), pid) != helpers.end();
            std::lock_guard<std::mutex> guard(reportLock);
            report << "answered " << (answered && kept ? 1 : 0) << "\n";
        }
    }
    end();
    for (;;) pause();
}

namespace {

// Waits, woken by the kernel, until the process (not a child of this one) has
// ended; false when it still runs after the hang bound.
bool waitForEnd(int pid, int hangBoundSeconds)
{
    // A pidfd becomes readable when its process ends, and unlike waitpid it also works for a
    // process that is not a child. The helpers were children of the host, which has gone.
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true;  // gone already
    pollfd p{fd, POLLIN, 0};
    // poll gives 0 when the time runs out, and that is reported as still running.
    const int ready = poll(&p, 1, hangBoundSeconds * 1000);
    close(fd);
    return ready > 0;
}

}  // namespace

void runBareCopyHostTest(const std::string& pluginPath, const std::string& hostTest)
{
    // Changes HOME before the host is started, so the child inherits the bare home folder.
    BareCopy copy(pluginPath);
    ASSERT_FALSE(copy.plugin().empty()) << "the plug-in and its helper could not be copied";
    qvtest::WindowManager manager;
    // Watches from this process, so it also sees what a helper shows while and after its host
    // ends.
    HelperWindowWatch watch;
    char pattern[] = "/tmp/quovane-bare-report-XXXXXX";
    const int reportFd = mkstemp(pattern);
    ASSERT_GE(reportFd, 0);
    // Only the file's name is needed: the host opens and writes it itself.
    close(reportFd);
    const std::string reportPath = pattern;
    setenv("QUOVANE_BARE_COPY_PLUGIN", copy.plugin().c_str(), 1);
    setenv("QUOVANE_FULL_COPY_PLUGIN", pluginPath.c_str(), 1);
    setenv("QUOVANE_BARE_COPY_REPORT", reportPath.c_str(), 1);
    const std::string filter = "--gtest_filter=" + hostTest;
    // The child is this same test program, told by the filter to run one test. It learns its paths
    // from the variables set above.
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    pid_t host = -1;
    ASSERT_EQ(0, posix_spawn(&host, self, nullptr, nullptr, argv, environ));
    int status = 0;
    // The report is read only after the host has ended, so it is complete or the host did not get
    // that far.
    ASSERT_EQ(host, waitpid(host, &status, 0));
    unsetenv("QUOVANE_BARE_COPY_PLUGIN");
    unsetenv("QUOVANE_FULL_COPY_PLUGIN");
    unsetenv("QUOVANE_BARE_COPY_REPORT");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host process ended with status " << status;

    std::ifstream report(reportPath);
    std::string word;
    bool walked = false, editor = false, answered = false;
    int dialogs = 0;
    std::vector<int> helpers;
    std::set<int> boxed;
    while (report >> word) {
        if (word == "failures") {
            int failed = 1;
            report >> failed;
            walked = true;
            EXPECT_EQ(0, failed) << "the walk of the bare copy failed (its messages are above)";
        } else if (word == "editor") {
            int opened = 0;
            report >> opened;
            editor = opened == 1;
        } else if (word == "answered") {
            int yes = 0;
            report >> yes;
            answered = yes == 1;
        } else if (word == "boxed") {
            int pid = 0;
            report >> pid;
            // The pids go into a set while the dialogs are counted: two dialogs from one helper
            // give one pid and a count of 2, which is what the checks below ask for.
            boxed.insert(pid);
            ++dialogs;
        } else if (word == "helper") {
            int pid = 0;
            report >> pid;
            helpers.push_back(pid);
        }
    }
    std::remove(reportPath.c_str());
    EXPECT_TRUE(walked) << "the host process wrote no report";
    EXPECT_TRUE(editor) << "the editor left open did not open";
    // One for the bare copy and one for the full one; both were left open when the host ended.
    EXPECT_EQ(2u, helpers.size()) << "the helpers of the two instances left open";
    EXPECT_EQ(1u, boxed.size()) << "the user's clicks opened no dialog in the editor left open";
    EXPECT_EQ(2, dialogs) << "a click after the editor was closed and opened again opened no dialog";
    EXPECT_TRUE(answered) << "the host's calls waited for the dialog the user opened";
    // Each helper ends once its host has: the wait is for that event (the bound
    // only keeps a helper that never ends from hanging the run).
    for (int pid : helpers) {
        const bool ended = waitForEnd(pid, 300);
        EXPECT_TRUE(ended) << "helper " << pid << " outlived its host" << (boxed.count(pid) ? ", in a modal loop" : "");
        // A helper that did not end is killed after it was reported, so it does not outlast the
        // test.
        if (!ended) kill(pid, SIGKILL);
    }
    // The dialog the user's own click opened is the only window a helper may show.
    for (const std::string& title : watch.seen()) {
        bool expected = false;
        // The brackets belong to the text searched for, so pid 12 is not found in a title that
        // names helper 123.
        for (int pid : boxed) expected = expected || title.find("(helper " + std::to_string(pid) + ")") != std::string::npos;
        if (!expected) ADD_FAILURE() << "the helper showed a window of its own: \"" << title << "\"";
    }
}

}  // namespace qvhost
