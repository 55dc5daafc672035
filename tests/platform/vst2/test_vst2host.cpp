// A VST 2 test host built on our loader and our interface header only: it loads
// Debian's plug-ins of three makers and QuovaneVST.so, and drives each through its
// AEffect record as a Linux host does.
#include "platform/loader/qelPluginLoader.h"
#include "tests/support/qvSharedFolder.h"
#include "platform/vst2/qelVst2.h"
#include "platform/bridge/qelBridgeFutex.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"
#include "tests/support/qvAllocationCounter.h"
#include <gtest/gtest.h>
#include "tests/support/qvFlippedStates.h"
#include "tests/support/qvHostParameters.h"
#include "tests/support/qvThreadPriority.h"

// After GoogleTest: Xlib defines macros that clash with its names.
#include "tests/support/qvX11Host.h"
#include <X11/extensions/XTest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string gShared;

// ---------------------------------------------------------------------------
// The host side: one callback, what it answers and what it was asked.

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    AEffect* effect;  // the record the call came with
};

struct HostState {
    intptr_t version = 2400;
    std::string product = "Quovane test host";
    std::string vendor = "Quovane tests";
    intptr_t vendorVersion = 1;
    std::mutex lock;
    std::vector<HostCall> calls;
    VstTimeInfo time{};

    void reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        version = 2400;
        product = "Quovane test host";
        vendor = "Quovane tests";
        calls.clear();
    }
    std::vector<HostCall> taken()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    // Those that came with one effect's record.
    std::vector<HostCall> takenBy(const AEffect* effect)
    {
        std::vector<HostCall> mine;
        for (const HostCall& c : taken())
            if (c.effect == effect) mine.push_back(c);
        return mine;
    }
    int count(int32_t opcode)
    {
        int n = 0;
        for (const HostCall& c : taken()) n += c.opcode == opcode ? 1 : 0;
        return n;
    }
} gHost;

intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Asked on the audio path by some plug-ins: answered without recording.
    if (opcode == audioMasterGetTime) {
        gHost.time.sampleRate = 44100.0;
        gHost.time.tempo = 120.0;
        gHost.time.timeSigNumerator = 4;
        gHost.time.timeSigDenominator = 4;
        gHost.time.flags = kVstTempoValid | kVstTimeSigValid;
        return reinterpret_cast<intptr_t>(&gHost.time);
    }
    std::lock_guard<std::mutex> guard(gHost.lock);
    gHost.calls.push_back(HostCall{opcode, index, value, opt, effect});
    switch (opcode) {
    case audioMasterVersion:
        return gHost.version;
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 512;
    case audioMasterGetVendorString:
        std::snprintf(static_cast<char*>(ptr), 65, "%s", gHost.vendor.c_str());
        return 1;
    case audioMasterGetProductString:
        std::snprintf(static_cast<char*>(ptr), 65, "%s", gHost.product.c_str());
        return 1;
    case audioMasterGetVendorVersion:
        return gHost.vendorVersion;
    case audioMasterCanDo:
        return 0;
    case audioMasterSizeWindow:
        return 1;
    default:
        return 0;
    }
}

intptr_t refusingHost(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (opcode == audioMasterVersion) {
        std::lock_guard<std::mutex> guard(gHost.lock);
        gHost.calls.push_back(HostCall{opcode, index, value, opt, effect});
        return 0;
    }
    return hostCallback(effect, opcode, index, value, ptr, opt);
}

bool underCi() { return std::getenv("CI") != nullptr; }

// One effect instance out of a loaded file.
class Instance {
public:
    Instance(VstPluginEntry entry, audioMasterCallback host = &hostCallback) : effect(entry(host)) {}
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void start(float rate = 44100.0f, int block = 256)
    {
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, rate);
        call(effSetBlockSize, 0, block);
        call(effMainsChanged, 0, 1);
        call(effStartProcess);
    }
    std::string text(int32_t opcode, int32_t index = 0)
    {
        char buffer[256];
        std::memset(buffer, 0, sizeof buffer);
        call(opcode, index, 0, buffer);
        return buffer;
    }
    std::vector<uint8_t> chunk()
    {
        void* data = nullptr;
        const intptr_t size = call(effGetChunk, 0, 0, &data);
        if (size <= 0 || data == nullptr) return {};
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    intptr_t setChunk(std::vector<uint8_t> bytes)
    {
        return call(effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
    }
    void close()
    {
        if (effect == nullptr) return;
        call(effMainsChanged, 0, 0);
        call(effClose);
        effect = nullptr;
    }

    AEffect* effect;
};

// Deterministic input: a decaying 110 Hz tone per channel with a little noise.
std::vector<std::vector<float>> makeInput(int channels, int frames, long start)
{
    std::vector<std::vector<float>> planes(static_cast<size_t>(channels), std::vector<float>(size_t(frames)));
    uint32_t seed = 1 + static_cast<uint32_t>(start);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(start + i) / 44100.0;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = (static_cast<float>(seed >> 9) / 8388608.0f - 0.5f) * 0.01f;
            planes[size_t(c)][size_t(i)] =
                static_cast<float>(0.4 * std::sin(2.0 * M_PI * 110.0 * t + c) * std::exp(-t)) + noise;
        }
    }
    return planes;
}

// Runs blocks through two instances, one with separate buffers and one in place;
// answers the largest difference and the output energy.
void compareInPlace(Instance& separate, Instance& inPlace, int blocks, int frames, float& maxDiff, double& energy,
                    double* inPlaceEnergy = nullptr)
{
    const int ins = separate.effect->numInputs;
    const int outs = separate.effect->numOutputs;
    const int planes = std::max(ins, outs);
    maxDiff = 0.0f;
    energy = 0.0;
    if (inPlaceEnergy != nullptr) *inPlaceEnergy = 0.0;
    for (int b = 0; b < blocks; ++b) {
        auto input = makeInput(planes, frames, long(b) * frames);
        std::vector<std::vector<float>> out(size_t(outs), std::vector<float>(size_t(frames), 0.0f));
        std::vector<float*> inPtr, outPtr;
        for (int c = 0; c < ins; ++c) inPtr.push_back(input[size_t(c)].data());
        for (int c = 0; c < outs; ++c) outPtr.push_back(out[size_t(c)].data());
        separate.effect->processReplacing(separate.effect, inPtr.data(), outPtr.data(), frames);

        auto shared = input;
        std::vector<float*> sharedPtr;
        for (int c = 0; c < planes; ++c) sharedPtr.push_back(shared[size_t(c)].data());
        inPlace.effect->processReplacing(inPlace.effect, sharedPtr.data(), sharedPtr.data(), frames);
        for (int c = 0; c < outs; ++c)
            for (int i = 0; i < frames; ++i) {
                const float a = out[size_t(c)][size_t(i)];
                const float d = std::fabs(a - shared[size_t(c)][size_t(i)]);
                maxDiff = std::isfinite(d) ? std::max(maxDiff, d) : 1e30f;
                energy += double(a) * a;
                const double p = shared[size_t(c)][size_t(i)];
                if (inPlaceEnergy != nullptr) *inPlaceEnergy += p * p;
            }
    }
}

void writeOptions(const std::string& text) { std::ofstream(gShared + "/options.ini", std::ios::trunc) << text; }

// ---------------------------------------------------------------------------
// Other makers' plug-ins from Debian.

struct Peer {
    const char* name;
    const char* path;
    const char* entry;
    // Instances of some plug-ins differ from each other (random modulation per
    // instance): their in-place output is held to the same level instead.
    bool sameInstances;
};

class Peers : public ::testing::TestWithParam<Peer> {};

TEST_P(Peers, LoadNameProcessInPlaceAndReload)
{
    const Peer& peer = GetParam();
    if (access(peer.path, R_OK) != 0) {
        if (underCi()) FAIL() << peer.path << " is missing: scripts/install-deps.sh installs it";
        GTEST_SKIP() << peer.path << " is not installed";
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        qelPluginLoader library;
        ASSERT_TRUE(library.load(peer.path)) << library.error();
        EXPECT_EQ(peer.entry, library.entryName());
        gHost.reset();
        Instance a(library.entry()), b(library.entry());
        ASSERT_NE(nullptr, a.effect);
        ASSERT_NE(nullptr, b.effect);
        EXPECT_EQ(kEffectMagic, a.effect->magic);
        EXPECT_GT(gHost.count(audioMasterVersion), 0) << "the entry asks the host's version";
        EXPECT_EQ(a.effect->uniqueID, b.effect->uniqueID);
        ASSERT_GE(a.effect->numOutputs, 1);
        EXPECT_NE(0, a.effect->flags & effFlagsCanReplacing);
        a.start();
        b.start();
        const std::string name = a.text(effGetEffectName);
        EXPECT_FALSE(name.empty());
        EXPECT_LE(name.size(), size_t(kVstMaxEffectNameLen));
        if (round == 0) std::printf("%s: \"%s\" by \"%s\"\n", peer.name, name.c_str(), a.text(effGetVendorString).c_str());
        float maxDiff = 0.0f;
        double energy = 0.0, inPlaceEnergy = 0.0;
        compareInPlace(a, b, 16, 256, maxDiff, energy, &inPlaceEnergy);
        EXPECT_GT(energy, 0.0) << "a block came out";
        if (peer.sameInstances) {
            EXPECT_EQ(0.0f, maxDiff) << "in place differs from separate buffers";
        } else {
            EXPECT_LT(maxDiff, 1e30f) << "in place output is finite";
            EXPECT_NEAR(1.0, inPlaceEnergy / energy, 0.05) << "in place output has the level of separate buffers";
        }
        a.close();
        b.close();
        library.unload();
        EXPECT_FALSE(library.isLoaded());
    }
}

INSTANTIATE_TEST_SUITE_P(Debian, Peers,
                         ::testing::Values(Peer{"zam", "/usr/lib/vst/ZamCompX2-vst.so", "main", true},
                                           Peer{"lsp", "/usr/lib/vst/lsp-plugins/compressor-stereo.so",
                                                "VSTPluginMain", true},
                                           Peer{"dragonfly", "/usr/lib/lxvst/DragonflyRoomReverb-vst.so", "main",
                                                false}),
                         [](const ::testing::TestParamInfo<Peer>& info) { return std::string(info.param.name); });

TEST(Loader, FilesWithoutAnEntryOrMissingAreRefused)
{
    qelPluginLoader library;
    EXPECT_FALSE(library.load(gShared + "/no-such-plugin.so"));
    EXPECT_FALSE(library.error().empty());
    EXPECT_FALSE(library.isLoaded());
    // A real shared object without a VST 2 entry.
    EXPECT_FALSE(library.load("libz.so.1"));
    EXPECT_NE(std::string::npos, library.error().find("no VST 2 entry")) << library.error();
    EXPECT_EQ(nullptr, library.entry());
    // Not a shared object at all.
    const std::string text = gShared + "/text.so";
    std::ofstream(text) << "not an ELF file";
    EXPECT_FALSE(library.load(text));
    EXPECT_FALSE(library.isLoaded());
}

// ---------------------------------------------------------------------------
// Our own plug-in, through dlopen and its AEffect only.

class Quovane : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeOptions("unit_height=4\n");
        ASSERT_TRUE(library.load(QUOVANE_VST_SO)) << library.error();
        gHost.reset();
    }
    qelPluginLoader library;
};

TEST_F(Quovane, ExportsOnlyItsTwoEntries)
{
    FILE* pipe = popen("nm -D --defined-only '" QUOVANE_VST_SO "'", "r");
    ASSERT_NE(nullptr, pipe);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
    }
    ASSERT_EQ(0, pclose(pipe));
    EXPECT_EQ((std::set<std::string>{"VSTPluginMain", "main"}), names);
    EXPECT_NE(nullptr, library.symbol("main"));
    EXPECT_EQ(library.symbol("main") != nullptr, true);
}

TEST_F(Quovane, IdentityThroughTheEffectRecord)
{
    Instance effect(library.entry());
    ASSERT_NE(nullptr, effect.effect);
    const AEffect& e = *effect.effect;
    EXPECT_EQ(0x56737450, e.magic);
    EXPECT_EQ(0x34313968, e.uniqueID);
    EXPECT_EQ(0x31, e.flags);
    EXPECT_EQ(2, e.numInputs);
    EXPECT_EQ(2, e.numOutputs);
    EXPECT_EQ(128, e.numPrograms);
    EXPECT_EQ(qvtest::documentedHostParameterCount(QUOVANE_PARAMETER_DOC), e.numParams) << qvtest::hostParameterAdvice();
    EXPECT_EQ(1, gHost.count(audioMasterWantMidi)) << "MIDI is asked for once";
    effect.start();
    EXPECT_EQ("Quovane LUX", effect.text(effGetEffectName));
    EXPECT_EQ("Harlund Electronics", effect.text(effGetVendorString));
    EXPECT_EQ("Harlund Electronics Quovane LUX", effect.text(effGetProductString));
    EXPECT_EQ(2400, effect.call(effGetVstVersion));
    char midi[] = "receiveVstMidiEvent", events[] = "receiveVstEvents", other[] = "sendVstMidiEvent";
    EXPECT_EQ(1, effect.call(effCanDo, 0, 0, midi));
    EXPECT_EQ(1, effect.call(effCanDo, 0, 0, events));
    EXPECT_EQ(0, effect.call(effCanDo, 0, 0, other));
}

TEST_F(Quovane, AHostAnsweringNoVersionGetsNothing)
{
    AEffect* effect = library.entry()(&refusingHost);
    EXPECT_EQ(nullptr, effect);
    const auto calls = gHost.taken();
    ASSERT_EQ(1u, calls.size()) << "nothing but the version query: no engine was made";
    EXPECT_EQ(audioMasterVersion, calls[0].opcode);
}

TEST_F(Quovane, UnloadAndLoadAgain)
{
    for (int round = 0; round < 3; ++round) {
        Instance effect(library.entry());
        ASSERT_NE(nullptr, effect.effect);
        effect.start();
        EXPECT_EQ("Quovane LUX", effect.text(effGetEffectName));
        effect.close();
        library.unload();
        ASSERT_TRUE(library.load(QUOVANE_VST_SO)) << library.error();
    }
}

TEST_F(Quovane, InPlaceEqualsSeparateBuffersWithoutAllocating)
{
    Instance a(library.entry()), b(library.entry());
    for (Instance* i : {&a, &b}) i->start(44100.0f, 256);
    float maxDiff = 1.0f;
    double energy = 0.0;
    compareInPlace(a, b, 8, 256, maxDiff, energy);  // warm-up: the first blocks log their size
    const auto counted = qvtest::countAllocations([&] { compareInPlace(a, b, 1, 256, maxDiff, energy); });
    EXPECT_EQ(0, maxDiff);
    EXPECT_GT(energy, 0.0);
    QV_NEEDS_ALLOCATION_COUNTER();
    // The counter saw both instances and the host's vectors; count the plug-in alone.
    auto input = makeInput(2, 256, 0);
    float* in[2] = {input[0].data(), input[1].data()};
    std::vector<float> o0(256), o1(256);
    float* out[2] = {o0.data(), o1.data()};
    VstMidiEvent note{kVstMidiType, kVstMidiEventByteSize, 0, 1, 0, 0, {char(0x90), 0x3C, 0x64, 0}, 0, 0, 0, 0};
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&note);
    const auto processing = qvtest::countAllocations([&] {
        for (int i = 0; i < 4; ++i) {
            a.call(effProcessEvents, 0, 0, &list);
            a.effect->processReplacing(a.effect, in, out, 256);
        }
    });
    EXPECT_EQ(0, processing.allocations);
    (void)counted;
}

TEST_F(Quovane, ParameterNamesFitAndOutOfRangeLeavesThemEmpty)
{
    Instance effect(library.entry());
    const int32_t documented = qvtest::documentedHostParameterCount(QUOVANE_PARAMETER_DOC);
    ASSERT_GT(documented, 0) << QUOVANE_PARAMETER_DOC;
    ASSERT_EQ(documented, effect.effect->numParams) << qvtest::hostParameterAdvice();
    for (int32_t index : {-1, documented, 1000}) {
        char text[64];
        std::memset(text, 'x', sizeof text);
        effect.call(effGetParamName, index, 0, text);
        EXPECT_EQ(0, text[0]) << index;
    }
    for (int32_t index = 0; index < documented; ++index) {
        const std::string name = effect.text(effGetParamName, index);
        EXPECT_FALSE(name.empty()) << index;
        EXPECT_LE(name.size(), size_t(kVstMaxParamStrLen)) << index;
    }
    for (int32_t index = 0; index < 4; ++index)
        EXPECT_LE(effect.text(effGetProgramNameIndexed, index).size(), size_t(kVstMaxProgNameLen));
}

TEST_F(Quovane, ChunkRoundTripAndAGarbageChunk)
{
    Instance source(library.entry()), target(library.entry());
    source.start();
    target.start();
    const std::vector<uint8_t> blob = source.chunk();
    ASSERT_GT(blob.size(), 76u);
    EXPECT_EQ(blob, source.chunk()) << "a second getChunk gives the same blob";
    EXPECT_EQ(0, target.setChunk(blob)) << "setChunk answers 0 even when it loads";
    EXPECT_EQ(blob, target.chunk());

    std::vector<uint8_t> garbage(blob.size());
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(0, target.setChunk(garbage));
    EXPECT_EQ(blob, target.chunk()) << "the chain is untouched";
    std::vector<uint8_t> cut(blob.begin(), blob.begin() + long(blob.size() / 2));
    EXPECT_EQ(0, target.setChunk(cut));
    EXPECT_EQ(blob, target.chunk());
}

// The helper processes a process (this one unless named) started.
std::set<pid_t> helperProcesses(pid_t parentProcess = getpid())
{
    std::set<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const size_t close = line.rfind(')');
        const size_t open = line.find('(');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        if (parent == parentProcess && comm.rfind("quovane-vsth", 0) == 0 && state != 'Z') found.insert(pid);
    }
    closedir(proc);
    return found;
}

// A host's audio thread (real-time where asked and the system permits): a
// block of a tone every millisecond, counting the blocks that sound, the quiet
// ones and the exact silences.
class AudioThread {
public:
    explicit AudioThread(Instance& i, bool realtimeWanted = true)
        : effect(i), wantsRealtime(realtimeWanted), worker([this] { run(); })
    {
    }
    ~AudioThread() { stop(); }
    void stop()
    {
        running.store(false);
        if (worker.joinable()) worker.join();
    }
    // Waits (bounded) until `count` more blocks met the condition after now.
    bool waitFor(bool sounding, long count)
    {
        std::atomic<long>& counter = sounding ? sounded : silent;
        const long target = counter.load() + count;
        for (int i = 0; i < 6000 && counter.load() < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return counter.load() >= target;
    }
    long blocks() const { return done.load(); }
    long quietBlocks() const { return quiet.load(); }
    std::atomic<bool> realtime{false};
    std::atomic<long> nonFinite{0};  // samples
    std::atomic<float> loudest{0.0f};

private:
    void run()
    {
        sched_param param{};
        param.sched_priority = std::min(50, sched_get_priority_max(SCHED_FIFO));
        // Refused: an ordinary thread.
        if (wantsRealtime) realtime.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
        std::vector<float> in(256), o0(256), o1(256);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {o0.data(), o1.data()};
        for (long n = 0; running.load(); n += 256) {
            for (int i = 0; i < 256; ++i) in[size_t(i)] = 0.2f * static_cast<float>(std::sin(0.05 * double(n + i)));
            effect.effect->processReplacing(effect.effect, inputs, outputs, 256);
            float peak = 0.0f;
            for (int i = 0; i < 256; ++i) {
                if (!std::isfinite(o0[size_t(i)]) || !std::isfinite(o1[size_t(i)])) nonFinite.fetch_add(1);
                peak = std::max({peak, std::fabs(o0[size_t(i)]), std::fabs(o1[size_t(i)])});
            }
            if (peak > loudest.load()) loudest.store(peak);
            if (peak == 0.0f) silent.fetch_add(1);
            if (peak < 1e-5f)
                quiet.fetch_add(1);
            else
                sounded.fetch_add(1);
            done.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Instance& effect;
    const bool wantsRealtime;
    std::atomic<bool> running{true};
    std::atomic<long> sounded{0}, quiet{0}, silent{0}, done{0};
    std::thread worker;
};

// ---------------------------------------------------------------------------
// The editor in the host's X11 window.

using qvtest::X11Host;

class QuovaneEditor : public Quovane {
protected:
    void SetUp() override
    {
        if (host.display == nullptr) GTEST_SKIP() << "no X display";
        Quovane::SetUp();
    }
    void* hostWindow() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(host.window)); }
    Window floatingFrame()
    {
        for (Window w : host.rootChildren())
            if (host.transientFor(w) == host.window) return w;
        return 0;
    }
    // The server drops a closed client's windows once it sees the connection end
    // (an earlier test's may go meanwhile): true when none but those of before remain.
    bool onlyRootChildrenOf(const std::vector<Window>& before)
    {
        for (int i = 0; i < 2000; ++i) {
            const auto now = host.rootChildren();
            if (std::all_of(now.begin(), now.end(),
                            [&](Window w) { return std::find(before.begin(), before.end(), w) != before.end(); }))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void idle(Instance& effect, int times)
    {
        for (int i = 0; i < times; ++i) effect.call(effEditIdle);
        // An idle call waits a few ms at most for the helper; the next other call
        // waits for its answer, and so for what the editor did in it.
        effect.call(effGetVstVersion);
    }
    X11Host host;
};

TEST_F(QuovaneEditor, RectBeforeOpenThenEmbeddedChildOfThatSize)
{
    Instance effect(library.entry());
    effect.start();
    ERect* rect = nullptr;
    ASSERT_EQ(1, effect.call(effEditGetRect, 0, 0, &rect));
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(0, rect->top);
    EXPECT_EQ(0, rect->left);
    EXPECT_EQ(766, rect->right);
    EXPECT_EQ(4 * 64, rect->bottom);

    EXPECT_EQ(0, effect.call(effEditOpen, 0, 0, nullptr)) << "no host window";
    ASSERT_EQ(1, effect.call(effEditOpen, 0, 0, hostWindow()));
    idle(effect, 5);
    const auto kids = host.children(host.window);
    ASSERT_EQ(1u, kids.size());
    int x = -1, y = -1;
    unsigned width = 0, height = 0;
    host.geometry(kids[0], x, y, width, height);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    EXPECT_EQ(766u, width);
    EXPECT_EQ(256u, height);
    EXPECT_TRUE(host.mapped(kids[0]));

    for (int i = 0; i < 20; ++i) {
        idle(effect, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const char* dir = std::getenv("QUOVANE_SCREENSHOT_DIR");
    EXPECT_TRUE(host.savePng(host.window, std::string(dir != nullptr ? dir : ".") + "/vst_embedded_editor.png"));
    // A wrapper of ours asks for part of the editor to be redrawn.
    ERect area{10, 20, 60, 300};
    EXPECT_EQ(0, effect.call(effVendorSpecific, 0x516C7378, 2, &area));
    idle(effect, 2);

    effect.call(effEditClose);
    EXPECT_TRUE(host.children(host.window).empty());
    effect.call(effEditClose);
    EXPECT_TRUE(host.children(host.window).empty());
    // And again: each opening makes a new editor.
    ASSERT_EQ(1, effect.call(effEditOpen, 0, 0, hostWindow()));
    EXPECT_EQ(1u, host.children(host.window).size());
    effect.call(effEditClose);
}

struct StyleCase {
    const char* name;
    const char* product;
    intptr_t version;
    bool floating;
    bool follows;  // movement emulation
    int yOffset;
};

class QuovaneEditorStyle : public QuovaneEditor, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(QuovaneEditorStyle, HostIdentityChoosesTheWindow)
{
    const StyleCase& c = GetParam();
    Instance effect(library.entry());
    effect.start();
    gHost.product = c.product;
    gHost.version = c.version;
    const auto before = host.rootChildren();
    ASSERT_EQ(1, effect.call(effEditOpen, 0, 0, hostWindow()));
    idle(effect, 3);
    if (!c.floating) {
        EXPECT_EQ(1u, host.children(host.window).size()) << "the hooked window";
        effect.call(effEditClose);
        return;
    }
    EXPECT_TRUE(host.children(host.window).empty()) << "nothing inside the host window";
    const Window frame = floatingFrame();
    ASSERT_NE(0u, frame);
    EXPECT_TRUE(host.hasState(frame, "_NET_WM_STATE_ABOVE"));
    int hx = 0, hy = 0, fx = 0, fy = 0;
    host.rootPosition(host.window, hx, hy);
    host.rootPosition(frame, fx, fy);
    EXPECT_EQ(hx, fx);
    EXPECT_EQ(hy + c.yOffset, fy);

    XMoveWindow(host.display, host.window, 240, 170);
    XSync(host.display, False);
    idle(effect, 2);
    host.rootPosition(host.window, hx, hy);
    host.rootPosition(frame, fx, fy);
    if (c.follows) {
        EXPECT_EQ(hx, fx);
        EXPECT_EQ(hy, fy);
    } else {
        EXPECT_NE(hx, fx) << "no movement emulation";
    }
    effect.call(effEditClose);
    EXPECT_EQ(0u, floatingFrame()) << "the floating window is gone";
    // The effect's process keeps its toolkit's unmapped leader window while it
    // runs; everything of it goes with the effect.
    effect.close();
    EXPECT_TRUE(onlyRootChildrenOf(before));
}

INSTANTIATE_TEST_SUITE_P(Hosts, QuovaneEditorStyle,
                         ::testing::Values(StyleCase{"Cubase2300", "Cubase SX", 2300, true, true, 0},
                                           StyleCase{"Cubase2400", "Cubase 4", 2400, true, false, 9},
                                           StyleCase{"Tracktion", "Tracktion 3", 2400, true, true, 0},
                                           StyleCase{"Other", "Some Host", 2400, false, false, 0}),
                         [](const ::testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

TEST_F(QuovaneEditor, ClosingTheEffectWithItsEditorOpenClosesTheEditorFirst)
{
    auto effect = std::make_unique<Instance>(library.entry());
    effect->start();
    ASSERT_EQ(1, effect->call(effEditOpen, 0, 0, hostWindow()));
    idle(*effect, 2);
    ASSERT_EQ(1u, host.children(host.window).size());
    effect.reset();  // effClose without effEditClose
    EXPECT_TRUE(host.children(host.window).empty());
}

// The editor of a helper that died goes with its process; the host's next idle
// call starts a fresh helper, which opens the editor in the same host window.
TEST_F(QuovaneEditor, AFreshHelperReopensTheEditorThatWasOpen)
{
    const std::set<pid_t> before = helperProcesses();
    Instance effect(library.entry());
    std::set<pid_t> mine = helperProcesses();
    for (pid_t p : before) mine.erase(p);
    ASSERT_EQ(1u, mine.size());
    effect.start();
    ASSERT_EQ(1, effect.call(effEditOpen, 0, 0, hostWindow()));
    idle(effect, 2);
    ASSERT_EQ(1u, host.children(host.window).size());
    ASSERT_EQ(0, kill(*mine.begin(), SIGKILL));
    bool gone = false;
    for (int i = 0; i < 2000 && !gone; ++i) {
        gone = host.children(host.window).empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << "the dead helper's editor left the host window";
    idle(effect, 2);
    const auto kids = host.children(host.window);
    ASSERT_EQ(1u, kids.size()) << "the fresh helper's editor";
    EXPECT_TRUE(host.mapped(kids[0]));
    effect.call(effEditClose);
    EXPECT_TRUE(host.children(host.window).empty());
}

// A host's audio thread runs beside its GUI thread: while the editor is built and
// torn down the blocks keep their sound (no block is silenced for the build).
TEST_F(QuovaneEditor, AudioKeepsSoundingWhileTheEditorOpensAndCloses)
{
    Instance effect(library.entry());
    effect.start(44100.0f, 256);
    AudioThread audio(effect, false);
    // The engine's fade-in first.
    const bool warmedUp = audio.waitFor(true, 20);
    long watched = 0, silent = 0;
    if (warmedUp) {
        const long blocks = audio.blocks(), quiet = audio.quietBlocks();
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(1, effect.call(effEditOpen, 0, 0, hostWindow()));
            idle(effect, 3);
            effect.call(effEditClose);
            idle(effect, 1);
        }
        watched = audio.blocks() - blocks;
        silent = audio.quietBlocks() - quiet;
    }
    audio.stop();
    ASSERT_TRUE(warmedUp) << "the plug-in never sounded";
    EXPECT_GT(watched, 0);
    EXPECT_EQ(0, silent) << "of " << watched << " blocks while the editor opened and closed";
}

TEST_F(QuovaneEditor, OptionsAndOverridesChooseTheStyle)
{
    constexpr int32_t kOurWrappers = 0x516C7378;  // the vendor-specific index of our own wrappers
    struct Case {
        const char* options;
        const char* overrides;  // null: none sent
        bool floating;
        bool above;
    } cases[] = {
        {"unit_height=2\nvst_override_style_2=true\nvst_standard_style=false\n", nullptr, true, true},
        {"unit_height=2\nvst_override_style_2=false\nvst_standard_style=false\n", nullptr, false, true},
        {"unit_height=2\nvst_override_style_2=true\nvst_standard_style=true\n", "bStayOnTop", true, true},
        {"unit_height=2\n", "bStandard", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        writeOptions(c.options);
        Instance effect(library.entry());
        effect.start();
        if (c.overrides != nullptr) {
            std::string text = c.overrides;
            EXPECT_EQ(0, effect.call(effVendorSpecific, kOurWrappers, 4, text.data()));
        }
        const auto before = host.rootChildren();
        ASSERT_EQ(1, effect.call(effEditOpen, 0, 0, hostWindow()));
        idle(effect, 2);
        if (c.floating) {
            EXPECT_TRUE(host.children(host.window).empty());
            const Window frame = floatingFrame();
            ASSERT_NE(0u, frame);
            EXPECT_EQ(c.above, host.hasState(frame, "_NET_WM_STATE_ABOVE"));
        } else {
            EXPECT_EQ(1u, host.children(host.window).size());
        }
        effect.call(effEditClose);
        EXPECT_TRUE(host.children(host.window).empty());
        EXPECT_EQ(before.size(), host.rootChildren().size());
    }
}

// ---------------------------------------------------------------------------
// A careless host, through the entry only (no display needed).

class HeadlessHostileHost : public Quovane {};

// A 0.9 sine at 440 Hz, the same on both channels, from sample start.
void playSine(Instance& effect, long& position, int frames, std::vector<float> (&out)[2])
{
    std::vector<float> in(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i, ++position)
        in[size_t(i)] = static_cast<float>(0.9 * std::sin(2.0 * M_PI * 440.0 * double(position) / 44100.0));
    for (auto& o : out) o.assign(size_t(frames), 0.0f);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    effect.effect->processReplacing(effect.effect, ins, outs, frames);
}

double peakOf(const std::vector<float> (&out)[2])
{
    double peak = 0.0;
    for (const auto& o : out)
        for (float v : o) peak = std::isfinite(v) ? std::max(peak, double(std::fabs(v))) : HUGE_VAL;
    return peak;
}

// One bit flipped inside a power tube's amplification factor of three factory
// programs (the state has no check of its own): the factor is held back to the
// factory stage's at the load, every block stays under the ceiling, and the
// program loaded afterwards plays as it does in a fresh instance.
TEST_F(HeadlessHostileHost, FlippedBitStatesStayUnderTheCeiling)
{
    for (const qvtest::FlippedState& c : qvtest::kFlippedStates) {
        SCOPED_TRACE(c.program);
        Instance hostile(library.entry());
        hostile.start(44100.0f, 256);
        hostile.call(effSetProgram, 0, c.program);
        ASSERT_EQ(c.program, hostile.call(effGetProgram));
        const std::vector<uint8_t> sane = hostile.chunk();
        ASSERT_GT(sane.size(), c.position);
        std::vector<uint8_t> flipped = sane;
        flipped[c.position] ^= c.mask;
        EXPECT_EQ(0, hostile.setChunk(flipped));
        // The factor a circuit cannot have is held to the factory stage's, which is the program's own.
        EXPECT_TRUE(hostile.chunk() == sane) << "the loaded state holds the program's words again";
        long position = 0;
        std::vector<float> out[2];
        double loudest = 0.0;
        for (int block = 0; block < 400; ++block) {
            playSine(hostile, position, 256, out);
            loudest = std::max(loudest, peakOf(out));
        }
        EXPECT_LT(loudest, qvtest::kModuleOutputCeiling);

        EXPECT_EQ(0, hostile.setChunk(sane));
        Instance fresh(library.entry());
        fresh.start(44100.0f, 256);
        EXPECT_EQ(0, fresh.setChunk(sane));
        long hostilePosition = 0, freshPosition = 0;
        std::vector<float> freshOut[2];
        double largestDifference = 0.0, level = 0.0;
        for (int block = 0; block < 200; ++block) {
            playSine(hostile, hostilePosition, 256, out);
            playSine(fresh, freshPosition, 256, freshOut);
            level = std::max(level, peakOf(freshOut));
            for (int ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < 256; ++i)
                    largestDifference =
                        std::max(largestDifference, double(std::fabs(out[ch][i] - freshOut[ch][i])));
        }
        EXPECT_GT(level, 0.01) << "the sane program sounds";
        EXPECT_EQ(0.0, largestDifference) << "and sounds as in a fresh instance";
    }
}

// The bank holds 17 programs and a host is offered 128: a number with no
// program behind it changes neither the chain nor the program, and the
// program queries go on naming what plays.
TEST_F(HeadlessHostileHost, ProgramNumbersPastTheBankChangeNothing)
{
    Instance effect(library.entry());
    effect.start();
    ASSERT_FALSE(effect.text(effGetProgramNameIndexed, 16).empty()) << "the factory bank is there";
    EXPECT_EQ("<EMPTY>", effect.text(effGetProgramNameIndexed, 17)) << "the slot says it is empty";
    effect.call(effSetProgram, 0, 5);
    ASSERT_EQ(5, effect.call(effGetProgram));
    const std::vector<uint8_t> chain = effect.chunk();
    const std::string name = effect.text(effGetProgramName);
    ASSERT_FALSE(name.empty());
    for (intptr_t program : {intptr_t(17), intptr_t(127), intptr_t(128), intptr_t(-1), intptr_t(INT32_MAX)}) {
        SCOPED_TRACE(program);
        effect.call(effSetProgram, 0, program);
        EXPECT_EQ(5, effect.call(effGetProgram));
        EXPECT_EQ(name, effect.text(effGetProgramName));
        EXPECT_EQ(chain, effect.chunk()) << "the chain stays";
    }
    effect.call(effSetProgram, 0, 6);
    EXPECT_EQ(6, effect.call(effGetProgram)) << "a listed program still loads";
    EXPECT_NE(chain, effect.chunk());
}

// Vendor-specific editor offsets of any float: no undefined conversion.
TEST_F(HeadlessHostileHost, VendorSpecificOffsetsTakeAnyFloat)
{
    Instance effect(library.entry());
    effect.start();
    const intptr_t maker = 0x516c7378;  // 'Qlsx'
    for (float opt : {std::nanf(""), HUGE_VALF, -HUGE_VALF, 1e30f, -1e30f, 3.0e9f, 12.7f})
        for (intptr_t which : {0, 1}) EXPECT_EQ(0, effect.call(effVendorSpecific, int32_t(maker), which, nullptr, opt));
    EXPECT_EQ("Quovane LUX", effect.text(effGetEffectName));
}

// ---------------------------------------------------------------------------
// The effect runs in a helper process of its own beside the host's.

struct HelperFailure {
    const char* name;
    int signal;
};

class QuovaneHelper : public Quovane, public ::testing::WithParamInterface<HelperFailure> {};

// A helper killed, or stopped, while audio runs: the blocks keep coming back,
// as exact silence; the host's next call from outside audio starts a fresh
// helper with the state the host gave, and the effect sounds again.
TEST_P(QuovaneHelper, AFailedHelperGivesSilenceAndTheNextCallBringsTheEffectBack)
{
    // The helper each instance started.
    auto started = [](const std::set<pid_t>& before) {
        std::set<pid_t> now = helperProcesses();
        for (pid_t p : before) now.erase(p);
        return now;
    };
    writeOptions("unit_height=4\nlog=true\n");
    const std::set<pid_t> others = helperProcesses();
    Instance source(library.entry());
    const std::set<pid_t> sourceHelper = started(others);
    ASSERT_EQ(1u, sourceHelper.size());
    std::set<pid_t> before = others;
    before.insert(sourceHelper.begin(), sourceHelper.end());
    Instance effect(library.entry());
    const std::set<pid_t> effectHelper = started(before);
    ASSERT_EQ(1u, effectHelper.size());
    const pid_t helper = *effectHelper.begin();
    source.start();
    effect.start(44100.0f, 256);
    // A state from elsewhere, then a parameter of the host's own.
    source.call(effSetProgram, 0, 3);
    const std::vector<uint8_t> sourceState = source.chunk();
    EXPECT_EQ(0, effect.setChunk(sourceState));
    effect.effect->setParameter(effect.effect, 0, 0.75f);
    effect.call(effGetProgram);  // the helper applied it
    const std::vector<uint8_t> state = effect.chunk();
    ASSERT_FALSE(state.empty());
    const intptr_t program = effect.call(effGetProgram);
    std::vector<float> parameters;
    for (int i = 0; i < effect.effect->numParams; ++i)
        parameters.push_back(effect.effect->getParameter(effect.effect, i));

    AudioThread audio(effect);
    ASSERT_TRUE(audio.waitFor(true, 20)) << "the effect never sounded";
    ASSERT_EQ(0, kill(helper, GetParam().signal));
    EXPECT_TRUE(audio.waitFor(false, 30)) << "the blocks stopped coming back, or were not silent";
    const long silentBlocks = audio.blocks();
    EXPECT_EQ(program, effect.call(effGetProgram)) << "the call is answered by a fresh helper with the state";
    EXPECT_TRUE(audio.waitFor(true, 20)) << "the effect did not sound again";
    audio.stop();
    EXPECT_GT(audio.blocks(), silentBlocks);

    const std::set<pid_t> fresh = started(before);
    EXPECT_EQ(1u, fresh.size()) << "one fresh helper";
    EXPECT_EQ(0u, helperProcesses().count(helper)) << "the failed helper is gone";
    EXPECT_EQ(1u, helperProcesses().count(*sourceHelper.begin())) << "the other instance's helper was untouched";
    EXPECT_EQ(state, effect.chunk()) << "the fresh helper holds the last state";
    for (int i = 0; i < effect.effect->numParams; ++i)
        EXPECT_NEAR(parameters[size_t(i)], effect.effect->getParameter(effect.effect, i), 1e-6) << i;
    EXPECT_EQ(sourceState, source.chunk());
    // Every helper of this host wrote into one session log, and it says what happened.
    std::ifstream logFile(gShared + "/Session.htm");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, log.find("stopped answering; a fresh one was started")) << log.size();
    size_t sessions = 0;
    for (size_t at = log.find("<title>"); at != std::string::npos; at = log.find("<title>", at + 1)) ++sessions;
    EXPECT_GE(sessions, 3u) << "the first helper's session, the second's and the fresh one's";
}

INSTANTIATE_TEST_SUITE_P(Signals, QuovaneHelper,
                         ::testing::Values(HelperFailure{"Killed", SIGKILL}, HelperFailure{"Stopped", SIGSTOP}),
                         [](const ::testing::TestParamInfo<HelperFailure>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The bridged effect set against the same effect in this process
// (QuovaneVSTInProcess.so): the same calls give the same answers.

class QuovaneBeside : public Quovane {
protected:
    void SetUp() override
    {
        Quovane::SetUp();
        ASSERT_TRUE(inProcess.load(QUOVANE_VST_IN_PROCESS_SO)) << inProcess.error();
    }
    // The helper of the instance made last (made after `before` was taken).
    static pid_t helperSince(const std::set<pid_t>& before)
    {
        std::set<pid_t> now = helperProcesses();
        for (pid_t p : before) now.erase(p);
        return now.size() == 1 ? *now.begin() : -1;
    }
    // The chunk of another program (3), from an instance in process.
    std::vector<uint8_t> anotherState()
    {
        Instance source(inProcess.entry());
        source.start();
        source.call(effSetProgram, 0, 3);
        return source.chunk();
    }
    // Kills the helper and waits, in bounded steps, until it is gone.
    static bool killed(pid_t helper)
    {
        kill(helper, SIGKILL);
        for (int i = 0; i < 2000 && helperProcesses().count(helper) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return helperProcesses().count(helper) == 0;
    }
    static void expectSameState(Instance& bridged, Instance& reference, const std::string& what)
    {
        EXPECT_EQ(reference.call(effGetProgram), bridged.call(effGetProgram)) << what;
        for (int i = 0; i < reference.effect->numParams; ++i)
            EXPECT_NEAR(reference.effect->getParameter(reference.effect, i),
                        bridged.effect->getParameter(bridged.effect, i), 1e-6)
                << what << ": parameter " << i;
        EXPECT_EQ(reference.chunk(), bridged.chunk()) << what;
    }
    qelPluginLoader inProcess;
};

// Read back right after the write, before the helper has applied it: in range,
// out of range, not finite, and on switches and stepped parameters alike.
TEST_F(QuovaneBeside, AWrittenParameterReadsBackAtOnceAsTheEffectHoldsIt)
{
    Instance bridged(library.entry()), reference(inProcess.entry());
    ASSERT_NE(nullptr, bridged.effect);
    ASSERT_NE(nullptr, reference.effect);
    bridged.start();
    reference.start();
    ASSERT_EQ(reference.effect->numParams, bridged.effect->numParams);
    int kinds[3] = {-1, -1, -1};  // continuous, switch, stepped
    for (int i = 0; i < reference.effect->numParams; ++i) {
        VstParameterProperties p{};
        if (reference.call(effGetParameterProperties, i, 0, &p) == 0) continue;
        const int kind = (p.flags & kVstParameterIsSwitch) != 0 ? 1 : (p.flags & kVstParameterUsesIntegerMinMax) != 0 ? 2 : 0;
        if (kinds[kind] < 0) kinds[kind] = i;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int index : {kinds[0], kinds[1], kinds[2], 23})
        for (float value : {0.25f, 2.0f, -1.0f, nan, 1e30f, 0.5f, 0.49f, 0.51f, inf, 0.75f, -inf, 1.0f, 0.0f}) {
            if (index < 0) continue;
            reference.effect->setParameter(reference.effect, index, value);
            bridged.effect->setParameter(bridged.effect, index, value);
            const float answer = bridged.effect->getParameter(bridged.effect, index);
            EXPECT_NEAR(reference.effect->getParameter(reference.effect, index), answer, 1e-6)
                << "parameter " << index << " written " << value;
        }
    EXPECT_GE(kinds[1], 0) << "the effect has a switch";
}

// A helper that dies after each of these calls is replaced by one that holds
// what the same calls left in process: the program, every parameter, the chunk.
struct StateCase {
    const char* name;
    // The calls, made alike on both; stopHelper (bridged only) stops the helper
    // before the last call, so that it dies while that call is under way.
    void (*calls)(Instance& e, const std::vector<uint8_t>& other, const std::function<void()>& stopHelper);
};

class QuovaneBesideState : public QuovaneBeside, public ::testing::WithParamInterface<StateCase> {};

TEST_P(QuovaneBesideState, AFreshHelperHoldsWhatTheSameCallsLeaveInProcess)
{
    const std::vector<uint8_t> other = anotherState();
    ASSERT_FALSE(other.empty());
    Instance reference(inProcess.entry());
    const std::set<pid_t> before = helperProcesses();
    Instance bridged(library.entry());
    const pid_t helper = helperSince(before);
    ASSERT_GT(helper, 0);
    reference.start();
    bridged.start();
    GetParam().calls(reference, other, [] {});
    GetParam().calls(bridged, other, [helper] { kill(helper, SIGSTOP); });
    // Dead before the next call (a call the helper dies in answers 0; the one after has a fresh helper).
    ASSERT_TRUE(killed(helper));
    // Its threads may still be ending (a sanitizer's take long): the call that
    // meets the death answers 0, the next has a fresh helper.
    bridged.call(effGetVstVersion);
    expectSameState(bridged, reference, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, QuovaneBesideState,
    ::testing::Values(
        StateCase{"ProgramThenChunkGot",
                  [](Instance& e, const std::vector<uint8_t>&, const std::function<void()>&) {
                      e.call(effSetProgram, 0, 5);
                      e.chunk();
                  }},
        StateCase{"ParameterThenItsOwnChunkSet",
                  [](Instance& e, const std::vector<uint8_t>&, const std::function<void()>&) {
                      const std::vector<uint8_t> own = e.chunk();
                      e.effect->setParameter(e.effect, 20, 0.25f);
                      e.setChunk(own);
                  }},
        StateCase{"ProgramParametersChunkGotParameters",
                  [](Instance& e, const std::vector<uint8_t>&, const std::function<void()>&) {
                      e.call(effSetProgram, 0, 2);
                      e.effect->setParameter(e.effect, 0, 0.3f);
                      e.effect->setParameter(e.effect, 20, 0.6f);
                      e.chunk();
                      e.effect->setParameter(e.effect, 1, 0.8f);
                  }},
        StateCase{"AnotherChunkSetWhileItIsUnderWay",
                  [](Instance& e, const std::vector<uint8_t>& other, const std::function<void()>& stopHelper) {
                      e.effect->setParameter(e.effect, 20, 0.4f);
                      stopHelper();
                      e.setChunk(other);
                  }},
        StateCase{"ARefusedChunkWhileItsPiecesPass",
                  [](Instance& e, const std::vector<uint8_t>& other, const std::function<void()>& stopHelper) {
                      e.call(effSetProgram, 0, 4);
                      e.effect->setParameter(e.effect, 0, 0.7f);
                      std::vector<uint8_t> padded = other;
                      padded.resize(6u << 20);  // the effect refuses it: the state before stays
                      stopHelper();
                      e.setChunk(padded);
                  }}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// Blocks of a stereo sine of the given peak through an instance, the outputs
// one after the other.
std::vector<float> sineThrough(Instance& e, float peak, int blocks, int frames = 256)
{
    std::vector<float> all;
    std::vector<float> in[2] = {std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    std::vector<float> out[2] = {std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < frames; ++i)
            in[0][size_t(i)] = in[1][size_t(i)] = peak * static_cast<float>(std::sin(0.0627 * (b * frames + i)));
        e.effect->processReplacing(e.effect, ins, outs, frames);
        for (int c = 0; c < 2; ++c) all.insert(all.end(), out[c].begin(), out[c].end());
    }
    return all;
}

// Input far past full scale is no signal: once the start's fades are over, in
// process as bridged, what comes out is the silence the module output ceiling
// gives from the first such block on, never the input passed through; a signal
// after it sounds again on both.
TEST_F(QuovaneBeside, InputFarPastFullScaleComesOutSilentInProcessAsBridged)
{
    for (const float peak : {200.0f, 1.0e6f, 1.0e30f}) {
        SCOPED_TRACE(peak);
        Instance bridged(library.entry()), reference(inProcess.entry());
        bridged.start();
        reference.start();
        sineThrough(bridged, 0.0f, 40);
        sineThrough(reference, 0.0f, 40);
        const std::vector<float> inProcessOut = sineThrough(reference, peak, 12);
        const std::vector<float> bridgedOut = sineThrough(bridged, peak, 12);
        size_t loud = 0;
        float largest = 0.0f;
        for (float v : inProcessOut) {
            if (v != 0.0f) ++loud;
            if (!(std::fabs(v) <= largest)) largest = std::fabs(v);
        }
        EXPECT_EQ(0u, loud) << "in process, the largest output " << largest;
        EXPECT_EQ(bridgedOut, inProcessOut);
        double energy[2] = {0.0, 0.0};
        for (Instance* e : {&reference, &bridged})
            for (float v : sineThrough(*e, 0.25f, 40)) energy[e == &bridged] += double(v) * v;
        EXPECT_GT(energy[0], 0.0) << "in process";
        EXPECT_GT(energy[1], 0.0) << "bridged";
    }
}

// A chunk holds off the host's next program change for a while; the same state
// given again to a fresh helper holds off none, so a program chosen after the
// restart is taken as it is in process.
TEST_F(QuovaneBeside, AProgramChosenAfterAFreshHelperTookTheChunkIsTaken)
{
    const std::vector<uint8_t> other = anotherState();
    ASSERT_FALSE(other.empty());
    Instance reference(inProcess.entry()), clock(inProcess.entry());
    const std::set<pid_t> before = helperProcesses();
    Instance bridged(library.entry());
    const pid_t helper = helperSince(before);
    ASSERT_GT(helper, 0);
    for (Instance* e : {&reference, &bridged, &clock}) {
        e->start();
        e->setChunk(other);
    }
    // The hold-off is over for all three once the instance given the chunk last takes a program.
    bool over = false;
    for (int i = 0; i < 1000 && !over; ++i) {
        const intptr_t next = clock.call(effGetProgram) == 1 ? 2 : 1;
        clock.call(effSetProgram, 0, next);
        over = clock.call(effGetProgram) == next;
        if (!over) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(over);
    ASSERT_TRUE(killed(helper));
    bridged.call(effGetVstVersion);  // meets the death; the next call has a fresh helper with the chunk
    EXPECT_EQ(reference.chunk(), bridged.chunk()) << "the fresh helper took the kept chunk";
    reference.call(effSetProgram, 0, 5);
    bridged.call(effSetProgram, 0, 5);
    EXPECT_EQ(5, reference.call(effGetProgram));
    expectSameState(bridged, reference, "program 5 chosen after the restart");
}

// Calls made alike on a bridged instance and on one in process, step by step
// (the bridged one first: a program change after a chunk meets the same hold-off
// on both), each step answering what it read back; the helper may be killed
// after chosen steps. Every answer, and at the end the program, every
// parameter and the chunk, are the same on both.
struct BesideStep {
    std::string name;
    // stopHelper stops the bridged instance's helper (a no-op in process): it dies in the call after.
    std::function<std::vector<float>(Instance& e, const std::function<void()>& stopHelper)> run;
};

class QuovaneBesideSteps : public QuovaneBeside {
protected:
    void SetUp() override
    {
        QuovaneBeside::SetUp();
        const std::vector<uint8_t> state = anotherState();
        ASSERT_FALSE(state.empty());
        other = state;
    }
    void runBeside(const std::vector<BesideStep>& steps, const std::set<size_t>& killAfter, const std::string& what)
    {
        SCOPED_TRACE(what);
        Instance reference(inProcess.entry());
        std::set<pid_t> known = helperProcesses();
        Instance bridged(library.entry());
        pid_t helper = helperSince(known);
        ASSERT_GT(helper, 0);
        known.insert(helper);
        reference.start();
        bridged.start();
        for (size_t k = 0; k < steps.size(); ++k) {
            const std::vector<float> got = steps[k].run(bridged, [helper] { kill(helper, SIGSTOP); });
            const std::vector<float> wanted = steps[k].run(reference, [] {});
            ASSERT_EQ(wanted.size(), got.size());
            for (size_t i = 0; i < wanted.size(); ++i)
                EXPECT_NEAR(wanted[i], got[i], 1e-6) << steps[k].name << ", answer " << i;
            if (helperProcesses().count(helper) == 0 || killAfter.count(k) != 0) {
                ASSERT_TRUE(killed(helper)) << steps[k].name;
                // The call that meets the death may answer 0; the next has a fresh helper.
                bridged.call(effGetVstVersion);
                bridged.call(effGetVstVersion);
                helper = helperSince(known);
                ASSERT_GT(helper, 0) << "a fresh helper after " << steps[k].name;
                known.insert(helper);
            }
        }
        expectSameState(bridged, reference, what);
    }
    // Each case once as it is and once with the helper killed after each step.
    void runEachKill(const std::vector<BesideStep>& steps, const std::string& what)
    {
        runBeside(steps, {}, what + ", no helper killed");
        for (size_t k = 0; k < steps.size(); ++k)
            runBeside(steps, {k}, what + ", the helper killed after " + steps[k].name);
    }
    static BesideStep write(int index, float value)
    {
        return BesideStep{"parameter " + std::to_string(index) + " = " + std::to_string(value),
                          [index, value](Instance& e, const std::function<void()>&) {
                              e.effect->setParameter(e.effect, index, value);
                              return std::vector<float>{e.effect->getParameter(e.effect, index)};
                          }};
    }
    static BesideStep program(intptr_t number, bool dies = false)
    {
        return BesideStep{std::string(dies ? "the helper dying in " : "") + "program " + std::to_string(number),
                          [number, dies](Instance& e, const std::function<void()>& stopHelper) {
                              if (dies) stopHelper();
                              e.call(effSetProgram, 0, number);
                              return std::vector<float>{};
                          }};
    }
    static BesideStep readAll(const std::string& name)
    {
        return BesideStep{name, [](Instance& e, const std::function<void()>&) {
                              std::vector<float> all;
                              for (int i = 0; i < e.effect->numParams; ++i)
                                  all.push_back(e.effect->getParameter(e.effect, i));
                              return all;
                          }};
    }
    std::vector<uint8_t> other;
};

// A program loads what it holds and leaves the other parameters as the host
// set them: a fresh helper has those too.
TEST_F(QuovaneBesideSteps, AProgramLeavesTheOtherParametersAsTheHostSetThem)
{
    runEachKill({write(1, 0.757f), program(7), readAll("every parameter")}, "a write, then program 7");
}

// A chunk holds off the next program change for a while; a fresh helper given
// that chunk holds it off for what is left of the while, counted to the call
// that met it. (The chunk and the program change are one step: each instance
// has the program change right after its own chunk.)
TEST_F(QuovaneBesideSteps, AProgramRightAfterAChunkIsRefusedByAFreshHelperToo)
{
    const std::vector<uint8_t> chunk = other;
    auto chunkThenProgram = [chunk](bool dies) {
        return BesideStep{std::string("a chunk, then ") + (dies ? "the helper dying in " : "") + "program 13 at once",
                          [chunk, dies](Instance& e, const std::function<void()>& stopHelper) {
                              e.setChunk(chunk);
                              if (dies) stopHelper();
                              e.call(effSetProgram, 0, 13);
                              return std::vector<float>{static_cast<float>(e.call(effGetProgram))};
                          }};
    };
    runEachKill({program(6), chunkThenProgram(false), readAll("every parameter")}, "program 6, a chunk, program 13");
    runBeside({program(6), chunkThenProgram(true)}, {}, "program 6, a chunk, the helper dying in program 13");
}

// The helper dies while the program change is under way: a fresh helper is
// given the state before, and the program change again.
TEST_F(QuovaneBesideSteps, AProgramChangeTheHelperDiedInIsMadeAgain)
{
    runBeside({write(3, 0.4f), program(11, true), readAll("every parameter")}, {}, "the helper dies in program 11");
    runBeside({program(4), write(20, 0.6f), program(11, true)}, {}, "program 4, a write, the helper dies in program 11");
}

// Two parameters that share one value: the later write is the one that stays,
// read back at once and after a fresh helper alike.
TEST_F(QuovaneBesideSteps, WritesApplyInTheOrderTheyWereMade)
{
    runEachKill({write(30, 0.669f), write(18, 0.342f), readAll("every parameter")}, "parameter 30, then 18");
    runEachKill({write(18, 0.342f), write(30, 0.669f), readAll("every parameter")}, "parameter 18, then 30");
}

// Read back at once after the write, every parameter at twelve positions: the
// effect's own answer (parameters of modules not in the chain read back their
// cached position, not a switch's or a step's), with no helper killed and
// with one killed after each parameter's positions.
TEST_F(QuovaneBesideSteps, EveryParameterReadsBackAtOnceAsInProcess)
{
    runBeside({write(24, 0.3f), write(25, 0.3f)}, {}, "parameters 24 and 25");
    const float positions[] = {0.0f, 0.05f, 0.1f, 0.25f, 0.3f, 0.342f, 0.49f, 0.5f, 0.51f, 0.669f, 0.757f, 1.0f};
    Instance probe(inProcess.entry());
    const int documented = qvtest::documentedHostParameterCount(QUOVANE_PARAMETER_DOC);
    ASSERT_GT(documented, 0) << QUOVANE_PARAMETER_DOC;
    ASSERT_EQ(documented, probe.effect->numParams) << qvtest::hostParameterAdvice();
    std::vector<BesideStep> sweep;
    std::set<size_t> eachParameter;
    for (int index = 0; index < probe.effect->numParams; ++index) {
        for (float position : positions) sweep.push_back(write(index, position));
        eachParameter.insert(sweep.size() - 1);
    }
    const std::string what = std::to_string(documented) + " parameters x 12 positions";
    runBeside(sweep, {}, what);
    runBeside(sweep, eachParameter, what + ", the helper killed after each parameter");
}

// ---------------------------------------------------------------------------
// What the effect changes itself reaches the host, bridged as in process.

// A host's audio thread for two instances at once: a block of a tone through
// each, at the pace of real time, the events handed to it going with the next
// block to both. Every other call is the test's own thread's, as a host's GUI
// thread makes them.
class PairedAudio {
public:
    static constexpr int kFrames = 64;
    PairedAudio(Instance& a, Instance& b) : first(a), second(b), worker([this] { run(); }) {}
    ~PairedAudio() { stop(); }
    void stop()
    {
        running.store(false);
        if (worker.joinable()) worker.join();
    }
    void send(const VstMidiEvent& event)
    {
        std::lock_guard<std::mutex> guard(lock);
        pending.push_back(event);
    }

private:
    void run()
    {
        std::vector<float> in(kFrames), out0(kFrames), out1(kFrames);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        const auto period = std::chrono::microseconds(1000000 * kFrames / 44100);
        auto next = std::chrono::steady_clock::now();
        for (long n = 0; running.load(); n += kFrames) {
            std::vector<VstMidiEvent> events;
            {
                std::lock_guard<std::mutex> guard(lock);
                events.swap(pending);
            }
            std::vector<char> room(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
            auto* list = reinterpret_cast<VstEvents*>(room.data());
            list->numEvents = static_cast<int32_t>(events.size());
            for (size_t i = 0; i < events.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
            for (int i = 0; i < kFrames; ++i) in[size_t(i)] = 0.2f * static_cast<float>(std::sin(0.05 * double(n + i)));
            for (Instance* e : {&first, &second}) {
                if (!events.empty()) e->call(effProcessEvents, 0, 0, list);
                e->effect->processReplacing(e->effect, inputs, outputs, kFrames);
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    Instance& first;
    Instance& second;
    std::mutex lock;
    std::vector<VstMidiEvent> pending;
    std::atomic<bool> running{true};
    std::thread worker;
};

std::vector<float> positionsOf(Instance& e)
{
    std::vector<float> all;
    for (int i = 0; i < e.effect->numParams; ++i) all.push_back(e.effect->getParameter(e.effect, i));
    return all;
}

// What the host was told by one instance since `from` of its calls: every
// parameter that moved between the two reads, each last told the position it
// reads now (within 0..1), none that did not move, and the display updated
// after the last of them.
void expectToldWhatMoved(Instance& e, const std::vector<float>& before, size_t from, const std::string& what)
{
    SCOPED_TRACE(what);
    const std::vector<float> after = positionsOf(e);
    const std::vector<HostCall> calls = gHost.takenBy(e.effect);
    std::map<int, float> told;
    long lastAutomate = -1, lastUpdate = -1;
    for (size_t k = from; k < calls.size(); ++k) {
        if (calls[k].opcode == audioMasterAutomate) {
            told[calls[k].index] = calls[k].opt;
            lastAutomate = long(k);
        }
        if (calls[k].opcode == audioMasterUpdateDisplay) lastUpdate = long(k);
    }
    std::set<int> moved, toldOf;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) moved.insert(int(i));
    for (const auto& [index, value] : told) {
        toldOf.insert(index);
        EXPECT_EQ(after[size_t(index)], value) << "parameter " << index << ": told what the host reads";
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
    EXPECT_FALSE(moved.empty());
    EXPECT_EQ(moved, toldOf) << "every parameter that moved is told, and none else";
    EXPECT_GT(lastUpdate, lastAutomate) << "the display is updated once the change is complete";
}

// The host idles both (as its GUI thread does, an editor open or not) until
// both play `program`, then once more: a bridged idle call waits only a few
// ms for the helper, and the next call takes what that idle call brought.
bool idleUntilBoth(Instance& a, Instance& b, intptr_t program)
{
    bool both = false;
    for (int i = 0; i < 3000 && !both; ++i) {
        a.call(effEditIdle);
        b.call(effEditIdle);
        both = a.call(effGetProgram) == program && b.call(effGetProgram) == program;
        if (!both) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (Instance* e : {&a, &b}) {
        e->call(effEditIdle);
        e->call(effGetVstVersion);
    }
    return both;
}

VstMidiEvent programChange(unsigned char program)
{
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = kVstMidiEventByteSize;
    e.midiData[0] = static_cast<char>(0xC0);
    e.midiData[1] = static_cast<char>(program);
    return e;
}

// A MIDI program change, loaded off the audio thread while the host plays
// on: the bridged instance takes it as the one in process does, and each
// tells its host, at the host's next calls, of every parameter that moved
// with the position it then reads, then updates the display; a fresh helper
// holds what it chose. Program 1 moves a switch, program 3 moves five
// parameters; the editor's rectangle asked first (a host that looked at the
// editor once) changes nothing of it.
TEST_F(QuovaneBeside, AMidiProgramChangeAndAllItMovesReachTheHostAsInProcess)
{
    Instance reference(inProcess.entry());
    const std::set<pid_t> helpers = helperProcesses();
    Instance bridged(library.entry());
    const pid_t helper = helperSince(helpers);
    ASSERT_GT(helper, 0);
    ASSERT_NE(nullptr, bridged.effect);
    ASSERT_NE(nullptr, reference.effect);
    bridged.start(44100.0f, PairedAudio::kFrames);
    reference.start(44100.0f, PairedAudio::kFrames);
    if (std::getenv("DISPLAY") != nullptr)
        for (Instance* e : {&bridged, &reference}) {
            ERect* rect = nullptr;
            e->call(effEditGetRect, 0, 0, &rect);
        }
    ASSERT_EQ(0, bridged.call(effGetProgram));
    PairedAudio audio(bridged, reference);
    for (unsigned char program : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "program " << int(program));
        const std::vector<float> bridgedBefore = positionsOf(bridged), referenceBefore = positionsOf(reference);
        ASSERT_EQ(referenceBefore, bridgedBefore);
        const size_t bridgedFrom = gHost.takenBy(bridged.effect).size();
        const size_t referenceFrom = gHost.takenBy(reference.effect).size();
        audio.send(programChange(program));
        ASSERT_TRUE(idleUntilBoth(bridged, reference, program));
        expectToldWhatMoved(reference, referenceBefore, referenceFrom, "in process");
        expectToldWhatMoved(bridged, bridgedBefore, bridgedFrom, "bridged");
        if (program == 3) {
            // A fresh helper holds what the effect chose itself (no state got since).
            ASSERT_TRUE(killed(helper));
            bridged.call(effGetVstVersion);  // meets the death; the next call has a fresh helper
        }
        expectSameState(bridged, reference, "after the program change");
    }
    audio.stop();
    // The state the host saves now names the program the change chose.
    const std::vector<uint8_t> state = bridged.chunk();
    for (qelPluginLoader* file : {&library, &inProcess}) {
        Instance reopened(file->entry());
        reopened.start();
        reopened.setChunk(state);
        EXPECT_EQ(3, reopened.call(effGetProgram));
        EXPECT_EQ(reopened.text(effGetProgramNameIndexed, 3), reopened.text(effGetProgramName));
    }
}

// A state saved and given to a fresh instance names the program that plays,
// with the knob moved after it, bridged and in process alike; a state saved
// before states named it loads as it did (the program in use stays).
TEST_F(QuovaneBeside, AStateSavedNamesTheProgramThatPlays)
{
    for (qelPluginLoader* file : {&library, &inProcess}) {
        SCOPED_TRACE(file == &library ? "bridged" : "in process");
        std::vector<uint8_t> state;
        float moved = 0.0f;
        {
            Instance saved(file->entry());
            saved.start();
            saved.call(effSetProgram, 0, 1);
            ASSERT_EQ(1, saved.call(effGetProgram));
            saved.effect->setParameter(saved.effect, 13, 0.2f);
            moved = saved.effect->getParameter(saved.effect, 13);
            state = saved.chunk();
        }
        ASSERT_FALSE(state.empty());
        {
            Instance reopened(file->entry());
            reopened.start();
            ASSERT_EQ(0, reopened.call(effGetProgram));
            reopened.setChunk(state);
            EXPECT_EQ(1, reopened.call(effGetProgram));
            EXPECT_EQ(reopened.text(effGetProgramNameIndexed, 1), reopened.text(effGetProgramName));
            EXPECT_EQ(moved, reopened.effect->getParameter(reopened.effect, 13));
            EXPECT_EQ(state, reopened.chunk());
        }
        std::vector<uint8_t> older = state;  // the program's fields as states before held them: zeros
        std::fill(older.begin() + 24, older.begin() + 56, 0);
        std::fill(older.begin() + 60, older.begin() + 72, 0);
        {
            Instance reopened(file->entry());
            reopened.start();
            reopened.setChunk(older);
            EXPECT_EQ(0, reopened.call(effGetProgram)) << "an older state keeps the program in use";
            EXPECT_EQ(moved, reopened.effect->getParameter(reopened.effect, 13)) << "and loads";
        }
    }
}

// Our own segment, as the host's side maps it: the mapping made since `before`.
qelVstBridge::Channel* segmentSince(const std::set<std::string>& before, std::set<std::string>* now = nullptr)
{
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> found;
    qelVstBridge::Channel* fresh = nullptr;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:quovane-bridge") == std::string::npos) continue;
        const std::string range = line.substr(0, line.find(' '));
        found.insert(range);
        if (before.count(range) == 0) fresh = reinterpret_cast<qelVstBridge::Channel*>(std::stoull(range, nullptr, 16));
    }
    if (now != nullptr) *now = found;
    return fresh;
}

// ---------------------------------------------------------------------------
// Silence without a round trip: once the effect has settled in silence, blocks
// of zeros go unsent and come out as zeros. What the effect would still give,
// and whatever reaches it during the silence, comes out as in process.

// Both instances, the same blocks, in step: the largest difference of their
// outputs, the energy of the reference's output in blocks of zeros, and how many
// blocks of zeros the bridged one sent its helper (the segment's block number).
class InStep {
public:
    static constexpr int kFrames = 64;
    InStep(Instance& bridged, Instance& reference, const qelVstBridge::Channel* segment)
        : bridged(bridged), reference(reference), segment(segment)
    {
    }
    // seconds of sound (a decaying chord) or of zeros; events go with the first block.
    void run(double seconds, bool sound, std::vector<VstMidiEvent> events = {})
    {
        const long blocks = std::lround(seconds * 44100.0 / kFrames);
        for (long b = 0; b < blocks; ++b) {
            if (b == 0 && !events.empty()) send(events);
            std::vector<float> in(kFrames, sound ? 0.0f : silenceLevel);
            if (sound)
                for (int i = 0; i < kFrames; ++i) {
                    const double t = static_cast<double>(soundFrames + i) / 44100.0;
                    in[size_t(i)] = static_cast<float>(0.3 * std::exp(-2.0 * t) *
                                                       (std::sin(2.0 * M_PI * 110.0 * t) + std::sin(2.0 * M_PI * 165.0 * t)));
                }
            soundFrames += sound ? kFrames : 0;
            const uint32_t posted = segment->audio.request.load();
            float out[2][2][kFrames] = {};
            float* inputs[2] = {in.data(), in.data()};
            for (int side = 0; side < 2; ++side) {
                Instance& e = side == 0 ? bridged : reference;
                float* outputs[2] = {out[side][0], out[side][1]};
                e.effect->processReplacing(e.effect, inputs, outputs, kFrames);
            }
            if (!sound && segment->audio.request.load() != posted) ++sentSilent;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kFrames; ++i) {
                    const float d = std::fabs(out[0][c][i] - out[1][c][i]);
                    worst = std::isfinite(d) ? std::max(worst, d) : 1e30f;
                    if (!sound) silentEnergy += double(out[1][c][i]) * out[1][c][i];
                }
        }
    }
    // A call made alike on both.
    void call(int32_t opcode, int32_t index = 0, intptr_t value = 0)
    {
        bridged.call(opcode, index, value);
        reference.call(opcode, index, value);
    }
    void setParameter(int32_t index, float value)
    {
        bridged.effect->setParameter(bridged.effect, index, value);
        reference.effect->setParameter(reference.effect, index, value);
    }

    float worst = 0.0f;
    double silentEnergy = 0.0;
    long sentSilent = 0;
    float silenceLevel = 0.0f;  // what the silence holds

private:
    void send(std::vector<VstMidiEvent>& events)
    {
        std::vector<char> room(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
        auto* list = reinterpret_cast<VstEvents*>(room.data());
        list->numEvents = static_cast<int32_t>(events.size());
        for (size_t i = 0; i < events.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
        bridged.call(effProcessEvents, 0, 0, list);
        reference.call(effProcessEvents, 0, 0, list);
    }

    Instance& bridged;
    Instance& reference;
    const qelVstBridge::Channel* segment;
    long soundFrames = 0;
};

VstMidiEvent midiEvent(unsigned char status, unsigned char data1, unsigned char data2)
{
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = kVstMidiEventByteSize;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    return e;
}

struct SilenceCase {
    const char* name;
    int program;  // the factory program played
    // What comes in the settled silence, made alike on both (before sound again).
    void (*during)(InStep& step, Instance& bridged, Instance& reference);
    float silence = 0.0f;  // every sample of the silence
};

class QuovaneSilence : public QuovaneBeside, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(QuovaneSilence, WhatTheEffectGivesInSilenceAndWhatComesThenSoundAsInProcess)
{
    std::set<std::string> mappings;
    segmentSince({}, &mappings);
    Instance bridged(library.entry()), reference(inProcess.entry());
    ASSERT_NE(nullptr, bridged.effect);
    ASSERT_NE(nullptr, reference.effect);
    const qelVstBridge::Channel* segment = segmentSince(mappings);
    ASSERT_NE(nullptr, segment);
    bridged.start(44100.0f, InStep::kFrames);
    reference.start(44100.0f, InStep::kFrames);
    InStep step(bridged, reference, segment);
    step.silenceLevel = GetParam().silence;
    step.call(effSetProgram, 0, GetParam().program);
    ASSERT_EQ(GetParam().program, bridged.call(effGetProgram));
    step.run(1.0, true);
    // The tail dies away below the engine's threshold, then the silence settles.
    step.run(8.0, false);
    EXPECT_GT(step.silentEnergy, 1e-6) << "a tail sounds in the silence";
    const long sentWhileSettling = step.sentSilent;
    step.run(1.0, false);
    EXPECT_EQ(sentWhileSettling, step.sentSilent) << "a settled silence goes unsent";
    GetParam().during(step, bridged, reference);
    step.run(0.5, false);
    step.run(1.0, true);
    step.run(4.0, false);
    EXPECT_LT(step.worst, 1e-7f) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuovaneSilence,
    ::testing::Values(
        SilenceCase{"ReverbTail", 12, [](InStep&, Instance&, Instance&) {}},
        SilenceCase{"DelayTail", 15, [](InStep&, Instance&, Instance&) {}},
        // A host that guards against denormals fills its silence with a tiny bias.
        SilenceCase{"DenormalBias", 12, [](InStep&, Instance&, Instance&) {}, 1e-18f},
        // Parameters moved (levels, a tone control, the reverb, a switch), then
        // back: what a write starts runs in the silence, as in process. A control
        // call after them has the helper apply them before the next block.
        SilenceCase{"ParameterWrites", 12,
                    [](InStep& step, Instance& bridged, Instance&) {
                        const int written[] = {13, 18, 24, 26, 30};
                        std::vector<float> before;
                        for (int i : written) before.push_back(bridged.effect->getParameter(bridged.effect, i));
                        for (size_t k = 0; k < before.size(); ++k)
                            step.setParameter(written[k], before[k] > 0.5f ? 0.2f : 0.8f);
                        step.call(effGetVstVersion);
                        step.run(0.5, false);
                        for (size_t k = 0; k < before.size(); ++k) step.setParameter(written[k], before[k]);
                        step.call(effGetVstVersion);
                    }},
        // A program change by MIDI loads off the audio thread; both have loaded it
        // before the next block.
        SilenceCase{"MidiProgramChange", 12,
                    [](InStep& step, Instance& bridged, Instance& reference) {
                        step.run(InStep::kFrames / 44100.0, false, {midiEvent(0xC0, 15, 0)});
                        for (int i = 0; i < 2000 && (bridged.call(effGetProgram) != 15 || reference.call(effGetProgram) != 15);
                             ++i)
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        ASSERT_EQ(15, bridged.call(effGetProgram));
                        ASSERT_EQ(15, reference.call(effGetProgram));
                    }},
        // A program chosen by the host: the chain built anew ramps in during the silence.
        SilenceCase{"ProgramChosen", 15, [](InStep& step, Instance&, Instance&) { step.call(effSetProgram, 0, 12); }}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

// The editor's own change in a settled silence: the user drags the factory
// program's amplifier OUTPUT knob (the host makes no call but its idle calls,
// and no block comes meanwhile). The helper asks for blocks again, and the
// sound after comes out as in process given the value the host was told.
class QuovaneEditorSilence : public QuovaneEditor {
protected:
    void SetUp() override
    {
        QuovaneEditor::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(inProcess.load(QUOVANE_VST_IN_PROCESS_SO)) << inProcess.error();
    }
    // The editor's window in the host's, once mapped with the size it asked for.
    Window editorChild(Instance& effect, int width, int height)
    {
        for (int i = 0; i < 2000; ++i) {
            for (Window w : host.children(host.window)) {
                int x = 0, y = 0;
                unsigned w0 = 0, h0 = 0;
                host.geometry(w, x, y, w0, h0);
                if (host.mapped(w) && int(w0) == width && int(h0) == height) return w;
            }
            idle(effect, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    // Idles the editor until its window shows more than a handful of colours (drawn).
    bool drawn(Instance& effect, Window w)
    {
        for (int i = 0; i < 2000; ++i) {
            idle(effect, 1);
            XWindowAttributes a{};
            if (XGetWindowAttributes(host.display, w, &a) != 0 && a.map_state == IsViewable) {
                XImage* image = XGetImage(host.display, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
                std::set<unsigned long> colours;
                for (int y = 0; image != nullptr && y < a.height && colours.size() < 16; y += 2)
                    for (int x = 0; x < a.width && colours.size() < 16; x += 2) colours.insert(XGetPixel(image, x, y));
                if (image != nullptr) XDestroyImage(image);
                if (colours.size() >= 16) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Opens the editor in the host's window; its window once drawn, 0 when it does not show.
    Window openDrawnEditor(Instance& effect)
    {
        ERect* rect = nullptr;
        if (effect.call(effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr) return 0;
        const int width = rect->right - rect->left, height = rect->bottom - rect->top;
        if (effect.call(effEditOpen, 0, 0, hostWindow()) != 1) return 0;
        const Window editor = editorChild(effect, width, height);
        return editor != 0 && drawn(effect, editor) ? editor : 0;
    }
    // Moves the pointer to (x, y) of the editor's window and presses the first button.
    bool pressAt(Window editor, int x, int y)
    {
        int rootX = 0, rootY = 0;
        Window unused = 0;
        if (XTranslateCoordinates(host.display, editor, DefaultRootWindow(host.display), x, y, &rootX, &rootY, &unused) == 0)
            return false;
        XTestFakeMotionEvent(host.display, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(host.display, 1, True, CurrentTime);
        XFlush(host.display);
        return true;
    }
    qelPluginLoader inProcess;
};

TEST_F(QuovaneEditorSilence, AKnobTurnedInTheEditorDuringASettledSilenceSoundsAsInProcess)
{
    std::set<std::string> mappings;
    segmentSince({}, &mappings);
    Instance bridged(library.entry()), reference(inProcess.entry());
    const qelVstBridge::Channel* segment = segmentSince(mappings);
    ASSERT_NE(nullptr, segment);
    bridged.start(44100.0f, InStep::kFrames);
    reference.start(44100.0f, InStep::kFrames);
    InStep step(bridged, reference, segment);
    step.call(effSetProgram, 0, 0);
    const Window editor = openDrawnEditor(bridged);
    ASSERT_NE(0u, editor);
    step.run(1.0, true);
    step.run(4.0, false);
    const long settled = step.sentSilent;
    step.run(0.5, false);
    ASSERT_EQ(settled, step.sentSilent) << "a settled silence goes unsent";

    const int automated = gHost.count(audioMasterAutomate);
    ASSERT_TRUE(pressAt(editor, 223, 204));
    for (int moved = 0; moved < 20; ++moved) {
        XTestFakeRelativeMotionEvent(host.display, 0, -5, CurrentTime);
        XFlush(host.display);
        idle(bridged, 1);
    }
    XTestFakeButtonEvent(host.display, 1, False, CurrentTime);
    XFlush(host.display);
    // The knob has moved once the host was told; it rests once the host is told no more.
    for (int i = 0; i < 2000 && gHost.count(audioMasterAutomate) == automated; ++i) {
        idle(bridged, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int told = -1, i = 0; i < 2000 && told != gHost.count(audioMasterAutomate); ++i) {
        told = gHost.count(audioMasterAutomate);
        for (int k = 0; k < 10; ++k) idle(bridged, 1);
    }
    HostCall last{};
    for (const HostCall& c : gHost.taken())
        if (c.opcode == audioMasterAutomate) last = c;
    ASSERT_GT(gHost.count(audioMasterAutomate), automated) << "the drag moved no knob";
    // What the host reads follows the editor's change (nothing else asks for it).
    float read = -1.0f;
    for (int i = 0; i < 2000 && (read = bridged.effect->getParameter(bridged.effect, last.index)) != last.opt; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FLOAT_EQ(last.opt, read) << "the host reads what the editor set";
    reference.effect->setParameter(reference.effect, last.index, read);
    bridged.call(effEditClose);

    step.run(0.5, false);
    EXPECT_GT(step.sentSilent, settled) << "the editor's change asked for blocks";
    step.run(1.0, true);
    step.run(2.0, false);
    EXPECT_LT(step.worst, 1e-5f);
}

// The user steps to the next program with the arrow of the editor's program
// list (bridged; the editor's own change in process is the wrapper's test):
// the host is told of every parameter that moved, with the position it then
// reads, and the display updated after them; program and parameters are
// those of the same program in process.
TEST_F(QuovaneEditorSilence, AProgramChosenInTheEditorReachesTheHost)
{
    Instance bridged(library.entry()), reference(inProcess.entry());
    bridged.start();
    reference.start();
    const Window editor = openDrawnEditor(bridged);
    ASSERT_NE(0u, editor);
    ASSERT_EQ(0, bridged.call(effGetProgram));
    const std::vector<float> before = positionsOf(bridged);
    const size_t from = gHost.takenBy(bridged.effect).size();
    // The program list's lower arrow, at the right end of the list in the chain header.
    ASSERT_TRUE(pressAt(editor, 488, 21));
    idle(bridged, 2);
    XTestFakeButtonEvent(host.display, 1, False, CurrentTime);
    XFlush(host.display);
    for (int i = 0; i < 2000 && bridged.call(effGetProgram) != 1; ++i) {
        idle(bridged, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(1, bridged.call(effGetProgram)) << "the arrow chose the next program";
    idle(bridged, 4);
    expectToldWhatMoved(bridged, before, from, "the editor's program");
    reference.call(effSetProgram, 0, 1);
    EXPECT_EQ(positionsOf(reference), positionsOf(bridged));
    EXPECT_EQ(reference.chunk(), bridged.chunk());
    bridged.call(effEditClose);
}

// What a host's side that went wrong could write: the helper refuses each
// message past its bounds and carries on, and neither process falls over.
TEST_F(Quovane, ScribblesInTheSegmentBreakNeitherSideNorTheSound)
{
#if defined(QUOVANE_SANITIZER) && QUOVANE_SANITIZER == 2
    // It writes the segment while the bridge's own threads do, on purpose: the
    // race is what it tests (AddressSanitizer runs it).
    GTEST_SKIP() << "a race by design";
#endif
    std::set<std::string> mappings;
    segmentSince({}, &mappings);
    const std::set<pid_t> before = helperProcesses();
    Instance effect(library.entry());
    ASSERT_NE(nullptr, effect.effect);
    qelVstBridge::Channel* channel = segmentSince(mappings);
    ASSERT_NE(nullptr, channel);
    ASSERT_EQ(qelVstBridge::kMagic, channel->magic);
    std::set<pid_t> mine = helperProcesses();
    for (pid_t p : before) mine.erase(p);
    ASSERT_EQ(1u, mine.size());
    const pid_t helper = *mine.begin();
    effect.start();

    // Chunk pieces whose offsets wrap, or lie a terabyte out, or that claim more than a payload.
    qelVstBridge::Control& c = channel->control;
    struct Piece {
        int64_t offset;
        uint32_t bytes;
    };
    for (const Piece piece : {Piece{-16, 64}, Piece{int64_t{1} << 40, 64}, Piece{0, 0xFFFFFFF0u}, Piece{64, 64}}) {
        qelVstBridge::Message m{};
        m.opcode = qelVstBridge::kChunkPart;
        m.value = piece.offset;
        m.payloadBytes = piece.bytes;
        std::memcpy(&c.call, &m, sizeof m);
        const uint32_t seen = c.toHost.load();
        c.phase.store(qelVstBridge::kRequest);
        c.toHelper.fetch_add(1);
        qelFutexWake(c.toHelper);
        for (int i = 0; i < 2000 && c.toHost.load() == seen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(qelVstBridge::kReply, c.phase.load()) << "offset " << piece.offset;
        EXPECT_EQ(0, c.call.result) << "the piece at " << piece.offset << " is refused";
        c.phase.store(qelVstBridge::kIdle);
    }
    EXPECT_EQ(1u, helperProcesses().count(helper)) << "the helper refused them and runs on";
    EXPECT_EQ(0, effect.call(effGetProgram));

    AudioThread audio(effect);
    ASSERT_TRUE(audio.waitFor(true, 20)) << "the effect never sounded";
    std::mt19937 random(7);
    // The audio header while blocks run: frames, sample size and events out of all bounds.
    qelVstBridge::Audio& a = channel->audio;
    for (int i = 0; i < 3000; ++i) {
        a.frames = static_cast<int32_t>(random());
        a.sampleBytes = static_cast<int32_t>(random() % 16);
        a.events = static_cast<int32_t>(random());
        reinterpret_cast<uint32_t*>(a.eventData)[random() % (sizeof a.eventData / 4)] = static_cast<uint32_t>(random());
        if (i % 300 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Parameter positions not finite or far out, then bytes anywhere past the header.
    for (int i = 0; i < 64; ++i) {
        const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, -7.0f};
        channel->parameters.wanted[i % effect.effect->numParams].store(values[i % 4]);
        channel->parameters.current[i % effect.effect->numParams].store(values[(i + 1) % 4]);
        channel->parameters.dirty[i % effect.effect->numParams].store(1);
        channel->parameters.pending.store(1);
    }
    qelFutexWake(channel->parameters.pending);
    for (int i = 0; i < effect.effect->numParams; ++i) {
        const float v = effect.effect->getParameter(effect.effect, i);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << "parameter " << i << " reads " << v;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(channel);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 200; ++i) bytes[64 + random() % (sizeof(qelVstBridge::Channel) - 64)] = static_cast<uint8_t>(random());
        effect.effect->setParameter(effect.effect, round % effect.effect->numParams, 0.5f);
        effect.call(effGetProgram);
    }
    // Written whole again: the next calls bring back an effect that sounds.
    effect.call(effSetProgram, 0, 1);
    effect.call(effGetProgram);
    EXPECT_TRUE(audio.waitFor(true, 20)) << "the effect did not sound again";
    audio.stop();
    EXPECT_EQ(0, audio.nonFinite.load());
    EXPECT_LE(audio.loudest.load(), qelVstBridge::kOutputCeiling);
}

// The helper's audio thread runs its blocks at the host thread's real-time
// priority, lent to it while the host's thread waits for the block (between
// blocks it is time-shared): seen in the kernel's record of the helper's
// threads while blocks come.
TEST_F(Quovane, TheHelpersAudioThreadRunsItsBlocksAtTheHostsPriority)
{
    const std::set<pid_t> before = helperProcesses();
    Instance effect(library.entry());
    std::set<pid_t> mine = helperProcesses();
    for (pid_t p : before) mine.erase(p);
    ASSERT_EQ(1u, mine.size());
    effect.start(44100.0f, 256);
    AudioThread audio(effect);
    for (int i = 0; i < 2000 && audio.blocks() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(audio.blocks(), 5);
    if (!audio.realtime.load()) GTEST_SKIP() << "the system grants no real-time scheduling here";
    const std::string tasks = "/proc/" + std::to_string(*mine.begin()) + "/task";
    auto anyAtPriority50 = [&] {
        bool found = false;
        DIR* dir = opendir(tasks.c_str());
        if (dir == nullptr) return false;
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && qvShownPriority(tasks + "/" + entry->d_name + "/stat") == -51) found = true;
        closedir(dir);
        return found;
    };
    bool found = false;
    for (int i = 0; i < 20000 && !found; ++i) {
        found = anyAtPriority50();
        if (!found) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(found) << "no thread of the helper ran at the host thread's priority 50";
}

// A turn that names a thread of the host's (a helper gone wrong wrote it) is
// never slept on: the host's audio thread lends that thread no priority and
// waits for the blocks on the reply word, and the effect sounds on.
TEST_F(Quovane, ATurnNamingAThreadOfTheHostsIsNeverSleptOn)
{
    std::set<std::string> mappings;
    segmentSince({}, &mappings);
    Instance effect(library.entry());
    ASSERT_NE(nullptr, effect.effect);
    qelVstBridge::Channel* channel = segmentSince(mappings);
    ASSERT_NE(nullptr, channel);
    effect.start(44100.0f, 256);
    AudioThread audio(effect);
    ASSERT_TRUE(audio.waitFor(true, 20)) << "the effect never sounded";
    if (!audio.realtime.load()) GTEST_SKIP() << "the system grants no real-time scheduling here";

    std::atomic<uint32_t> bystanderId{0};
    std::atomic<bool> done{false};
    std::thread bystander([&] {
        bystanderId.store(qelThreadId());
        while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (bystanderId.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (std::atomic<uint32_t>& turn : channel->audio.turn) turn.store(bystanderId.load());
    const std::string stat = "/proc/self/task/" + std::to_string(bystanderId.load()) + "/stat";
    int lent = 0;
    const long until = audio.blocks() + 300;
    for (int i = 0; i < 60000 && audio.blocks() < until; ++i) {
        lent = std::min(lent, qvShownPriority(stat));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GE(audio.blocks(), until) << "the blocks stopped";
    EXPECT_TRUE(audio.waitFor(true, 20)) << "the effect went quiet";
    EXPECT_EQ(0, std::min(lent, 0)) << "the host's own thread was lent priority " << lent;
    done.store(true);
    bystander.join();
    audio.stop();
    EXPECT_EQ(0, audio.nonFinite.load());
}

// A host process that dies with an instance open takes its helper with it.
TEST_F(Quovane, TheHelperEndsWithItsHost)
{
    int output[2];
    ASSERT_EQ(0, pipe2(output, O_CLOEXEC));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<std::string> environment{"QUOVANE_TEST_DYING_HOST=1"};
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t child = 0;
    ASSERT_EQ(0, posix_spawn(&child, self, &actions, nullptr, argv, envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    char ready[16] = {};
    const ssize_t got = read(output[0], ready, sizeof ready - 1);  // the child's instance is up, or it ended
    close(output[0]);
    ASSERT_GT(got, 0) << "the dying host made no instance";
    const std::set<pid_t> helpers = helperProcesses(child);
    ASSERT_EQ(1u, helpers.size());
    const pid_t helper = *helpers.begin();
    ASSERT_EQ(0, kill(child, SIGKILL));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    auto ended = [helper] {
        std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        return line.find(") Z") != std::string::npos;  // no reaper in this container: a zombie has ended
    };
    bool gone = false;
    for (int i = 0; i < 2000 && !(gone = ended()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(gone) << "the helper outlived its host";
}

// A host may call the plug-in from inside one of its callbacks (a scanner sets
// the rate when asked for it): each such call is served and answered, and the
// instance goes on as if the calls had come one after the other.
struct ReentrantHost {
    std::atomic<int> depth{0};
    bool done = false;
    intptr_t program = -1;
    std::string programName;
    intptr_t rateSet = -1, blockSet = -1;
} gReentrant;

intptr_t reentrantHost(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (opcode == audioMasterGetSampleRate && effect != nullptr && !gReentrant.done && gReentrant.depth++ == 0) {
        gReentrant.done = true;
        gReentrant.rateSet = effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        gReentrant.blockSet = effect->dispatcher(effect, effSetBlockSize, 0, 128, nullptr, 0.0f);
        gReentrant.program = effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f);
        char name[64] = {};
        effect->dispatcher(effect, effGetProgramName, 0, 0, name, 0.0f);
        gReentrant.programName = name;
        --gReentrant.depth;
        return 48000;
    }
    return hostCallback(effect, opcode, index, value, ptr, opt);
}

TEST_F(Quovane, CallsMadeFromInsideAHostCallbackAreAnswered)
{
    Instance effect(library.entry(), &reentrantHost);
    ASSERT_NE(nullptr, effect.effect);
    effect.call(effSetProgram, 0, 5);
    effect.start(44100.0f, 256);  // effOpen asks the rate: the host's answer comes with its own calls
    ASSERT_TRUE(gReentrant.done) << "the effect asked no rate while opening";
    EXPECT_EQ(5, gReentrant.program);
    EXPECT_EQ(effect.text(effGetProgramName), gReentrant.programName);
    EXPECT_FALSE(gReentrant.programName.empty());
    EXPECT_EQ(5, effect.call(effGetProgram));
    std::vector<float> in[2] = {std::vector<float>(256), std::vector<float>(256)};
    std::vector<float> out[2] = {std::vector<float>(256), std::vector<float>(256)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    double energy = 0.0;
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 256; ++i) in[0][i] = in[1][i] = 0.2f * std::sin(0.07f * static_cast<float>(block * 256 + i));
        effect.effect->processReplacing(effect.effect, inputs, outputs, 256);
        for (float v : out[0]) energy += static_cast<double>(v) * v;
    }
    EXPECT_GT(energy, 0.0) << "the instance plays after the nested calls";
}

// A chunk larger than the channel's payload crosses in pieces: a damaged one of
// megabytes (a real state followed by far too much) is refused whole by the
// effect, which keeps its state and plays on.
TEST_F(Quovane, AChunkOfMegabytesCrossesInPieces)
{
    Instance source(library.entry()), effect(library.entry());
    source.start();
    effect.start();
    source.call(effSetProgram, 0, 3);
    const std::vector<uint8_t> other = source.chunk();
    const std::vector<uint8_t> state = effect.chunk();
    ASSERT_FALSE(other.empty());
    ASSERT_NE(other, state);
    std::vector<uint8_t> large(3u << 20);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 131 + 7);
    std::copy(other.begin(), other.end(), large.begin());
    EXPECT_EQ(0, effect.setChunk(large));
    EXPECT_EQ(state, effect.chunk()) << "the state is untouched";
    float maxDiff = 0.0f;
    double energy = 0.0;
    compareInPlace(effect, source, 4, 256, maxDiff, energy);
    EXPECT_GT(energy, 0.0) << "it plays on";
}

// Instances made, played and closed on several threads at once: each has its
// own helper and channel, and fresh instances fed the same give the same.
TEST_F(Quovane, InstancesOnSeveralThreadsAtOnceAreIndependent)
{
    constexpr int kThreads = 4;
    std::vector<std::vector<float>> outputs(kThreads);
    std::vector<std::vector<uint8_t>> chunks(kThreads);
    std::vector<std::thread> threads;
    const VstPluginEntry entry = library.entry();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Instance effect(entry);
            if (effect.effect == nullptr) return;
            effect.start(44100.0f, 256);
            auto input = makeInput(2, 256 * 8, 0);
            std::vector<float> o0(256), o1(256);
            for (int b = 0; b < 8; ++b) {
                float* in[2] = {input[0].data() + b * 256, input[1].data() + b * 256};
                float* out[2] = {o0.data(), o1.data()};
                effect.effect->processReplacing(effect.effect, in, out, 256);
                outputs[size_t(t)].insert(outputs[size_t(t)].end(), o0.begin(), o0.end());
            }
            chunks[size_t(t)] = effect.chunk();
        });
    for (std::thread& t : threads) t.join();
    double energy = 0.0;
    for (float v : outputs[0]) energy += double(v) * v;
    EXPECT_GT(energy, 0.0);
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(outputs[0], outputs[size_t(t)]) << t;
        EXPECT_EQ(chunks[0], chunks[size_t(t)]) << t;
    }
    EXPECT_FALSE(chunks[0].empty());
}

// ---------------------------------------------------------------------------
// Without a display.

TEST(Headless, ProcessesExchangesChunksAndRefusesTheEditor)
{
    ASSERT_EQ(nullptr, std::getenv("DISPLAY"));
    qelPluginLoader library;
    ASSERT_TRUE(library.load(QUOVANE_VST_SO)) << library.error();
    Instance effect(library.entry()), second(library.entry());
    ASSERT_NE(nullptr, effect.effect);
    // A host scanning without a display keeps what it is told for its runs with one.
    EXPECT_EQ(0x31, effect.effect->flags) << "an editor, replacing processing, programs as chunks";
    effect.start();
    second.start();
    float maxDiff = 1.0f;
    double energy = 0.0;
    Instance third(library.entry());
    third.start();
    compareInPlace(effect, third, 4, 512, maxDiff, energy);
    EXPECT_EQ(0.0f, maxDiff);
    EXPECT_GT(energy, 0.0);
    const auto blob = effect.chunk();
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(0, second.setChunk(blob));
    EXPECT_EQ(blob, second.chunk());
    EXPECT_EQ(0, effect.call(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(12345))));
    EXPECT_NE(0, effect.effect->flags & effFlagsHasEditor) << "a refused opening leaves the answer as it was";
    effect.call(effEditIdle);
    effect.call(effEditClose);
}

// A host scanning with no display hears nothing from the toolkit: the helpers
// write to the host's stderr, and no line there reads as a failure.
TEST(Headless, TheHelpersSayNothingOfTheToolkit)
{
    ASSERT_EQ(nullptr, std::getenv("DISPLAY"));
    const std::string capture = gShared + "/stderr.txt";
    const int file = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(2, dup2(file, 2));
    close(file);
    {
        qelPluginLoader library;
        const bool loaded = library.load(QUOVANE_VST_SO);
        if (loaded) {
            Instance scanned(library.entry()), second(library.entry());
            if (scanned.effect != nullptr) {
                scanned.start();
                scanned.call(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(12345)));
                (void)scanned.chunk();
            }
        }
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        ASSERT_TRUE(loaded) << library.error();
    }
    std::ifstream in(capture);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(capture.c_str());
    EXPECT_EQ(std::string::npos, said.find("GTK")) << said;
    EXPECT_EQ(std::string::npos, said.find("Error")) << said;
}

// ---------------------------------------------------------------------------
// The installed files: the install step's prefix (a fresh QUOVANE_SHARED_DIR).

bool isExecutableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every regular file below root, as paths relative to it.
void listFiles(const std::string& root, const std::string& relative, std::vector<std::string>& out)
{
    DIR* dir = opendir((root + "/" + relative).c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (stat((root + "/" + child).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            listFiles(root, child, out);
        else if (S_ISREG(st.st_mode))
            out.push_back(child);
    }
    closedir(dir);
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Installed, TheInstallStepLaysOutTheDeliverablesAndTheirData)
{
    const std::string prefix = QUOVANE_TEST_PREFIX;
    struct Case {
        std::string path;
        bool executable;
    };
    std::vector<Case> cases = {
        {"lib/vst/QuovaneVST.so", false},
        {"bin/QuovaneLive", true},
        {"bin/quovane-vstscan", true},
        {"share/quovane/banks/0.bank", false},
        {"share/quovane/skins/QuovaneKx.xrc", false},
        {"share/quovane/userguide.pdf", false},
        {"share/applications/quovane.desktop", false},
        {"share/icons/hicolor/48x48/apps/quovane.png", false},
        {"share/icons/hicolor/256x256/apps/quovane.png", false},
    };
#ifdef QUOVANE_VST_HELPER
    cases.push_back({std::string("lib/vst/") + QUOVANE_VST_HELPER, true});
#endif
    for (const Case& c : cases) {
        const std::string path = prefix + "/" + c.path;
        EXPECT_TRUE(c.executable ? isExecutableFile(path) : isRegularFile(path)) << c.path;
    }

    // The whole factory content of the build, file for file.
    std::vector<std::string> factory, installed;
    listFiles(QUOVANE_BUILD_SHARE "/quovane", "", factory);
    listFiles(prefix + "/share/quovane", "", installed);
    ASSERT_GT(factory.size(), 10u);
    std::sort(factory.begin(), factory.end());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(factory, installed);

    // The entry starts the installed program and names the installed icon.
    const std::string desktop = readText(prefix + "/share/applications/quovane.desktop");
    EXPECT_NE(std::string::npos, desktop.find("\nExec=" + prefix + "/bin/QuovaneLive\n")) << desktop;
    EXPECT_NE(std::string::npos, desktop.find("\nIcon=quovane\n")) << desktop;
    if (access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const std::string command =
            "/usr/bin/desktop-file-validate '" + prefix + "/share/applications/quovane.desktop' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(nullptr, pipe);
        std::string report;
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) report += line;
        EXPECT_EQ(0, pclose(pipe)) << report;
        EXPECT_EQ("", report);
    } else if (underCi()) {
        ADD_FAILURE() << "desktop-file-validate is missing: scripts/install-deps.sh installs it";
    }
    // Each icon is a PNG of its folder's size.
    for (int size : {48, 256}) {
        const std::string icon = readText(prefix + "/share/icons/hicolor/" + std::to_string(size) + "x" +
                                          std::to_string(size) + "/apps/quovane.png");
        ASSERT_GT(icon.size(), 24u) << size;
        EXPECT_EQ(0, icon.compare(0, 8, "\x89PNG\r\n\x1a\n")) << size;
        const auto word = [&](size_t at) {
            return (uint32_t(uint8_t(icon[at])) << 24) | (uint32_t(uint8_t(icon[at + 1])) << 16) |
                   (uint32_t(uint8_t(icon[at + 2])) << 8) | uint32_t(uint8_t(icon[at + 3]));
        };
        EXPECT_EQ(uint32_t(size), word(16)) << "width";
        EXPECT_EQ(uint32_t(size), word(20)) << "height";
    }
}

TEST(Installed, ThePlugInFromLibVstCopiesTheFactoryContentAndNamesItsPrograms)
{
    std::vector<std::string> before;
    listFiles(gShared, "", before);
    ASSERT_TRUE(before.empty()) << "a fresh shared folder";
    qelPluginLoader library;
    ASSERT_TRUE(library.load(QUOVANE_TEST_PREFIX "/lib/vst/QuovaneVST.so")) << library.error();
    Instance effect(library.entry());
    ASSERT_NE(nullptr, effect.effect);
    EXPECT_TRUE(isRegularFile(gShared + "/banks/0.bank")) << "the factory bank was copied in";
    EXPECT_TRUE(isRegularFile(gShared + "/skins/QuovaneKx.xrc")) << "the skin was copied in";
    EXPECT_GT(effect.call(effGetVendorVersion), 0);

    ASSERT_GT(effect.effect->numPrograms, 0);
    std::vector<std::string> names;
    for (int32_t i = 0; i < effect.effect->numPrograms; ++i) names.push_back(effect.text(effGetProgramNameIndexed, i));
    const std::vector<std::string> first = {"Basalt Clean", "Basalt Lead"};
    ASSERT_GE(names.size(), first.size());
    EXPECT_EQ(first, std::vector<std::string>(names.begin(), names.begin() + long(first.size())));
    // The factory programs come first, each named and named once; only empty slots follow.
    const auto empty = std::find(names.begin(), names.end(), "<EMPTY>");
    EXPECT_GE(empty - names.begin(), 10);
    std::set<std::string> distinct;
    for (auto it = names.begin(); it != empty; ++it) {
        EXPECT_FALSE(it->empty());
        EXPECT_TRUE(distinct.insert(*it).second) << *it << " twice";
    }
    EXPECT_TRUE(std::all_of(empty, names.end(), [](const std::string& n) { return n == "<EMPTY>"; }));
}

}  // namespace

// The host of TheHelperEndsWithItsHost: makes an instance, says so, and waits to be killed.
int runDyingHost()
{
    qelPluginLoader library;
    if (!library.load(QUOVANE_VST_SO)) return 2;
    Instance effect(library.entry());
    if (effect.effect == nullptr) return 3;
    effect.start();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) pause();
}

int main(int argc, char** argv)
{
    if (std::getenv("QUOVANE_TEST_DYING_HOST") != nullptr) return runDyingHost();
    ::testing::InitGoogleTest(&argc, argv);
    gShared = qvtest::makeTemporaryFolder("quovane-vst2host");
    if (gShared.empty()) return 2;
    setenv("QUOVANE_SHARED_DIR", gShared.c_str(), 1);
    const int result = RUN_ALL_TESTS();
    if (!qvtest::removeSharedFolderOnceUnused(gShared)) {
        std::fprintf(stderr, "a helper process still used %s after the tests\n", gShared.c_str());
        return 1;
    }
    return result;
}
