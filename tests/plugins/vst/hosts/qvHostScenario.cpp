#include "qvHostScenario.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros that clash with its names.
#include "tests/support/qvWindowManager.h"
#include "tests/support/qvX11Host.h"

#include <elf.h>
#include <unistd.h>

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

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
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
constexpr int kBlock = 512;
constexpr long kRate = 44100;

std::string outputFolder()
{
    const char* dir = std::getenv("QUOVANE_SCREENSHOT_DIR");
    return dir != nullptr ? dir : ".";
}

}  // namespace

// ---------------------------------------------------------------------------
// The scenario.

HostScenario::HostScenario(std::string name, std::string pluginPath, HostToolkit& toolkit, Watchdog& watchdog)
    : name(std::move(name)), pluginPath(std::move(pluginPath)), toolkit(toolkit), watchdog(watchdog),
      display(XOpenDisplay(nullptr))
{
    std::lock_guard<std::mutex> guard(gHostLock);
    gProduct = this->name;
}

HostScenario::~HostScenario()
{
    if (audioThread.joinable()) audioThread.join();
    if (effect != nullptr) call(effClose);
    if (display != nullptr) XCloseDisplay(display);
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
    if (audioThread.joinable()) audioThread.join();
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

intptr_t HostScenario::call(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

bool HostScenario::tick()
{
    if (stage == Stage::Done) return false;
    if (display == nullptr) {
        fail("no X display");
        return false;
    }
    if (effect != nullptr && hostWindow != 0 && stage != Stage::WaitHostWindow) {
        call(effEditIdle);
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
        XWindowAttributes a{};
        ErrorTrap trap(display);
        if (XGetWindowAttributes(display, hostWindow, &a) == 0 || a.map_state != IsViewable) break;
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
        if (editorChild() != 0) enter(Stage::WaitEditorDrawn, "waiting for the editor to draw");
        break;
    case Stage::WaitEditorDrawn: {
        const unsigned long child = editorChild();
        if (child == 0 || !drawn(child)) break;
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
        if (editorChild() != 0) break;
        closeInstance();
        break;
    case Stage::OpenOwnWindow:
        watchdog.step("opening the host's own window");
        ownWindow = toolkit.openOwnWindow(name + ": its own window", "The host's own window, after the plug-in");
        stage = Stage::WaitOwnWindow;
        break;
    case Stage::WaitOwnWindow: {
        XWindowAttributes a{};
        ErrorTrap trap(display);
        if (XGetWindowAttributes(display, ownWindow, &a) == 0 || a.map_state != IsViewable || !drawn(ownWindow))
            break;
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
    if (!audioDone.load()) return false;
    audioThread.join();
    runs.push_back(audioRun);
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

// A second of a 220 Hz sine at -12 dBFS into every input, in host-sized blocks on
// a thread of its own paced as a sound card paces it, as a host's audio thread
// runs beside its GUI.
void HostScenario::startAudio()
{
    audioDone.store(false);
    audioRun = AudioResult{};
    AEffect* e = effect;
    audioThread = std::thread([this, e] {
        const int ins = e->numInputs, outs = e->numOutputs;
        std::vector<std::vector<float>> in(size_t(std::max(ins, 1)), std::vector<float>(kBlock));
        std::vector<std::vector<float>> out(size_t(std::max(outs, 1)), std::vector<float>(kBlock));
        std::vector<float*> inputs, outputs;
        for (auto& plane : in) inputs.push_back(plane.data());
        for (auto& plane : out) outputs.push_back(plane.data());
        AudioResult result;
        const auto period = std::chrono::microseconds(1000000L * kBlock / kRate);
        auto due = std::chrono::steady_clock::now();
        for (long start = 0; start < kRate; start += kBlock) {
            std::this_thread::sleep_until(due);
            due += period;
            const int frames = int(std::min<long>(kBlock, kRate - start));
            for (auto& plane : in)
                for (int i = 0; i < frames; ++i)
                    plane[size_t(i)] = 0.25f * float(std::sin(2.0 * M_PI * 220.0 * double(start + i) / double(kRate)));
            e->processReplacing(e, inputs.data(), outputs.data(), frames);
            bool zeros = true;
            for (int c = 0; c < outs; ++c)
                for (int i = 0; i < frames; ++i) {
                    const float v = out[size_t(c)][size_t(i)];
                    zeros = zeros && v == 0.0f;
                    if (!std::isfinite(v))
                        ++result.nonFinite;
                    else
                        result.peak = std::max(result.peak, std::fabs(v));
                }
            if (zeros && result.firstSilent < 0) result.firstSilent = result.blocks;
            result.silentBlocks += zeros ? 1 : 0;
            ++result.blocks;
            result.frames += frames;
        }
        audioRun = result;
        audioDone.store(true);
    });
}

unsigned long HostScenario::editorChild()
{
    ErrorTrap trap(display);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (XQueryTree(display, hostWindow, &root, &parent, &list, &count) != 0)
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, list[i], &a) != 0 && a.map_state == IsViewable &&
                a.width == editorWidth && a.height == editorHeight)
                found = list[i];
        }
    if (list != nullptr) XFree(list);
    return trap.failed() ? 0 : found;
}

// Drawn: the window shows more than a handful of colours (a cleared window shows one).
bool HostScenario::drawn(unsigned long window)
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

std::string HostScenario::capture(unsigned long window, const std::string& what)
{
    std::string stem = name;
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::string path = outputFolder() + "/" + stem + "_" + what + ".png";
    ErrorTrap trap(display);
    if (!qvtest::saveWindowPng(display, window, path) || trap.failed()) {
        problem("no capture written to " + path);
        return "";
    }
    return path;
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

void runHostTest(const std::string& name, HostToolkit& toolkit, const std::string& pluginPath)
{
    ASSERT_EQ("", toolkitProblem(pluginPath));
    qvtest::WindowManager manager;
    FreshSharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    Watchdog watchdog(name, 120);
    HostScenario scenario(name, pluginPath, toolkit, watchdog);
    toolkit.runLoop(scenario);
    watchdog.step("leaving the main loop");

    for (const std::string& problem : scenario.failures()) ADD_FAILURE() << problem;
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

}  // namespace qvhost
