// The bridge at its seams: QuovaneVST.so loaded as a host loads it, with a
// scripted stand-in for its helper beside it (qvScriptedHelper, named as the
// helper is), so that each answer the real helper never gives can be given.
#include "platform/loader/qelPluginLoader.h"
#include "platform/vst2/qelVst2.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"
#include "tests/support/qvSharedFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// One folder for the whole run: the .so stays loaded under the name it was first opened by.
std::string gFolder;

struct Automation {
    int32_t index;
    float value;
};
// Every callback but the version question, as the host got it.
struct Callback {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    bool withEffect;
    bool operator==(const Callback& o) const
    {
        return opcode == o.opcode && index == o.index && value == o.value && opt == o.opt && withEffect == o.withEffect;
    }
};
std::ostream& operator<<(std::ostream& out, const Callback& c)
{
    return out << "{" << c.opcode << ", " << c.index << ", " << c.value << ", " << c.opt << (c.withEffect ? "" : ", no effect")
               << "}";
}
std::mutex gHostLock;
std::vector<Automation> gAutomation;
std::vector<Callback> gCallbacks;
VstTimeInfo gTime{};

intptr_t host(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void*, float opt)
{
    if (opcode == audioMasterVersion) return 2400;
    std::lock_guard<std::mutex> guard(gHostLock);
    gCallbacks.push_back(Callback{opcode, index, value, opt, effect != nullptr});
    if (opcode == audioMasterAutomate) gAutomation.push_back(Automation{index, opt});
    if (opcode == audioMasterGetTime) {
        gTime.tempo = 120.0;
        gTime.sampleRate = 44100.0;
        return reinterpret_cast<intptr_t>(&gTime);
    }
    return 0;
}

// The host's side of the segment of the bridge made last: its mapping in this process.
std::pair<const uint8_t*, size_t> lastSegment()
{
    std::ifstream maps("/proc/self/maps");
    std::pair<const uint8_t*, size_t> found{nullptr, 0};
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:quovane-bridge") == std::string::npos) continue;
        const size_t dash = line.find('-'), space = line.find(' ');
        const uintptr_t from = std::stoull(line.substr(0, dash), nullptr, 16);
        const uintptr_t to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        found = {reinterpret_cast<const uint8_t*>(from), static_cast<size_t>(to - from)};
    }
    return found;
}

// The bridge's segments this process maps (each its own memfd).
size_t segmentsMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> inodes;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:quovane-bridge") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string range, mode, offset, device, inode;
        fields >> range >> mode >> offset >> device >> inode;
        inodes.insert(inode);
    }
    return inodes.size();
}

std::vector<pid_t> pidsIn(const std::string& name)
{
    std::vector<pid_t> pids;
    std::ifstream file(gFolder + "/" + name);
    for (int pid = 0; file >> pid;) pids.push_back(pid);
    return pids;
}

std::vector<pid_t> starts() { return pidsIn("starts"); }
// Children the scripted helpers left in sessions of their own.
std::vector<pid_t> strays() { return pidsIn("strays"); }

bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close, 3, ") Z") != 0;
}

// A helper (a child of this process) that ended and can be reaped, left for
// the bridge to reap: its threads are gone too, as they are not yet when its
// first thread shows as ended.
bool exited(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits for an event, in bounded steps.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class Seams : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gFolder = qvtest::makeTemporaryFolder("quovane-seams");
        ASSERT_FALSE(gFolder.empty());
        ASSERT_EQ(0, symlink(QUOVANE_VST_SO, (gFolder + "/QuovaneVST.so").c_str()));
        ASSERT_EQ(0, symlink(QUOVANE_SCRIPTED_HELPER, (gFolder + "/quovane-vsthelper").c_str()));
    }
    static void TearDownTestSuite()
    {
        for (const char* name : {"/QuovaneVST.so", "/quovane-vsthelper", "/starts", "/strays", "/busy", "/release", "/done"})
            unlink((gFolder + name).c_str());
        rmdir(gFolder.c_str());
    }
    void SetUp() override
    {
        unlink((gFolder + "/starts").c_str());
        unlink((gFolder + "/strays").c_str());
        setenv("QUOVANE_SCRIPT_STARTS", (gFolder + "/starts").c_str(), 1);
        setenv("QUOVANE_SCRIPT_STRAYS", (gFolder + "/strays").c_str(), 1);
        ASSERT_TRUE(library.load(gFolder + "/QuovaneVST.so")) << library.error();
        std::lock_guard<std::mutex> guard(gHostLock);
        gAutomation.clear();
        gCallbacks.clear();
    }
    void TearDown() override
    {
        unsetenv("QUOVANE_SCRIPT_ONCE");
        unsetenv("QUOVANE_VST_CALL_BOUND_MS");
        unsetenv("QUOVANE_VST_RESTART_BACKOFF_MS");
        unsetenv("QUOVANE_SCRIPT_STALL");
        if (effect != nullptr) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        for (pid_t pid : starts()) EXPECT_TRUE(eventually([pid] { return !running(pid); })) << "helper " << pid << " left";
        killStrays();
    }
    // The bridge cannot end them (that is their point): the test does.
    static void killStrays()
    {
        for (pid_t pid : strays()) kill(pid, SIGKILL);
        unlink((gFolder + "/strays").c_str());
    }

    AEffect* make(const char* script)
    {
        setenv("QUOVANE_SCRIPT", script, 1);
        effect = library.entry()(&host);
        return effect;
    }
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // One block of a steady level in; answers the first output sample.
    float block(float level, std::vector<float>* everything = nullptr, int32_t frames = 256)
    {
        std::vector<float> in(size_t(frames), level), left(size_t(frames), 9.0f), right(size_t(frames), 9.0f);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        effect->processReplacing(effect, inputs, outputs, frames);
        if (everything != nullptr) {
            everything->insert(everything->end(), left.begin(), left.end());
            everything->insert(everything->end(), right.begin(), right.end());
        }
        return left[0];
    }
    // The first block that sounds (a loaded machine may let one pass its bound: it is silence).
    float soundingBlock(float level)
    {
        float out = 0.0f;
        for (int i = 0; i < 200 && (out = block(level)) == 0.0f; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return out;
    }

    qelPluginLoader library;
    AEffect* effect = nullptr;
};

TEST_F(Seams, AHelperThatNeverAnswersMakesNoEffectAndIsEnded)
{
    EXPECT_EQ(nullptr, make("silent"));
    ASSERT_EQ(1u, starts().size());
}

// Block 5's answer comes after its bound: that block and the ones posted while
// it is outstanding are silence, and once it came each block is answered with
// its own output, never the late one's.
TEST_F(Seams, ALateAnswerIsKnownByItsNumber)
{
    ASSERT_NE(nullptr, make("lateBlock"));
    call(effMainsChanged, 0, 1);
    for (int k = 1; k <= 4; ++k) {
        const float out = block(0.01f * static_cast<float>(k));
        if (out != 0.0f) {
            EXPECT_FLOAT_EQ(0.5f * 0.01f * static_cast<float>(k), out) << "block " << k;
        }
    }
    // Block 5 has the first block's long bound after mains: a block of its own first.
    int silent = 0;
    bool resumed = false;
    for (int k = 5; k < 2000 && !resumed; ++k) {
        const float level = 0.001f * static_cast<float>(k);
        const float out = block(level);
        if (out == 0.0f) {
            ++silent;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        EXPECT_FLOAT_EQ(0.5f * level, out) << "block " << k << " came out with another block's answer";
        resumed = k > 5;
    }
    EXPECT_GT(silent, 0) << "the late block was waited for";
    EXPECT_TRUE(resumed) << "blocks were answered again after the late one";
    EXPECT_EQ(1u, starts().size()) << "a late answer is no reason for a fresh helper";
}

// Each helper here starts a child of its own, as one started through a wrapper
// does: ending a helper ends it too (the fixture sees every pid end).
TEST_F(Seams, AnAnswerPastItsBoundFailsTheCallAndAFreshHelperTakesOver)
{
    setenv("QUOVANE_SCRIPT_CHILD", "1", 1);
    ASSERT_NE(nullptr, make("hugeChunk"));
    unsetenv("QUOVANE_SCRIPT_CHILD");
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(0, call(effGetChunk, 0, 0, &data)) << "a terabyte is refused, not allocated";
    EXPECT_EQ(nullptr, data);
    call(effGetProgram);  // the next call starts a fresh helper
    ASSERT_EQ(3u, starts().size()) << "the first helper, its child, the fresh helper";
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(eventually([i] { return !running(starts()[size_t(i)]); })) << i;
    call(effMainsChanged, 0, 1);
    EXPECT_FLOAT_EQ(0.05f, soundingBlock(0.1f)) << "the host carries on with the fresh helper";
}

TEST_F(Seams, ARecordPastTheBridgesBoundsIsHeldToThem)
{
    ASSERT_NE(nullptr, make("bigRecord"));
    EXPECT_EQ(8, effect->numInputs);
    EXPECT_EQ(8, effect->numOutputs);
    EXPECT_EQ(512, effect->numParams);
    EXPECT_EQ(0, effect->numPrograms);
    EXPECT_EQ(nullptr, effect->processDoubleReplacing) << "the effect takes no doubles: none are offered";
}

TEST_F(Seams, AFullRingDeliversWhatFitsAndOnlyWhatIsInRange)
{
    ASSERT_NE(nullptr, make("fullRing"));
    call(effEditIdle);
    // The idle call waits only a few ms for its answer: a later call delivers what it queued.
    EXPECT_TRUE(eventually([this] {
        call(effGetProgram);
        std::lock_guard<std::mutex> guard(gHostLock);
        return !gAutomation.empty();
    }));
    std::lock_guard<std::mutex> guard(gHostLock);
    EXPECT_FALSE(gAutomation.empty());
    EXPECT_LE(gAutomation.size(), 256u);
    for (const Automation& a : gAutomation) {
        EXPECT_TRUE(a.index >= 0 && a.index < 4) << a.index;
        EXPECT_TRUE(std::isfinite(a.value));
    }
}

bool exists(const std::string& name) { return access((gFolder + "/" + name).c_str(), F_OK) == 0; }

void clearStall()
{
    for (const char* name : {"/busy", "/release", "/done"}) unlink((gFolder + name).c_str());
}

// effEditIdle only pumps the editor: it comes back while the helper is busy with
// another thread's call, and while an idle call of its own is unanswered (the
// next idle only looks for that answer); the next other call waits for it, and
// what that idle queued reaches the host.
TEST_F(Seams, TheIdleCallNeverWaitsForABusyHelper)
{
    clearStall();
    setenv("QUOVANE_SCRIPT_STALL", gFolder.c_str(), 1);
    ASSERT_NE(nullptr, make("stall"));
    unsetenv("QUOVANE_SCRIPT_STALL");

    std::thread other([this] { call(effSetProgram, 0, 0); });
    ASSERT_TRUE(eventually([] { return exists("busy"); })) << "the other thread's call reached the helper";
    call(effEditIdle);
    // Still serving that call: neither answered (the idle call waited for it) nor
    // killed (the idle call waited for the control bound).
    auto stillServing = [] { return !exists("done") && starts().size() == 1 && running(starts()[0]); };
    EXPECT_TRUE(stillServing()) << "the idle call waited for the other thread's call";
    std::ofstream(gFolder + "/release").close();
    other.join();

    clearStall();
    call(effEditIdle);
    ASSERT_TRUE(eventually([] { return exists("busy"); }));
    call(effEditIdle);
    call(effEditIdle);
    EXPECT_TRUE(stillServing()) << "an idle call waited for the one the helper serves";
    {
        std::lock_guard<std::mutex> guard(gHostLock);
        EXPECT_TRUE(gAutomation.empty());
    }
    std::ofstream(gFolder + "/release").close();
    EXPECT_EQ(0, call(effGetProgram)) << "answered after the idle call it waited for";
    EXPECT_TRUE(exists("done"));
    EXPECT_TRUE(eventually([this] {
        call(effGetProgram);
        std::lock_guard<std::mutex> guard(gHostLock);
        return !gAutomation.empty();
    }));
    std::lock_guard<std::mutex> guard(gHostLock);
    ASSERT_EQ(1u, gAutomation.size()) << "the idle calls made while one was unanswered posted none";
    EXPECT_FLOAT_EQ(0.125f, gAutomation[0].value);
    clearStall();
}

TEST_F(Seams, BlocksNotFiniteOrPastTheCeilingComeOutAsSilence)
{
    ASSERT_NE(nullptr, make("loudBlocks"));
    call(effMainsChanged, 0, 1);
    for (int k = 0; k < 6; ++k) {
        std::vector<float> out;
        block(0.1f, &out);
        for (float v : out) ASSERT_EQ(0.0f, v) << "block " << k;
    }
}

// Many writes of one parameter from another thread: the last is the one the
// helper applies, and each reads back at once as the effect answers it.
TEST_F(Seams, TheLastWriteOfAParameterIsTheOneApplied)
{
    ASSERT_NE(nullptr, make("plain"));
    std::thread writer([this] {
        for (int i = 1; i <= 1000; ++i) {
            const float value = 0.001f * static_cast<float>(i);
            effect->setParameter(effect, 1, value);
            EXPECT_FLOAT_EQ(0.5f * value, effect->getParameter(effect, 1));
        }
    });
    writer.join();
    call(effGetProgram);  // the helper applies what is pending first
    EXPECT_FLOAT_EQ(0.5f, effect->getParameter(effect, 1)) << "the helper's answer to the last write";
    effect->setParameter(effect, 2, std::nanf(""));
    EXPECT_EQ(0.0f, effect->getParameter(effect, 2)) << "a write the effect would refuse changes nothing";
}

// A stepped parameter reads back at once as the step the effect will hold,
// before the helper has applied the write, and the same once it has; a switch
// reads as on or off, a continuous one as written.
TEST_F(Seams, AWriteReadsBackAtOnceAsTheStepOrSwitchTheEffectHolds)
{
    ASSERT_NE(nullptr, make("stepped"));
    const struct {
        int index;
        float written;
        float held;
    } cases[] = {
        {0, 0.5f, 7.0f / 15.0f},          // 1 + 15 * 0.5 = 8.5: step 8
        {0, 7.0f / 15.0f, 7.0f / 15.0f},  // a step's own position lands on it
        {0, 0.999f, 14.0f / 15.0f},       // 15.985: step 15
        {0, 1.0f, 1.0f},
        {0, 0.0f, 0.0f},
        {1, 0.51f, 1.0f},
        {1, 0.5f, 0.0f},
        {2, 0.3f, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.index << " written " << c.written);
        effect->setParameter(effect, c.index, c.written);
        EXPECT_FLOAT_EQ(c.held, effect->getParameter(effect, c.index)) << "at once";
        call(effGetProgram);  // the helper applies what is pending first
        EXPECT_FLOAT_EQ(c.held, effect->getParameter(effect, c.index)) << "once applied";
    }
}

// Host callbacks the effect never makes reach the host neither within a call
// nor queued: only those with an index of the record, a finite position (held
// to 0..1), a window size within a screen, and the effect's record.
TEST_F(Seams, CallbacksTheEffectNeverMakesNeverReachTheHost)
{
    ASSERT_NE(nullptr, make("badCallbacks"));
    {
        std::lock_guard<std::mutex> guard(gHostLock);
        gCallbacks.clear();
    }
    call(effGetPlugCategory);  // the helper calls back within it and queues more
    call(effGetVstVersion);    // the queued ones come now
    const std::vector<Callback> expected{
        {audioMasterAutomate, 2, 0, 1.0f, true}, {audioMasterBeginEdit, 3, 0, 0.0f, true},
        {audioMasterEndEdit, 3, 0, 0.0f, true},  {audioMasterSizeWindow, 640, 480, 0.0f, true},
        {audioMasterBeginEdit, 0, 0, 0.0f, true}, {audioMasterEndEdit, 0, 0, 0.0f, true},
        {audioMasterSizeWindow, 800, 600, 0.0f, true}};
    std::lock_guard<std::mutex> guard(gHostLock);
    EXPECT_EQ(expected, gCallbacks);
    EXPECT_EQ(1u, starts().size()) << "a callback refused is no reason for a fresh helper";
}

// Each answer past what the effect may answer fails its call (0, nothing
// written into the host's buffer) and a fresh helper answers the next; the
// record is held to the counts and flags the effect can have.
TEST_F(Seams, AnswersPastWhatTheEffectMaySayFailTheCall)
{
    ASSERT_NE(nullptr, make("badAnswers"));
    EXPECT_EQ(qelVstBridge::kMaxPrograms, effect->numPrograms);
    EXPECT_EQ(0, effect->flags & ~qelVstBridge::kEffectFlags);
    EXPECT_EQ(0, call(effGetProgram)) << "INT64_MAX is no program";
    char canDo[] = "receiveVstMidiEvent";
    EXPECT_EQ(0, call(effCanDo, 0, 0, canDo)) << "5 is no CanDo answer";
    ERect* rect = reinterpret_cast<ERect*>(1);
    EXPECT_EQ(0, call(effEditGetRect, 0, 0, &rect)) << "no screen is that large";
    EXPECT_EQ(nullptr, rect);
    for (int index = 0; index < 3; ++index) {
        VstParameterProperties properties;
        std::memset(&properties, 0x55, sizeof properties);
        const VstParameterProperties before = properties;
        EXPECT_EQ(0, call(effGetParameterProperties, index, 0, &properties)) << index;
        EXPECT_EQ(0, std::memcmp(&before, &properties, sizeof properties)) << "the host's record stays: " << index;
    }
    VstParameterProperties properties{};
    EXPECT_EQ(1, call(effGetParameterProperties, 3, 0, &properties)) << "a sane answer still crosses";
    EXPECT_STREQ("Level 3", properties.label);
    EXPECT_EQ(7u, starts().size()) << "a fresh helper after each of the six answers refused";
}

// The host's time crosses as its values: the helper's answer is 1, not the
// host's address, and no byte of the segment holds that address.
TEST_F(Seams, NoHostAddressCrossesIntoTheSegment)
{
    ASSERT_NE(nullptr, make("askTime"));
    EXPECT_EQ(1, call(effGetVstVersion)) << "the helper saw a flag, not the host's pointer";
    EXPECT_EQ(1200, call(effGetTailSize)) << "the tempo crossed";
    const auto [bytes, size] = lastSegment();
    ASSERT_NE(nullptr, bytes);
    const uintptr_t address = reinterpret_cast<uintptr_t>(&gTime);
    EXPECT_EQ(nullptr, memmem(bytes, size, &address, sizeof address));
}

// A helper that keeps a call alive with a callback every 5 ms, or answers a
// 64 MiB chunk a byte a piece, has its call end at the call's bound (shortened
// here): it answers 0, and the instance goes on with a fresh helper.
TEST_F(Seams, ACallKeptAliveOrTrickledEndsWithinItsBound)
{
    struct Case {
        const char* script;
        int32_t opcode;
    };
    for (const Case& c : {Case{"keepAlive", effOpen}, Case{"trickle", effGetChunk}}) {
        SCOPED_TRACE(c.script);
        unlink((gFolder + "/starts").c_str());
        setenv("QUOVANE_SCRIPT_ONCE", "1", 1);
        setenv("QUOVANE_VST_CALL_BOUND_MS", "1000", 1);
        ASSERT_NE(nullptr, make(c.script));
        void* data = reinterpret_cast<void*>(1);
        EXPECT_EQ(0, call(c.opcode, 0, 0, &data));
        if (c.opcode == effGetChunk) {
            EXPECT_EQ(nullptr, data);
        }
        call(effMainsChanged, 0, 1);  // a fresh helper, given the state
        ASSERT_EQ(2u, starts().size());
        EXPECT_TRUE(eventually([] { return !running(starts().front()); })) << "the first helper is gone";
        EXPECT_FLOAT_EQ(0.05f, soundingBlock(0.1f)) << "the host carries on with the fresh helper";
        call(effClose);
        effect = nullptr;
    }
}

// A replaced helper reaches nothing of the host's: one that wrote over the
// segment's header and exited, and one that left a child in a session of its
// own (outside the group the bridge ends) writing the blocks, or the calls,
// for ever. The fresh helper starts on a segment of its own, the one before is
// dropped, and the host hears the fresh helper only, block after block.
TEST_F(Seams, NothingOfAReplacedHelperReachesTheHost)
{
    for (const char* script : {"rewriteHeader,plain", "strayAudio,plain", "strayControl,plain"}) {
        SCOPED_TRACE(script);
        unlink((gFolder + "/starts").c_str());
        ASSERT_NE(nullptr, make(script));
        ASSERT_TRUE(eventually([] { return exited(starts().front()); })) << "the first helper exits once it made the effect";
        const size_t leftBehind = std::strncmp(script, "stray", 5) == 0 ? 1 : 0;
        ASSERT_TRUE(eventually([leftBehind] { return strays().size() == leftBehind; }));
        call(effMainsChanged, 0, 1);  // a fresh helper, given the state
        ASSERT_EQ(2u, starts().size());
        EXPECT_EQ(1u, segmentsMapped()) << "the replaced helper's segment is dropped";
        EXPECT_FLOAT_EQ(0.05f, soundingBlock(0.1f)) << "the fresh helper is heard";
        int heard = 0, notTheFreshHelpers = 0;
        for (int k = 0; k < 300; ++k) {
            const float level = 0.001f * static_cast<float>(k % 100 + 1);
            std::vector<float> out;
            block(level, &out);
            for (float v : out) notTheFreshHelpers += v == 0.0f || v == 0.5f * level ? 0 : 1;
            heard += out[0] != 0.0f ? 1 : 0;
        }
        EXPECT_EQ(0, notTheFreshHelpers) << "samples of 300 blocks that the fresh helper did not give";
        EXPECT_GT(heard, 0);
        void* data = nullptr;
        EXPECT_EQ(16, call(effGetChunk, 0, 0, &data)) << "the fresh helper serves the host's calls";
        EXPECT_FLOAT_EQ(0.05f, soundingBlock(0.1f)) << "and plays on";
        EXPECT_EQ(2u, starts().size()) << "no other helper was needed";
        for (pid_t stray : strays()) EXPECT_TRUE(running(stray)) << "the stray wrote its segment all along";
        call(effClose);
        effect = nullptr;
        killStrays();
    }
}

// A helper that keeps every call alive, each fresh one too: the first call
// ends at its bound (shortened here), the next one's restart at that call's
// bound; from then on the instance is silent and each call answers at once,
// reaching no helper, until the back-off (held here for the whole test) is over.
TEST_F(Seams, AHelperThatKeepsEveryCallAliveIsNotRestartedOnEveryCall)
{
    setenv("QUOVANE_VST_CALL_BOUND_MS", "1000", 1);
    setenv("QUOVANE_VST_RESTART_BACKOFF_MS", "300000", 1);
    ASSERT_NE(nullptr, make("keepAlive"));
    auto keptAlive = [] {
        std::lock_guard<std::mutex> guard(gHostLock);
        size_t n = 0;
        for (const Callback& c : gCallbacks) n += c.opcode == audioMasterIdle ? 1 : 0;
        return n;
    };
    EXPECT_EQ(0, call(effOpen));
    const size_t byTheFirst = keptAlive();
    EXPECT_GT(byTheFirst, 0u);
    call(effSetSampleRate, 0, 0, nullptr, 48000.0f);  // a fresh helper, which keeps the open given again alive
    ASSERT_EQ(2u, starts().size());
    for (pid_t pid : starts()) EXPECT_TRUE(eventually([pid] { return !running(pid); }));
    const size_t byBoth = keptAlive();
    EXPECT_GT(byBoth, byTheFirst) << "the fresh helper was given the open";
    for (int k = 0; k < 20; ++k) {
        call(effSetBlockSize, 0, 256);
        call(effMainsChanged, 0, 1);
        EXPECT_EQ(0, call(effGetProgram));
        call(effEditIdle);
        EXPECT_EQ(0.0f, block(0.1f)) << "silent meanwhile";
    }
    EXPECT_EQ(2u, starts().size()) << "no helper was started while the back-off holds";
    EXPECT_EQ(byBoth, keptAlive()) << "no call reached a helper";
}

// A restart that failed is tried again once the back-off is over (shortened
// here), and the instance plays on with the helper started then.
TEST_F(Seams, AFailedRestartIsTriedAgainOnceTheBackOffIsOver)
{
    setenv("QUOVANE_VST_RESTART_BACKOFF_MS", "1", 1);
    ASSERT_NE(nullptr, make("rewriteHeader,noEffect,plain"));
    ASSERT_TRUE(eventually([] { return exited(starts().front()); }));
    call(effMainsChanged, 0, 1);  // the fresh helper makes no effect
    ASSERT_EQ(2u, starts().size());
    EXPECT_EQ(0.0f, block(0.1f)) << "silent meanwhile";
    ASSERT_TRUE(eventually([this] {
        call(effGetProgram);
        return starts().size() == 3;
    })) << "tried again";
    EXPECT_FLOAT_EQ(0.05f, soundingBlock(0.1f)) << "the helper started then is given the state (mains on) and heard";
    EXPECT_EQ(3u, starts().size());
}

// A host saving while no helper answers (a fresh one failed, the back-off
// holds) is given the state kept for a fresh helper, not an empty one.
TEST_F(Seams, AStateAskedForWhileNoHelperAnswersIsTheOneKept)
{
    setenv("QUOVANE_VST_RESTART_BACKOFF_MS", "300000", 1);
    ASSERT_NE(nullptr, make("plain,noEffect"));
    void* data = nullptr;
    ASSERT_EQ(16, call(effGetChunk, 0, 0, &data));
    const std::vector<uint8_t> given(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 16);
    ASSERT_EQ(0, kill(starts().front(), SIGKILL));
    ASSERT_TRUE(eventually([] { return exited(starts().front()); }));
    data = nullptr;
    ASSERT_EQ(16, call(effGetChunk, 0, 0, &data)) << "the fresh helper makes no effect: the kept state answers";
    ASSERT_EQ(2u, starts().size());
    EXPECT_EQ(given, std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 16));
    data = nullptr;
    EXPECT_EQ(0, call(effGetChunk, 1, 0, &data)) << "no program's chunk was kept";
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(2u, starts().size()) << "no helper was started while the back-off holds";
}

// The host's audio thread is in a block of the helper being replaced, whose
// answer is left to a stray of that helper's: the call that restarts does not
// wait for the block, the restart lies within the call's bound (shortened
// here), and the stray's answer to the block, when it comes, is not heard.
TEST_F(Seams, ARestartLiesWithinTheCallsBoundThoughABlockIsUnderWay)
{
    clearStall();
    setenv("QUOVANE_SCRIPT_STALL", gFolder.c_str(), 1);
    setenv("QUOVANE_VST_CALL_BOUND_MS", "1000", 1);
    ASSERT_NE(nullptr, make("holdBlock,plain"));
    // The longest bound a block has: the most frames at the lowest rate (16 s).
    call(effSetSampleRate, 0, 0, nullptr, 1000.0f);
    call(effSetBlockSize, 0, qelVstBridge::kMaxFrames);
    call(effMainsChanged, 0, 1);
    ASSERT_FLOAT_EQ(0.05f, block(0.1f, nullptr, qelVstBridge::kMaxFrames)) << "the first block";
    std::atomic<bool> returned{false};
    std::vector<float> held;
    std::thread audio([&] {
        block(0.1f, &held, qelVstBridge::kMaxFrames);
        returned = true;
    });
    EXPECT_TRUE(eventually([] { return exists("busy"); })) << "the helper left the second block to its stray";
    EXPECT_TRUE(eventually([] { return exited(starts().front()); }));
    void* data = nullptr;
    EXPECT_EQ(16, call(effGetChunk, 0, 0, &data)) << "a fresh helper, made within the call's bound, serves it";
    EXPECT_FALSE(returned) << "the restart did not wait for the block under way";
    EXPECT_EQ(2u, starts().size());
    std::ofstream(gFolder + "/release").close();
    audio.join();
    ASSERT_EQ(size_t(2 * qelVstBridge::kMaxFrames), held.size());
    for (float v : held) ASSERT_EQ(0.0f, v) << "the stray's answer to the block was heard";
    call(effGetProgram);
    EXPECT_EQ(1u, segmentsMapped()) << "the replaced helper's segment is dropped once the audio thread left it";
    EXPECT_FLOAT_EQ(0.05f, soundingBlock(0.1f));
    EXPECT_EQ(2u, starts().size());
    clearStall();
}

// A child the host forked holds a copy of the record: closing it there leaves
// the parent's helper alone, and the parent plays on with it.
TEST_F(Seams, AForkedChildsCloseLeavesTheParentsHelperAlone)
{
    ASSERT_NE(nullptr, make("plain"));
    call(effMainsChanged, 0, 1);
    EXPECT_FLOAT_EQ(0.05f, soundingBlock(0.1f));
    const pid_t child = fork();
    if (child == 0) {
        const intptr_t closed = effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        _exit(closed == 1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    call(effGetProgram);
    EXPECT_FLOAT_EQ(0.05f, soundingBlock(0.1f)) << "the parent's helper still answers";
    EXPECT_EQ(1u, starts().size()) << "no fresh helper was needed";
    EXPECT_TRUE(running(starts().front()));
}

// A host that forks a child without exec and then ends without closing (a
// crash): the child lives on, and the helper still ends with its host.
TEST_F(Seams, AHelperEndsWithItsHostThoughAForkedChildLivesOn)
{
    int news[2];
    ASSERT_EQ(0, pipe(news));
    const pid_t hostProcess = fork();
    if (hostProcess == 0) {
        setenv("QUOVANE_SCRIPT", "plain", 1);
        if (library.entry()(&host) == nullptr) _exit(2);
        pid_t child = fork();
        if (child == 0)
            for (;;) pause();
        if (write(news[1], &child, sizeof child) != sizeof child) _exit(3);
        _exit(0);
    }
    ASSERT_GT(hostProcess, 0);
    close(news[1]);
    pid_t child = -1;
    const bool told = read(news[0], &child, sizeof child) == sizeof child;
    close(news[0]);
    int status = 0;
    ASSERT_EQ(hostProcess, waitpid(hostProcess, &status, 0));
    ASSERT_TRUE(told && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host made no effect";
    ASSERT_EQ(1u, starts().size());
    const pid_t helper = starts().front();
    EXPECT_TRUE(eventually([helper] { return !running(helper); })) << "the child kept the helper";
    EXPECT_TRUE(running(child));
    kill(child, SIGKILL);
}

}  // namespace
