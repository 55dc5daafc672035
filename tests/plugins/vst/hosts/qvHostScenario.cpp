#include "qvHostScenario.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros that clash with its names.
#include "tests/support/qvWindowManager.h"
#include "tests/support/qvX11Host.h"

#include <X11/extensions/XTest.h>

#include <elf.h>
#include <unistd.h>

#include <algorithm>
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
    std::vector<std::string> found;
    auto refuse = [&](const char* why) {
        if (error != nullptr) *error = path + ": " + why;
        return std::vector<std::string>{};
    };
    if (error != nullptr) error->clear();
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return refuse("not readable");
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr))
        return refuse("not a 64-bit ELF object");
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    file.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!file.read(reinterpret_cast<char*>(sections.data()),
                   static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return refuse("its section table is cut short");
    for (const Elf64_Shdr& dynamic : sections) {
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[dynamic.sh_link];
        std::vector<Elf64_Dyn> entries(dynamic.sh_size / sizeof(Elf64_Dyn));
        std::vector<char> text(strings.sh_size + 1, '\0');
        file.seekg(static_cast<std::streamoff>(dynamic.sh_offset));
        file.read(reinterpret_cast<char*>(entries.data()), static_cast<std::streamsize>(entries.size() * sizeof(Elf64_Dyn)));
        file.seekg(static_cast<std::streamoff>(strings.sh_offset));
        file.read(text.data(), static_cast<std::streamsize>(strings.sh_size));
        if (!file) return refuse("its dynamic section is cut short");
        for (const Elf64_Dyn& entry : entries) {
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
            const std::string needed = text.data() + entry.d_un.d_val;
            for (const char* prefix : {"libgtk", "libgdk", "libglib", "libgobject", "libgio", "libwx_"})
                if (needed.rfind(prefix, 0) == 0) {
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

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    changed.notify_all();
    thread.join();
}

void Watchdog::step(const std::string& what)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        current = what;
        ++steps;
    }
    changed.notify_all();
}

void Watchdog::watch()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!done) {
        const unsigned long seen = steps;
        if (changed.wait_for(guard, std::chrono::seconds(boundSeconds), [&] { return done || steps != seen; }))
            continue;
        std::fprintf(stderr, "%s: no progress for %d s while %s: the host would hang here\n", host.c_str(),
                     boundSeconds, current.c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }
}

// ---------------------------------------------------------------------------
// The host callback: what a plain host answers.

namespace {

std::mutex gHostLock;
std::string gProduct = "Quovane test host";
// Asked from any thread: filled once, never written again.
const VstTimeInfo gTime = [] {
    VstTimeInfo t{};
    t.sampleRate = 44100.0;
    t.tempo = 120.0;
    t.timeSigNumerator = 4;
    t.timeSigDenominator = 4;
    t.flags = kVstTempoValid | kVstTimeSigValid;
    return t;
}();
// The last size the editor asked its window to take, taken by the next tick.
std::atomic<int> gWantedWidth{0}, gWantedHeight{0};
// Every parameter change the effect told the host of, in order.
std::vector<std::pair<int, float>> gAutomated;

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
        gWantedHeight.store(int(value));
        gWantedWidth.store(index);
        return 1;
    case audioMasterAutomate: {
        std::lock_guard<std::mutex> guard(gHostLock);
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
int countError(Display*, XErrorEvent*)
{
    ++gXErrors;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display(display), before(gXErrors), old(XSetErrorHandler(&countError)) {}
    ~ErrorTrap()
    {
        XSync(display, False);
        XSetErrorHandler(old);
    }
    bool failed()
    {
        XSync(display, False);
        return gXErrors != before;
    }

private:
    Display* display;
    int before;
    int (*old)(Display*, XErrorEvent*);
};

constexpr int kInstances = 2;
constexpr int kBlock = SineFeed::kBlock;
constexpr long kRate = SineFeed::kRate;

std::string outputFolder()
{
    const char* dir = std::getenv("QUOVANE_SCREENSHOT_DIR");
    return dir != nullptr ? dir : ".";
}

// The mapped child of the host window with the editor's size (toolkits keep tiny
// windows of their own there too); 0 while none.
unsigned long editorChildOf(Display* display, unsigned long hostWindow, int width, int height)
{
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
    return trap.failed() ? 0 : found;
}

// Drawn: the window shows more than a handful of colours (a cleared window shows one).
bool drawn(Display* display, unsigned long window)
{
    ErrorTrap trap(display);
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, window, &a) == 0 || a.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (image == nullptr || trap.failed()) {
        if (image != nullptr) XDestroyImage(image);
        return false;
    }
    std::set<unsigned long> colours;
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
    if (XFetchName(display, window, &text) != 0 && text != nullptr) name = text;
    if (text != nullptr) XFree(text);
    return name;
}

bool viewable(Display* display, unsigned long window)
{
    XWindowAttributes a{};
    ErrorTrap trap(display);
    return XGetWindowAttributes(display, window, &a) != 0 && a.map_state == IsViewable;
}

std::string capturePng(Display* display, const std::string& host, unsigned long window, const std::string& what,
                       std::vector<std::string>& problems)
{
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
    std::lock_guard<std::mutex> guard(gHostLock);
    gProduct = this->name;
    gAutomated.clear();
}

ScenarioBase::~ScenarioBase()
{
    if (display != nullptr) XCloseDisplay(display);
}

intptr_t ScenarioBase::call(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

bool ScenarioBase::startTick(bool over, bool editorOpen)
{
    if (over) return false;
    if (display == nullptr) {
        fail("no X display");
        return false;
    }
    if (effect != nullptr && hostWindow != 0 && editorOpen) call(effEditIdle);
    return true;
}

HostScenario::HostScenario(std::string name, std::string pluginPath, HostToolkit& toolkit, Watchdog& watchdog)
    : ScenarioBase(std::move(name), std::move(pluginPath), toolkit, watchdog)
{
}

HostScenario::~HostScenario()
{
    feed.stop();
    if (effect != nullptr) call(effClose);
}

void HostScenario::enter(Stage next, const std::string& what)
{
    stage = next;
    watchdog.step(what + " (instance " + std::to_string(instance + 1) + ")");
}

void HostScenario::problem(const std::string& what)
{
    // Said at once too: a watchdog that ends the process leaves no test report.
    std::fprintf(stderr, "%s: %s\n", name.c_str(), what.c_str());
    problems.push_back(what);
}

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

bool HostScenario::tick()
{
    if (!startTick(stage == Stage::Done, stage != Stage::WaitHostWindow)) return false;
    if (effect != nullptr && hostWindow != 0 && stage != Stage::WaitHostWindow) {
        const int width = gWantedWidth.exchange(0), height = gWantedHeight.exchange(0);
        if (width > 0 && height > 0) resizeEditor(width, height);
    }
    switch (stage) {
    case Stage::Load:
        watchdog.step("loading " + pluginPath);
        if (!library.load(pluginPath)) {
            fail("the plug-in does not load: " + library.error());
            break;
        }
        stage = Stage::MakeInstance;
        break;
    case Stage::MakeInstance:
        makeInstance();
        break;
    case Stage::WaitAudio:
        if (!takeAudio()) break;
        // A host carries on without the editor, with its generic controls.
        if ((effect->flags & effFlagsHasEditor) == 0) {
            problem("the effect reports no editor (effFlagsHasEditor clear) (instance " +
                    std::to_string(instance + 1) + ")");
            closeInstance();
            break;
        }
        openEditorWindow();
        break;
    case Stage::WaitHostWindow: {
        if (!viewable(display, hostWindow)) break;
        enter(Stage::WaitEditorShown, "effEditOpen");
        if (call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow))) != 1) {
            fail("effEditOpen refused the host's window (instance " + std::to_string(instance + 1) + ")");
            break;
        }
        // As hosts do: the editor may have taken another size as it opened.
        if (ERect* rect = nullptr; call(effEditGetRect, 0, 0, &rect) == 1 && rect != nullptr) {
            const int width = rect->right - rect->left, height = rect->bottom - rect->top;
            if (width != editorWidth || height != editorHeight)
                problem("the editor asked " + std::to_string(editorWidth) + "x" + std::to_string(editorHeight) +
                        " before it opened and " + std::to_string(width) + "x" + std::to_string(height) +
                        " once open (instance " + std::to_string(instance + 1) + ")");
            resizeEditor(width, height);
        }
        watchdog.step("waiting for the editor's window inside the host window (instance " +
                      std::to_string(instance + 1) + ")");
        break;
    }
    case Stage::WaitEditorShown:
        if (editorChildOf(display, hostWindow, editorWidth, editorHeight) != 0) enter(Stage::WaitEditorDrawn, "waiting for the editor to draw");
        break;
    case Stage::WaitEditorDrawn: {
        const unsigned long child = editorChildOf(display, hostWindow, editorWidth, editorHeight);
        if (child == 0 || !drawn(display, child)) break;
        // Hosts and window managers show the editor window's name: the effect's.
        char effectName[kVstMaxEffectNameLen + 1] = {};
        call(effGetEffectName, 0, 0, effectName);
        if (windowName(display, child) != effectName)
            problem("the editor's window is named \"" + windowName(display, child) + "\", the effect \"" +
                    effectName + "\" (instance " + std::to_string(instance + 1) + ")");
        pictures.push_back(capture(hostWindow, "editor" + std::to_string(instance + 1)));
        startAudio();
        enter(Stage::WaitAudioWithEditor, "waiting for a second of audio with the editor open");
        break;
    }
    case Stage::WaitAudioWithEditor:
        if (!takeAudio()) break;
        enter(Stage::WaitEditorGone, "effEditClose");
        call(effEditClose);
        watchdog.step("waiting for the editor's window to leave the host window (instance " +
                      std::to_string(instance + 1) + ")");
        break;
    case Stage::WaitEditorGone:
        if (editorChildOf(display, hostWindow, editorWidth, editorHeight) != 0) break;
        closeInstance();
        break;
    case Stage::OpenOwnWindow:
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

void HostScenario::makeInstance()
{
    const std::string which = " (instance " + std::to_string(instance + 1) + ")";
    watchdog.step("VSTPluginMain" + which);
    effect = library.entry()(&hostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic) {
        effect = nullptr;
        fail("VSTPluginMain made no effect" + which);
        return;
    }
    watchdog.step("effOpen, rate, block size and resume" + which);
    call(effOpen);
    call(effSetSampleRate, 0, 0, nullptr, float(kRate));
    call(effSetBlockSize, 0, kBlock);
    call(effMainsChanged, 0, 1);
    call(effStartProcess);
    startAudio();
    enter(Stage::WaitAudio, "waiting for the second of audio");
}

bool HostScenario::takeAudio()
{
    if (!feed.done()) return false;
    runs.push_back(feed.stop());
    return true;
}

void HostScenario::openEditorWindow()
{
    const std::string which = " (instance " + std::to_string(instance + 1) + ")";
    watchdog.step("effEditGetRect" + which);
    ERect* rect = nullptr;
    if (call(effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr || rect->right <= rect->left ||
        rect->bottom <= rect->top) {
        fail("effEditGetRect gave no rectangle" + which);
        return;
    }
    editorWidth = rect->right - rect->left;
    editorHeight = rect->bottom - rect->top;
    watchdog.step("opening the host window for the editor" + which);
    hostWindow = toolkit.openEditorWindow(name + ": editor " + std::to_string(instance + 1), editorWidth, editorHeight);
    if (hostWindow == 0) {
        fail("the toolkit gave the host window no X11 window" + which);
        return;
    }
    enter(Stage::WaitHostWindow, "waiting for the host window to be shown");
}

void HostScenario::resizeEditor(int width, int height)
{
    if (width <= 0 || height <= 0 || (width == editorWidth && height == editorHeight)) return;
    editorWidth = width;
    editorHeight = height;
    toolkit.resizeEditorWindow(width, height);
}

void HostScenario::closeInstance()
{
    const std::string which = " (instance " + std::to_string(instance + 1) + ")";
    watchdog.step("closing the host window" + which);
    toolkit.closeEditorWindow();
    hostWindow = 0;
    watchdog.step("suspend and effClose" + which);
    call(effStopProcess);
    call(effMainsChanged, 0, 0);
    call(effClose);
    effect = nullptr;
    ++instance;
    stage = instance < kInstances ? Stage::MakeInstance : Stage::OpenOwnWindow;
}

void HostScenario::startAudio() { feed.start(effect, kRate); }

std::string HostScenario::capture(unsigned long window, const std::string& what)
{
    std::vector<std::string> found;
    const std::string path = capturePng(display, name, window, what, found);
    for (const std::string& p : found) problem(p);
    return path;
}

// ---------------------------------------------------------------------------
// The sine feed.

void SineFeed::start(AEffect* effect, long frames)
{
    stop();
    quit.store(false);
    finished.store(false);
    processed.store(0);
    mark();
    result = AudioResult{};
    thread = std::thread([this, effect, frames] {
        const int ins = effect->numInputs, outs = effect->numOutputs;
        std::vector<std::vector<float>> in(size_t(std::max(ins, 1)), std::vector<float>(kBlock));
        std::vector<std::vector<float>> out(size_t(std::max(outs, 1)), std::vector<float>(kBlock));
        std::vector<float*> inputs, outputs;
        for (auto& plane : in) inputs.push_back(plane.data());
        for (auto& plane : out) outputs.push_back(plane.data());
        AudioResult r;
        const auto period = std::chrono::microseconds(1000000L * kBlock / kRate);
        auto due = std::chrono::steady_clock::now();
        for (long start = 0; (frames == 0 || start < frames) && !quit.load(); start += kBlock) {
            std::this_thread::sleep_until(due);
            due += period;
            const int count = int(frames == 0 ? kBlock : std::min<long>(kBlock, frames - start));
            for (auto& plane : in)
                for (int i = 0; i < count; ++i)
                    plane[size_t(i)] = 0.25f * float(std::sin(2.0 * M_PI * 220.0 * double(start + i) / double(kRate)));
            effect->processReplacing(effect, inputs.data(), outputs.data(), count);
            bool zeros = true;
            float blockPeak = 0.0f;
            for (int c = 0; c < outs; ++c)
                for (int i = 0; i < count; ++i) {
                    const float v = out[size_t(c)][size_t(i)];
                    zeros = zeros && v == 0.0f;
                    if (!std::isfinite(v))
                        ++r.nonFinite;
                    else
                        blockPeak = std::max(blockPeak, std::fabs(v));
                }
            r.peak = std::max(r.peak, blockPeak);
            {
                std::lock_guard<std::mutex> guard(peakLock);
                peak = std::max(peak, blockPeak);
            }
            if (zeros && r.firstSilent < 0) r.firstSilent = r.blocks;
            r.silentBlocks += zeros ? 1 : 0;
            ++r.blocks;
            r.frames += count;
            processed.fetch_add(1);
        }
        result = r;
        finished.store(true);
    });
}

AudioResult SineFeed::stop()
{
    if (!thread.joinable()) return result;
    quit.store(true);
    thread.join();
    return result;
}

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

size_t automationCount()
{
    std::lock_guard<std::mutex> guard(gHostLock);
    return gAutomated.size();
}

}  // namespace

DragScenario::DragScenario(std::string name, std::string pluginPath, HostToolkit& toolkit, Watchdog& watchdog)
    : ScenarioBase(std::move(name), std::move(pluginPath), toolkit, watchdog)
{
}

DragScenario::~DragScenario() { closeAll(); }

void DragScenario::enter(Stage next, const std::string& what)
{
    stage = next;
    watchdog.step(what);
}

void DragScenario::fail(const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
    problems.push_back(why);
    closeAll();
    stage = Stage::Done;
    toolkit.quit();
}

void DragScenario::closeAll()
{
    if (pressed) {
        XTestFakeButtonEvent(display, 1, False, CurrentTime);  // never leave the button down
        XFlush(display);
        pressed = false;
    }
    feed.stop();
    if (effect != nullptr) {
        watchdog.step("effClose");
        call(effEditClose);
        call(effStopProcess);
        call(effMainsChanged, 0, 0);
        call(effClose);
        effect = nullptr;
    }
    toolkit.closeEditorWindow();
}

bool DragScenario::tick()
{
    if (!startTick(stage == Stage::Done, stage != Stage::WaitHostWindow)) return false;
    switch (stage) {
    case Stage::Load: {
        watchdog.step("loading " + pluginPath);
        if (!library.load(pluginPath)) {
            fail("the plug-in does not load: " + library.error());
            break;
        }
        effect = library.entry()(&hostCallback);
        if (effect == nullptr || effect->magic != kEffectMagic) {
            effect = nullptr;
            fail("VSTPluginMain made no effect");
            break;
        }
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, float(kRate));
        call(effSetBlockSize, 0, kBlock);
        call(effMainsChanged, 0, 1);
        call(effStartProcess);
        // The host plays all along: the effect's writes from its editor meet running audio.
        feed.start(effect, 0);
        ERect* rect = nullptr;
        if (call(effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr || rect->right <= rect->left ||
            rect->bottom <= rect->top) {
            fail("effEditGetRect gave no rectangle");
            break;
        }
        editorWidth = rect->right - rect->left;
        editorHeight = rect->bottom - rect->top;
        hostWindow = toolkit.openEditorWindow(name + ": editor", editorWidth, editorHeight);
        if (hostWindow == 0) {
            fail("the toolkit gave the host window no X11 window");
            break;
        }
        enter(Stage::WaitHostWindow, "waiting for the host window to be shown");
        break;
    }
    case Stage::WaitHostWindow:
        if (!viewable(display, hostWindow)) break;
        if (call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow))) != 1) {
            fail("effEditOpen refused the host's window");
            break;
        }
        enter(Stage::WaitEditorDrawn, "waiting for the editor to draw");
        break;
    case Stage::WaitEditorDrawn: {
        const unsigned long child = editorChildOf(display, hostWindow, editorWidth, editorHeight);
        if (child == 0 || !drawn(display, child)) break;
        outcome.pictures.push_back(capturePng(display, name, hostWindow, "before_drag", problems));
        feed.mark();
        markedAt = feed.blocks();
        seenAutomation = automationCount();
        enter(Stage::MeasureBefore, "measuring the output before the drag");
        break;
    }
    case Stage::MeasureBefore: {
        if (feed.blocks() - markedAt < kMeasureBlocks) break;
        outcome.peakBefore = feed.peakSinceMark();
        const unsigned long child = editorChildOf(display, hostWindow, editorWidth, editorHeight);
        int x = 0, y = 0;
        Window unused = 0;
        if (child == 0 || XTranslateCoordinates(display, child, DefaultRootWindow(display), kKnobX, kKnobY, &x, &y,
                                                &unused) == 0) {
            fail("the editor's window went away before the drag");
            break;
        }
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XFlush(display);
        pressed = true;
        step = 0;
        enter(Stage::Dragging, "dragging the knob");
        break;
    }
    case Stage::Dragging:
        if (step == kSteps) {
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
            pressed = false;
            quietTicks = 0;
            enter(Stage::Settling, "waiting for the knob to rest");
            break;
        }
        XTestFakeRelativeMotionEvent(display, 0, -kStepPx, CurrentTime);
        XFlush(display);
        ++step;
        break;
    case Stage::Settling: {
        const size_t count = automationCount();
        quietTicks = count == seenAutomation ? quietTicks + 1 : 0;
        seenAutomation = count;
        if (quietTicks < kQuietTicks) break;
        {
            std::lock_guard<std::mutex> guard(gHostLock);
            for (const auto& [index, value] : gAutomated) {
                if (outcome.index < 0) outcome.index = index;
                if (index == outcome.index) outcome.automated.push_back(value);
            }
        }
        if (outcome.index >= 0) outcome.hostValue = effect->getParameter(effect, outcome.index);
        feed.mark();
        markedAt = feed.blocks();
        enter(Stage::MeasureAfter, "measuring the output after the drag");
        break;
    }
    case Stage::MeasureAfter: {
        if (feed.blocks() - markedAt < kMeasureBlocks) break;
        outcome.peakAfter = feed.peakSinceMark();
        outcome.pictures.push_back(capturePng(display, name, hostWindow, "after_drag", problems));
        call(effEditClose);
        enter(Stage::WaitEditorGone, "waiting for the editor's window to leave the host window");
        break;
    }
    case Stage::WaitEditorGone:
        if (editorChildOf(display, hostWindow, editorWidth, editorHeight) != 0) break;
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
// The test around it.

FreshSharedFolder::FreshSharedFolder()
{
    char pattern[] = "/tmp/quovane-host-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder = pattern;
    setenv("QUOVANE_SHARED_DIR", folder.c_str(), 1);
}

FreshSharedFolder::~FreshSharedFolder()
{
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
}

std::string toolkitProblem(const std::string& pluginPath)
{
    std::string error;
    const std::vector<std::string> linked = toolkitLibraries(pluginPath, &error);
    if (!error.empty()) return error;
    if (linked.empty()) return "";
    std::string list;
    for (const std::string& library : linked) list += (list.empty() ? "" : ", ") + library;
    const std::string problem = "the plug-in links a toolkit into the host (" + list + ")";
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
    qvtest::WindowManager manager;
    FreshSharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    Watchdog watchdog(name, 120);
    Scenario scenario(name, pluginPath, toolkit, watchdog);
    toolkit.runLoop(scenario);
    watchdog.step("leaving the main loop");
    for (const std::string& problem : scenario.failures()) ADD_FAILURE() << problem;
    check(scenario);
}

// What each run did, checked.
void checkHostRun(const HostScenario& scenario)
{
    EXPECT_TRUE(scenario.finished());
    ASSERT_EQ(size_t(2 * kInstances), scenario.audio().size())
        << "a second of audio per instance before its editor opens and one with it open";
    for (size_t i = 0; i < scenario.audio().size(); ++i) {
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
    ASSERT_GE(r.index, 0) << "the drag told the host of no parameter";
    ASSERT_FALSE(r.automated.empty());
    const float first = r.automated.front(), last = r.automated.back();
    const float highest = *std::max_element(r.automated.begin(), r.automated.end());
    std::printf("parameter %d told to the host %zu times: from %.3f to %.3f (highest %.3f); getParameter %.3f\n",
                r.index, r.automated.size(), double(first), double(last), double(highest), double(r.hostValue));
    EXPECT_GT(last, first + 0.2f) << "a 100 px drag up turns the knob up and leaves it there";
    EXPECT_NEAR(last, r.hostValue, 1e-3f) << "the host reads the value it was told last";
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

}  // namespace qvhost
