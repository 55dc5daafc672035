#include "plugins/vst/bridge/qelVstBridge.h"

#include "platform/bridge/qelBridgeFutex.h"
#include "platform/bridge/qelBridgeSegments.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace qelVstBridge;

const char* const kLogPrefix = "QuovaneVST";

// Helpers this process started: the first starts the session log, the others add to it.
std::atomic<int> gHelpersStarted{0};
// Counts the forks this process came out of: a bridge made before the last is
// the parent's, and so are its helper and segment.
std::atomic<uint32_t> gForks{0};

// The write ends of the pipes whose end tells each helper that its host is
// gone, plus one (0: a free slot). A child forked without exec closes its copies
// at once, so that a helper still ends with the process that started it.
constexpr int kHostEndSlots = 1024;
std::atomic<int> gHostEnds[kHostEndSlots];

void keepHostEnd(int fd)
{
    for (std::atomic<int>& slot : gHostEnds) {
        int free = 0;
        if (slot.compare_exchange_strong(free, fd + 1)) return;
    }
}

void dropHostEnd(int fd)
{
    for (std::atomic<int>& slot : gHostEnds) {
        int held = fd + 1;
        if (slot.compare_exchange_strong(held, 0)) return;
    }
}

std::string helperPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&qelVstBridgeCreate), &info) == 0 || info.dli_fname == nullptr) return {};
    auto besideOf = [](const std::string& file) {
        const size_t slash = file.rfind('/');
        return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/" + kHelperName;
    };
    // Beside the file as the host named it, else beside the file it links to.
    std::string path = besideOf(info.dli_fname);
    if (access(path.c_str(), X_OK) == 0) return path;
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) != nullptr) path = besideOf(resolved);
    return path;
}

float heldPosition(float value) { return std::min(1.0f, std::max(0.0f, value)); }

// A mutex whose wait has a bound: pthread_mutex_timedlock, which the
// sanitizers know (the standard timed mutex takes another road to the same).
class BoundedMutex {
public:
    BoundedMutex() = default;
    ~BoundedMutex() { pthread_mutex_destroy(&handle); }
    BoundedMutex(const BoundedMutex&) = delete;
    BoundedMutex& operator=(const BoundedMutex&) = delete;

    void lock() { pthread_mutex_lock(&handle); }
    bool try_lock() { return pthread_mutex_trylock(&handle) == 0; }
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& bound)
    {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count() + until.tv_nsec;
        until.tv_sec += static_cast<time_t>(ns / 1000000000);
        until.tv_nsec = static_cast<long>(ns % 1000000000);
        return pthread_mutex_timedlock(&handle, &until) == 0;
    }
    void unlock() { pthread_mutex_unlock(&handle); }

private:
    pthread_mutex_t handle = PTHREAD_MUTEX_INITIALIZER;
};

class Bridge {
public:
    explicit Bridge(audioMasterCallback callback);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    static Bridge* of(AEffect* e) { return e != nullptr ? static_cast<Bridge*>(e->object) : nullptr; }
    bool start();
    AEffect* record() { return &effect; }

    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    template <typename T>
    void process(T** inputs, T** outputs, int32_t frames) noexcept;
    void setParameter(int32_t index, float value) noexcept;
    float getParameter(int32_t index) noexcept;

private:
    // Control side; the control lock is held.
    bool ours() const noexcept { return gForks.load(std::memory_order_relaxed) == forks; }
    bool spawnHelper();
    void stopHelper(bool kill);
    void killHelper();
    const char* helperGone();
    void markDead(const char* why);
    void refuseAnswer(const char* what);
    void restartIfDead();
    bool replayState();
    bool exchange(Message& m, const char* what, int64_t boundNs = kControlBoundNs);
    enum class Reply { kAnswered, kDead, kLate };
    uint32_t post(const Message& m);
    Reply awaitReply(Message& m, const char* what, int64_t boundNs, uint32_t& seen, int64_t& deadline,
                     int64_t patience = INT64_MAX);
    bool settleIdle();
    Reply awaitIdle(int64_t patience);
    void idleEditor();
    void answerCallback();
    bool callbackAllowed(int32_t opcode, int32_t index, int64_t value, float& opt, bool nullEffect) const noexcept;
    bool answerAllowed(int32_t opcode, const Message& m, const char* answer) const noexcept;
    void deliverQueued();
    void beginCall() noexcept { callDeadline = qelNowNs() + callBoundNs; }
    void awaitAnswers(Parameters& p) noexcept;
    void takeRecord(const Message& m, bool first = false);
    void takeShapes();
    void noteAutomation(int32_t index, float value) noexcept;
    bool holdsControl() const noexcept { return pthread_equal(controlHolder.load(), pthread_self()) != 0; }
    intptr_t forward(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t getChunk(void** data, bool preset);
    bool readChunk(bool preset, std::vector<uint8_t>& bytes);
    void keepProgramState();
    void followEffectProgram(int32_t opcode);
    intptr_t setChunk(const uint8_t* data, size_t size, bool preset);
    bool sendChunk(const uint8_t* data, size_t size, bool preset, bool& taken);
    void remember(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void replayParameters(uint32_t from, uint32_t until);

    // Audio side.
    void followSegment(const qelBridgeSegments::Entry& in) noexcept;
    void storeEvents(const VstEvents* events) noexcept;
    template <typename T>
    bool processPiece(T** inputs, T** outputs, int32_t offset, int32_t frames, bool withEvents) noexcept;
    template <typename T>
    bool silenceHolds(T** inputs, int32_t frames) const noexcept;
    void followProcessor() noexcept;
    void stir() noexcept { stirs.fetch_add(1, std::memory_order_release); }

    AEffect effect{};
    audioMasterCallback host;
    // One control call at a time. Its holder may be called again from inside a
    // host callback it makes (VST 2 allows it): such a call is served as a
    // nested call, without the lock. The audio thread only tries it.
    BoundedMutex controlLock;
    std::atomic<pthread_t> controlHolder{};
    // A fresh segment for each helper, the header written here: nothing an
    // earlier helper or a process it left behind holds is read again. The
    // control side's channel is the current one, or the one a helper is being
    // started on; other threads enter the current one.
    qelBridgeSegments segments;
    Channel* channel = nullptr;
    pid_t pid = -1;
    const uint32_t forks = gForks.load();  // the process that starts and ends the helpers: ours()
    int hostEnd = -1;  // the write end of the pipe whose end tells the helper we are gone
    bool controlUp = false;
    bool wantRestart = false;
    bool haveRecord = false;
    bool replaying = false;  // a fresh helper is given the kept state: nothing of it changes
    // The end of the control call under way (nested calls share it); callBoundNs
    // is kCallBoundNs, or less where QUOVANE_VST_CALL_BOUND_MS asks (the tests).
    int64_t callDeadline = INT64_MAX;
    int64_t callBoundNs = kCallBoundNs;
    int64_t hostCallNs = 0;  // when the host's call under way came
    bool inCallback = false;  // a host callback of the helper's is being made: calls now are nested
    // Restarts that failed in a row (the helper could not be made or given the
    // state); after one, none is tried before nextRestartNs.
    int failedRestarts = 0;
    int64_t nextRestartNs = 0;
    int64_t restartBackOffNs = kRestartBackOffNs;
    std::string helper;
    // An effEditIdle the helper has not answered yet: the next call waits for it first.
    bool idlePosted = false;
    uint32_t idleSeen = 0;
    int64_t idleDeadline = 0;

    std::atomic<bool> audioUp{false};
    // The publication of the segment whose answers the host may hear (0: none):
    // a block that entered another, or whose answer came once it changed, is silence.
    std::atomic<uint32_t> liveGeneration{0};
    std::atomic<pid_t> helperPid{-1};  // for the audio thread
    std::atomic<pthread_t> audioThread{};  // the thread of the last block
    std::atomic<bool> inProcess{false};
    std::atomic<float> rate{44100.0f};
    std::atomic<bool> firstBlock{true};
    // Bumped by whatever the host sends that may change the effect's blocks
    // (parameter writes, calls); a settled silence ends with it.
    std::atomic<uint32_t> stirs{0};

    // Owned by the audio thread; what it keeps of a helper goes when it enters a
    // fresh helper's segment.
    Channel* audioChannel = nullptr;  // the segment of the block under way
    uint32_t audioGeneration = 0;
    uint32_t sequence = 0;
    uint32_t outstanding = 0;  // a block that timed out, still unanswered
    int64_t outstandingSince = 0;
    int32_t processor = -1;  // as the helper was last told
    pthread_t idThread{};    // the thread whose id is threadId
    uint32_t threadId = 0;
    // The turns are slept on while they work: the kernel has the locks, and the
    // helper's answers and its locks agree (a helper that holds a turn past its
    // reply, or names a thread that is not its own, is waited for on the reply
    // word from then on). turnOwner: the helper's thread the turns named last.
    bool turnsWork = true;
    uint32_t turnOwner = 0;
    // The last reply said settled: silent blocks go unsent while neither
    // count has moved since that block was posted.
    bool settled = false;
    int32_t settledSampleBytes = 0;
    uint32_t settledStirs = 0;        // ours
    uint32_t settledHelperStirs = 0;  // the helper's
    VstEvent events[kMaxEvents];
    int32_t eventCount = 0;

    // The last state the host set and the effect took, for a fresh helper, in
    // the order it was made: the program last selected (or that a chunk got was
    // taken in), the last chunk (set and taken, got, or got from the effect
    // right after a program it took: what the program left alone is in it),
    // and the host's last write of each parameter. Each is stamped from one
    // counter, and a fresh helper is given them in the order of their stamps.
    bool opened = false;
    float stateRate = 0.0f;
    intptr_t stateBlockSize = 0;
    intptr_t mains = -1;
    bool processing = false;
    intptr_t stateProgram = -1;
    int32_t effectProgram = -1;  // as the last answer gave it
    int32_t programSeen = -1;    // as it stood after the last call but an idle one
    std::vector<uint8_t> stateChunk;
    bool stateChunkPreset = false;
    std::atomic<uint32_t> epoch{1};
    uint32_t programEpoch = 1;
    uint32_t chunkEpoch = 0;  // 0: no chunk since the program
    std::atomic<uint32_t> writtenIn[kMaxParameters];  // 0: never written
    std::atomic<float> written[kMaxParameters];       // the host's own positions, held to 0..1
    std::atomic<uint32_t> lastWrite{0};               // the newest write's stamp
    std::atomic<uint32_t> answersGivenUp{0};          // a write whose answer was waited for in vain
    // When the host's last chunk that the effect took was set (0: none): the
    // effect holds off program changes for a while after it, and so does a
    // fresh helper given that state.
    int64_t chunkTakenNs = 0;
    intptr_t editorWindow = 0;
    struct VendorCall {
        intptr_t value;
        float opt;
        std::string text;
    };
    std::vector<VendorCall> vendorCalls;
    // How the effect holds each parameter: checked copies of the first helper's
    // (a fresh one makes the same effect), fixed from then on.
    ParameterShape shapes[kMaxParameters] = {};

    std::vector<uint8_t> hostChunk;  // the last getChunk's bytes, valid until the next or close
    ERect rect{};
};

// ---------------------------------------------------------------------------
// Entry points of the record.

intptr_t dispatchEntry(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Bridge* b = Bridge::of(e);
    return b != nullptr ? b->dispatch(opcode, index, value, ptr, opt) : 0;
}

void processNothing(AEffect*, float**, float**, int32_t) {}

void processEntry(AEffect* e, float** inputs, float** outputs, int32_t frames)  // audio thread
{
    if (Bridge* b = Bridge::of(e)) b->process(inputs, outputs, frames);
}

void processDoubleEntry(AEffect* e, double** inputs, double** outputs, int32_t frames)  // audio thread
{
    if (Bridge* b = Bridge::of(e)) b->process(inputs, outputs, frames);
}

void setParameterEntry(AEffect* e, int32_t index, float value)
{
    if (Bridge* b = Bridge::of(e)) b->setParameter(index, value);
}

float getParameterEntry(AEffect* e, int32_t index)
{
    Bridge* b = Bridge::of(e);
    return b != nullptr ? b->getParameter(index) : 0.0f;
}

// ---------------------------------------------------------------------------

Bridge::Bridge(audioMasterCallback callback) : host(callback)
{
    effect.magic = kEffectMagic;
    effect.dispatcher = &dispatchEntry;
    effect.process = &processNothing;
    effect.setParameter = &setParameterEntry;
    effect.getParameter = &getParameterEntry;
    effect.processReplacing = &processEntry;
    effect.ioRatio = 1.0f;
    effect.object = this;
    for (auto& w : writtenIn) w.store(0);
    for (auto& w : written) w.store(0.0f);
    helper = helperPath();
    // Only ever shorter: a test's way to see the whole call's bound without waiting for it.
    if (const char* bound = std::getenv("QUOVANE_VST_CALL_BOUND_MS")) {
        const long long ms = std::atoll(bound);
        if (ms > 0 && ms < kCallBoundNs / kMs) callBoundNs = ms * kMs;
    }
    // A test's way to see the back-off end, or to hold it for the whole test.
    if (const char* backOff = std::getenv("QUOVANE_VST_RESTART_BACKOFF_MS")) {
        const long long ms = std::atoll(backOff);
        if (ms > 0 && ms <= kRestartBackOffMaxNs / kMs) restartBackOffNs = ms * kMs;
    }
}

Bridge::~Bridge()
{
    stopHelper(false);
    // The audio thread leaves its segment within its own bound; the segments go with this.
    for (const int64_t until = qelNowNs() + kExitBoundNs; ours() && inProcess.load() && qelNowNs() < until;) {
        struct timespec pause{0, kMs / 10};
        nanosleep(&pause, nullptr);
    }
}

bool Bridge::start()
{
    std::lock_guard<BoundedMutex> guard(controlLock);
    beginCall();
    return spawnHelper();
}

// Starts the helper on a segment of its own and makes its effect; the control
// lock is held and audioUp is false. Made, the segment becomes the current
// one (the one before is dropped once no thread is in it); the helper applies
// only what is given to it from here on.
bool Bridge::spawnHelper()
{
    const int slot = segments.make(sizeof(Channel));
    if (slot < 0) {
        std::fprintf(stderr, "%s: no shared memory for the helper\n", kLogPrefix);
        return false;
    }
    segments.lock(slot);
    Channel* const before = channel;
    channel = new (segments.data(slot)) Channel();  // the header the helper checks: ours, every time
    idlePosted = false;
    auto fail = [&] {
        segments.discard(slot);
        channel = before;
        return false;
    };

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return fail();
    const int segmentDescriptor = segments.fd(slot);
    const std::string segmentFd = std::to_string(segmentDescriptor);
    const std::string hostFd = std::to_string(pipeEnds[0]);
    const bool joins = gHelpersStarted.fetch_add(1) > 0;
    char* const argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>("--segment"),
                          const_cast<char*>(segmentFd.c_str()), const_cast<char*>("--host"),
                          const_cast<char*>(hostFd.c_str()), const_cast<char*>(joins ? "--joins-session" : nullptr),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A descriptor duplicated onto itself loses close-on-exec in the child only.
    posix_spawn_file_actions_adddup2(&actions, segmentDescriptor, segmentDescriptor);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], pipeEnds[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A group of its own: a helper started through a wrapper ends with all it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const int failed = posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv, environ);
    helperPid.store(failed == 0 ? pid : -1, std::memory_order_relaxed);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    if (failed != 0) {
        close(pipeEnds[1]);
        pid = -1;
        std::fprintf(stderr, "%s: cannot start %s: %s\n", kLogPrefix, helper.c_str(), std::strerror(failed));
        return fail();
    }
    hostEnd = pipeEnds[1];
    keepHostEnd(hostEnd);
    controlUp = true;
    Message m{};
    m.opcode = kCreate;
    if (!exchange(m, "making the effect", kCreateBoundNs) || m.result == 0) {
        std::fprintf(stderr, "%s: the helper %s made no effect\n", kLogPrefix, helper.c_str());
        stopHelper(true);
        return fail();
    }
    takeRecord(m, !haveRecord);
    if (!haveRecord) takeShapes();
    haveRecord = true;
    programSeen = effectProgram;
    wantRestart = false;
    // Host threads move to it; the one before is dropped once none is in it.
    liveGeneration.store(segments.publish(slot));
    segments.dropRetired();
    audioUp.store(true);
    return true;
}

// The record a host holds: its shape (counts, identity, processing entries) is
// the first helper's and stays; what a host may see change (the flags but the
// double one, the delay) follows the answers.
void Bridge::takeRecord(const Message& m, bool first)
{
    EffectRecord r{};
    std::memcpy(&r, m.text, sizeof r);
    r.flags &= kEffectFlags;
    const int32_t programs = first ? std::min(std::max(r.numPrograms, 0), kMaxPrograms) : effect.numPrograms;
    effectProgram = r.program >= 0 && r.program < programs ? r.program : -1;
    // Written only when changed: other host threads read these fields.
    auto take = [](auto& field, auto value) {
        if (field != value) field = value;
    };
    const int32_t doubles = first ? (r.flags & effFlagsCanDoubleReplacing) : (effect.flags & effFlagsCanDoubleReplacing);
    take(effect.flags, (r.flags & ~effFlagsCanDoubleReplacing) | doubles);
    take(effect.initialDelay, std::min(std::max(r.initialDelay, 0), 1 << 20));
    take(effect.ioRatio, std::isfinite(r.ioRatio) && r.ioRatio > 0.0f ? r.ioRatio : 1.0f);
    if (!first) return;
    effect.numPrograms = programs;
    effect.numParams = std::min(std::max(r.numParams, 0), kMaxParameters);
    effect.numInputs = std::min(std::max(r.numInputs, 0), kMaxChannels);
    effect.numOutputs = std::min(std::max(r.numOutputs, 0), kMaxChannels);
    effect.uniqueID = r.uniqueID;
    effect.version = r.version;
    // Offered only when the effect takes doubles: a host that calls it gets them.
    effect.processDoubleReplacing = doubles != 0 ? &processDoubleEntry : nullptr;
}

void Bridge::takeShapes()
{
    for (int i = 0; i < kMaxParameters; ++i) {
        ParameterShape shape;
        std::memcpy(&shape, &channel->parameters.shape[i], sizeof shape);
        shapes[i] = checkedShape(shape);
    }
}

void Bridge::killHelper()
{
    if (pid > 0 && ours()) ::kill(-pid, SIGKILL);
}

// Ends the helper: asked to close (kill false) it gets kExitBoundNs to exit,
// then it is killed; the control lock is held. A forked child leaves the
// parent's helper alone.
void Bridge::stopHelper(bool kill)
{
    audioUp.store(false);
    controlUp = false;
    if (!ours()) {  // the fork closed this copy of the pipe's end; no audio thread came along
        hostEnd = -1;
        pid = -1;
        return;
    }
    // The audio thread is not waited for: it may stay in the segment, which is
    // not dropped while it is.
    if (hostEnd >= 0) {
        dropHostEnd(hostEnd);
        close(hostEnd);
    }
    hostEnd = -1;
    if (pid <= 0) return;
    if (kill) killHelper();
    const int64_t until = qelNowNs() + kExitBoundNs;
    for (;;) {
        int status = 0;
        // Ended but not yet reaped, its group id still its own: what it started ends too.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            killHelper();
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD)) break;  // ECHILD: the host reaps children itself
        if (qelNowNs() > until) {
            killHelper();
            // A killed process ends at once unless the kernel holds it: then it is left unreaped.
            if (waitpid(pid, &status, WNOHANG) == 0) {
                struct timespec pause{0, 10 * kMs};
                nanosleep(&pause, nullptr);
                waitpid(pid, &status, WNOHANG);
            }
            break;
        }
        struct timespec pause{0, kMs};
        nanosleep(&pause, nullptr);
    }
    pid = -1;
    helperPid.store(-1, std::memory_order_relaxed);
}

// Null while the helper runs, else what became of it.
const char* Bridge::helperGone()
{
    if (pid <= 0) return "is not running";
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == 0) return nullptr;
    if (got < 0) return errno != ECHILD || ::kill(pid, 0) != 0 ? "is gone" : nullptr;
    if (WIFSTOPPED(status)) return "was stopped by a signal and answers nothing";
    if (WIFSIGNALED(status)) return "was ended by a signal";
    return "exited";
}

void Bridge::markDead(const char* why)
{
    if (!controlUp && wantRestart) return;
    std::fprintf(stderr, "%s: the helper %s; the plug-in is silent until a fresh helper starts\n", kLogPrefix, why);
    audioUp.store(false);
    liveGeneration.store(0);  // a block under way hears nothing more of it
    controlUp = false;
    wantRestart = true;
}

// An answer past its bounds: the call fails and the helper is replaced.
void Bridge::refuseAnswer(const char* what)
{
    const std::string why = std::string("answered out of bounds while ") + what;
    markDead(why.c_str());
    killHelper();
}

// A helper that died, stopped answering or whose audio gave up is replaced by
// a fresh one given the last state the host set, within the bound of the call
// under way; the control lock is held. After a restart that failed, the next
// is tried only once the back-off is over: until then each call answers at once.
void Bridge::restartIfDead()
{
    segments.dropRetired();
    if (controlUp && !audioUp.load() && !wantRestart) markDead("stopped answering audio blocks");
    if (controlUp)
        if (const char* why = helperGone()) markDead(why);
    const int64_t began = qelNowNs();
    if (!wantRestart || (failedRestarts > 0 && began < nextRestartNs) || began >= callDeadline) return;
    stopHelper(true);
    if (spawnHelper() && replayState()) {
        failedRestarts = 0;
        Message m{};
        m.opcode = kLog;
        std::snprintf(m.text, sizeof m.text,
                      "The plug-in's helper process stopped answering; a fresh one was started with the last state "
                      "the host set.");
        exchange(m, "logging");
        std::fprintf(stderr, "%s: a fresh helper took over\n", kLogPrefix);
        return;
    }
    // Twice as long after each failure, and at least four times what the attempt
    // took: a helper that keeps each call alive holds the host's thread a fifth
    // of the time at most.
    ++failedRestarts;
    const int64_t doubled = restartBackOffNs << std::min(failedRestarts - 1, 20);
    const int64_t backOff = std::min(kRestartBackOffMaxNs, std::max(doubled, 4 * (qelNowNs() - began)));
    nextRestartNs = qelNowNs() + backOff;
    std::fprintf(stderr, "%s: the helper could not be restarted; the next try is in %lld s at the earliest\n",
                 kLogPrefix, static_cast<long long>(backOff / (1000 * kMs)));
}

// Writes the host's positions stamped in [from, until) again, with their
// stamps (from 0: since the first, until 0: to the last): the helper applies
// them in that order, before its next call.
void Bridge::replayParameters(uint32_t from, uint32_t until)
{
    Parameters& p = channel->parameters;
    const uint32_t base = epoch.load() + 1;
    auto age = [base](uint32_t stamp) { return base - stamp; };  // by age: the counter may have wrapped
    bool any = false;
    for (int i = 0; i < effect.numParams; ++i) {
        const uint32_t in = writtenIn[i].load();
        if (in == 0 || (from != 0 && age(in) > age(from)) || (until != 0 && age(in) <= age(until))) continue;
        p.wanted[i].store(written[i].load());
        p.stamp[i].store(in);
        p.dirty[i].store(1);
        any = true;
    }
    if (!any) return;
    p.pending.store(1);
    qelFutexWake(p.pending);
}

bool Bridge::replayState()
{
    audioUp.store(false);  // until the state is in: the first blocks of a fresh helper are silent
    replaying = true;  // what goes again is the state already kept
    if (opened) forward(effOpen, 0, 0, nullptr, 0.0f);
    if (stateRate > 0.0f) forward(effSetSampleRate, 0, 0, nullptr, stateRate);
    if (stateBlockSize > 0) forward(effSetBlockSize, 0, stateBlockSize, nullptr, 0.0f);
    for (VendorCall& v : vendorCalls)
        forward(effVendorSpecific, kQelVendorSpecificIndex, v.value, v.text.empty() ? nullptr : v.text.data(), v.opt);
    // Every write the host made, in its order around the program and the chunk.
    replayParameters(0, programEpoch);
    if (stateProgram >= 0) forward(effSetProgram, 0, stateProgram, nullptr, 0.0f);
    uint32_t after = programEpoch;
    if (chunkEpoch != 0) {
        replayParameters(programEpoch, chunkEpoch);
        bool taken = false;
        sendChunk(stateChunk.data(), stateChunk.size(), stateChunkPreset, taken);
        after = chunkEpoch;
    }
    replayParameters(after, 0);
    if (mains > 0) forward(effMainsChanged, 0, mains, nullptr, 0.0f);
    if (processing) forward(effStartProcess, 0, 0, nullptr, 0.0f);
    if (editorWindow != 0) forward(effEditOpen, 0, 0, reinterpret_cast<void*>(editorWindow), 0.0f);
    replaying = false;
    programSeen = effectProgram;
    if (!controlUp) return false;
    audioUp.store(true);
    return true;
}

// Posts a copy of m and waits for the reply, answering the host callbacks the
// helper makes meanwhile; the reply is copied back into m. False when the
// helper died, gave no sign of life within boundNs, or the call it is part of
// passed its whole bound (callDeadline): it is then marked dead.
bool Bridge::exchange(Message& m, const char* what, int64_t boundNs)
{
    if (!controlUp || !settleIdle()) return false;
    uint32_t seen = post(m);
    int64_t deadline = std::min(qelNowNs() + boundNs, callDeadline);
    return awaitReply(m, what, boundNs, seen, deadline) == Reply::kAnswered;
}

// Posts a copy of m; answers the reply word as it was before.
uint32_t Bridge::post(const Message& m)
{
    Control& c = channel->control;
    std::memcpy(&c.call, &m, sizeof m);
    const uint32_t seen = c.toHost.load();
    c.phase.store(kRequest, std::memory_order_release);
    c.toHelper.fetch_add(1, std::memory_order_release);
    qelFutexWake(c.toHelper);
    return seen;
}

// Waits for the reply to the call posted, answering the host callbacks the
// helper makes meanwhile (each one moves the deadline boundNs on, within the
// call's whole bound). kDead: the
// helper died or passed the deadline, and is marked dead. kLate: no reply by
// patience; the call stays posted and the wait can go on from seen.
Bridge::Reply Bridge::awaitReply(Message& m, const char* what, int64_t boundNs, uint32_t& seen, int64_t& deadline,
                                 int64_t patience)
{
    Control& c = channel->control;
    for (;;) {
        const uint32_t now =
            qelAwaitChange(c.toHost, seen, std::min(std::min(deadline, patience), qelNowNs() + kHostSliceNs));
        if (now != seen) {
            seen = now;
            const uint32_t phase = c.phase.load(std::memory_order_acquire);
            if (phase == kReply) {
                c.phase.store(kIdle);
                std::memcpy(&m, &c.call, sizeof m);
                m.text[sizeof m.text - 1] = '\0';
                if (m.payloadBytes > kPayloadBytes) {
                    refuseAnswer(what);
                    return Reply::kDead;
                }
                return Reply::kAnswered;
            }
            if (phase == kCallback) {
                answerCallback();
                deadline = std::min(qelNowNs() + boundNs, callDeadline);  // alive, within the call's bound
                c.phase.store(kCallbackDone, std::memory_order_release);
                c.toHelper.fetch_add(1, std::memory_order_release);
                qelFutexWake(c.toHelper);
            }
            continue;
        }
        if (const char* gone = helperGone()) {
            const std::string why = std::string(gone) + " while " + what;
            markDead(why.c_str());
            return Reply::kDead;
        }
        if (qelNowNs() >= deadline) {
            const std::string why =
                std::string(deadline == callDeadline ? "did not finish the call within its bound while "
                                                     : "did not answer in time while ") +
                what;
            markDead(why.c_str());
            killHelper();
            return Reply::kDead;
        }
        if (qelNowNs() >= patience) return Reply::kLate;
    }
}

// The outstanding idle call's reply, waited for until patience.
Bridge::Reply Bridge::awaitIdle(int64_t patience)
{
    idlePosted = false;  // a call the host makes from a callback answered here posts its own
    Message m{};
    const Reply r = awaitReply(m, "idling the editor", kControlBoundNs, idleSeen, idleDeadline, patience);
    if (r == Reply::kLate) idlePosted = true;
    if (r == Reply::kAnswered) takeRecord(m);
    return r;
}

// An idle call still unanswered is answered before the next call goes.
bool Bridge::settleIdle() { return !idlePosted || awaitIdle(INT64_MAX) == Reply::kAnswered; }

// effEditIdle only pumps the editor's events: the host's thread waits at most
// kIdleWaitNs for it. A helper busy elsewhere (a dialog's loop, a long load,
// stopped) answers later; until it has, each idle call only looks for the answer.
void Bridge::idleEditor()
{
    const int64_t patience = qelNowNs() + kIdleWaitNs;
    if (idlePosted && awaitIdle(patience) != Reply::kAnswered) return;
    if (!controlUp) return;
    Message m{};
    m.opcode = effEditIdle;
    idleSeen = post(m);
    idleDeadline = std::min(qelNowNs() + kControlBoundNs, callDeadline);
    awaitIdle(patience);
}

// A host callback the helper made while serving a control call: made here, on
// the host's thread that is waiting for that call.
void Bridge::answerCallback()
{
    // Read once into our own copy: a call the host makes from inside this
    // callback may bring callbacks of its own through the same message.
    Message m;
    std::memcpy(&m, &channel->control.callback, sizeof m);
    intptr_t result = 0;
    char text[kTextBytes];
    std::memcpy(text, m.text, sizeof text);
    text[kVstMaxVendorStrLen] = '\0';  // room for the host's longest answer, and the end of a CanDo's question
    const bool nullEffect = (m.flags & kNullEffect) != 0;
    if (host != nullptr && crossesToHost(m.opcode, false) && callbackAllowed(m.opcode, m.index, m.value, m.opt, nullEffect)) {
        AEffect* self = nullEffect ? nullptr : &effect;
        const bool withText = m.opcode == audioMasterGetVendorString || m.opcode == audioMasterGetProductString ||
                              m.opcode == audioMasterCanDo;
        if (m.opcode == audioMasterGetVendorString || m.opcode == audioMasterGetProductString) text[0] = '\0';
        if (m.opcode == audioMasterAutomate) noteAutomation(m.index, m.opt);
        const bool outer = inCallback;
        inCallback = true;
        result = host(self, m.opcode, m.index, static_cast<intptr_t>(m.value), withText ? text : nullptr, m.opt);
        inCallback = outer;
    }
    Message& answer = channel->control.callback;
    // The time's answer is the host's address: only whether there is one crosses.
    answer.result = m.opcode == audioMasterGetTime ? (result != 0 ? 1 : 0) : result;
    if (m.opcode == audioMasterGetVendorString || m.opcode == audioMasterGetProductString) {
        text[kVstMaxVendorStrLen] = '\0';
        std::memcpy(answer.text, text, kVstMaxVendorStrLen + 1);
    } else if (m.opcode == audioMasterGetTime) {
        // The answer is the host's record: its bytes cross, the helper points at
        // its copy; the host's address stays here.
        if (result != 0) std::memcpy(answer.text, reinterpret_cast<const void*>(result), sizeof(VstTimeInfo));
    }
}

// What a host callback from the helper may carry, checked before the host
// sees it: what the effect itself would send. A position is finite and held to
// 0..1 (the effect's own rounding may pass 1 by a little); an index names a
// parameter of the record; a window size fits on a screen. Notifications of
// the effect are made with its record.
bool Bridge::callbackAllowed(int32_t opcode, int32_t index, int64_t value, float& opt, bool nullEffect) const noexcept
{
    const bool parameter = index >= 0 && index < effect.numParams;
    switch (opcode) {
    case audioMasterAutomate:
        if (nullEffect || !parameter || !std::isfinite(opt)) return false;
        opt = heldPosition(opt);
        return true;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        return !nullEffect && parameter;
    case audioMasterSizeWindow:
        return !nullEffect && index > 0 && index <= kMaxWindowExtent && value > 0 && value <= kMaxWindowExtent;
    case audioMasterIdle:
    case audioMasterWantMidi:
    case audioMasterNeedIdle:
    case audioMasterUpdateDisplay:
        return !nullEffect;
    default:
        return true;  // questions, answered by the host
    }
}

// The effect moved a parameter itself (its editor, MIDI): the host reads it
// back as the effect now holds it, unless a write of its own is on its way.
void Bridge::noteAutomation(int32_t index, float value) noexcept
{
    if (!(index >= 0 && index < effect.numParams) || !std::isfinite(value)) return;
    Parameters& p = channel->parameters;
    if (p.dirty[index].load() == 0) p.current[index].store(heldPosition(value));
}

// Host callbacks the helper made outside a control call (its editor's own
// events, its audio thread): delivered now, on a host thread outside audio.
void Bridge::deliverQueued()
{
    if (channel == nullptr || host == nullptr || !controlUp) return;  // a dead helper's rings are not read
    QueuedCallback q{};
    for (auto* ring : {&channel->control.fromOthers, &channel->control.fromAudio}) {
        // At most a ring's worth: the counts are the helper's to write.
        for (int n = 0; n < 256 && ring->pop(q); ++n) {
            if (!crossesToHost(q.opcode, true) || !callbackAllowed(q.opcode, q.index, q.value, q.opt, false)) continue;
            if (q.opcode == audioMasterAutomate) noteAutomation(q.index, q.opt);
            host(&effect, q.opcode, q.index, static_cast<intptr_t>(q.value), nullptr, q.opt);
        }
    }
}

void Bridge::remember(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        opened = true;
        break;
    case effSetSampleRate:
        stateRate = opt;
        if (opt > 0.0f) rate.store(opt);
        firstBlock.store(true);
        break;
    case effSetBlockSize:
        stateBlockSize = value;
        firstBlock.store(true);
        break;
    case effMainsChanged:
        mains = value;
        firstBlock.store(true);
        break;
    case effStartProcess:
        processing = true;
        break;
    case effStopProcess:
        processing = false;
        break;
    case effEditOpen:
        editorWindow = reinterpret_cast<intptr_t>(ptr);
        break;
    case effEditClose:
        editorWindow = 0;
        break;
    case effVendorSpecific:
        if (index == kQelVendorSpecificIndex && value != kQelVendorRefreshArea && value != kQelVendorLog) {
            VendorCall call{value, opt,
                            value == kQelVendorGuiOverrides && ptr != nullptr ? std::string(static_cast<const char*>(ptr)) : ""};
            vendorCalls.erase(std::remove_if(vendorCalls.begin(), vendorCalls.end(),
                                             [&](const VendorCall& v) { return v.value == value; }),
                              vendorCalls.end());
            vendorCalls.push_back(call);
        }
        break;
    default:
        break;
    }
}

intptr_t Bridge::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // In a child the host forked, the helper is the parent's: nothing of ours
    // may reach it, and closing ends only this copy of the record.
    if (!ours()) {
        if (opcode == effClose) {
            pid = -1;
            delete this;
            return 1;
        }
        if (encodingOf(opcode, value, index).crossing == Crossing::kTextOut && ptr != nullptr)
            static_cast<char*>(ptr)[0] = '\0';
        return 0;
    }
    // The events of the next block, from the host's audio thread.
    if (opcode == effProcessEvents) {
        storeEvents(static_cast<const VstEvents*>(ptr));
        return 1;
    }
    // A call from inside one of our host callbacks, on the thread that made it:
    // the helper is waiting for that callback's answer and serves this first.
    if (holdsControl()) {
        if (opcode == effClose) return 0;  // the record is in use further up this thread
        remember(opcode, index, value, ptr, opt);
        const bool stirring = stirsEffect(opcode);
        if (stirring) stir();
        const intptr_t result = forward(opcode, index, value, ptr, opt);
        if (stirring) stir();
        return result;
    }
    std::unique_lock<BoundedMutex> guard(controlLock, std::defer_lock);
    // A host that makes a call from its audio thread gets no answer rather than
    // a wait behind another thread's call (a chunk load takes seconds).
    const pthread_t audio = audioThread.load(std::memory_order_relaxed);
    const bool fromAudio = audio != pthread_t{} && pthread_equal(audio, pthread_self());
    // The idle call only pumps the editor: while another thread's call is served it has nothing to do.
    const bool idling = opcode == effEditIdle;
    if (fromAudio || idling ? !guard.try_lock()
                            : !guard.try_lock_for(std::chrono::nanoseconds(kControlLockBoundNs))) {
        if (!fromAudio && !idling)
            std::fprintf(stderr, "%s: call %d waited %lld s for another thread's call; it answers 0\n", kLogPrefix,
                         static_cast<int>(opcode), static_cast<long long>(kControlLockBoundNs / (1000 * kMs)));
        if (encodingOf(opcode, value, index).crossing == Crossing::kTextOut && ptr != nullptr)
            static_cast<char*>(ptr)[0] = '\0';
        return 0;
    }
    controlHolder.store(pthread_self());
    struct Release {
        std::atomic<pthread_t>* holder;
        ~Release()
        {
            if (holder != nullptr) holder->store(pthread_t{});
        }
    } release{&controlHolder};  // before the guard unlocks: declared after it
    if (opcode == effClose) {
        bool closed = false;
        beginCall();
        if (controlUp && helperGone() == nullptr) {
            Message m{};
            m.opcode = effClose;
            closed = exchange(m, "closing");
        }
        stopHelper(!closed);
        controlHolder.store(pthread_t{});
        release.holder = nullptr;
        guard.unlock();
        delete this;
        return 1;
    }
    hostCallNs = qelNowNs();
    beginCall();  // a restart it needs is within its bound
    restartIfDead();
    deliverQueued();
    if (idling) {
        idleEditor();
        deliverQueued();
        return 0;
    }
    remember(opcode, index, value, ptr, opt);
    // Before, so that no silence is held while the call is under way; after,
    // for blocks that came meanwhile and were answered settled.
    const bool stirring = stirsEffect(opcode);
    if (stirring) stir();
    const intptr_t result = forward(opcode, index, value, ptr, opt);
    if (stirring) stir();
    followEffectProgram(opcode);
    return result;
}

intptr_t Bridge::forward(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    const Encoding encoding = encodingOf(opcode, value, index);
    auto noAnswer = [&] {
        if (encoding.crossing == Crossing::kTextOut && ptr != nullptr) static_cast<char*>(ptr)[0] = '\0';
        if (encoding.crossing == Crossing::kRectOut && ptr != nullptr) *static_cast<ERect**>(ptr) = nullptr;
        return intptr_t{0};
    };
    if (!controlUp || encoding.crossing == Crossing::kRefused) return noAnswer();
    if (opcode == effGetChunk) return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    if (opcode == effSetChunk) {
        if (ptr == nullptr || value <= 0 || static_cast<uint64_t>(value) > kMaxChunkBytes) return 0;
        return setChunk(static_cast<const uint8_t*>(ptr), static_cast<size_t>(value), index != 0);
    }
    Message m{};
    m.opcode = opcode;
    m.index = index;
    m.value = value;
    m.opt = opt;
    std::memset(m.text, 0, sizeof m.text);
    switch (encoding.crossing) {
    case Crossing::kTextIn:
        if (ptr != nullptr) std::snprintf(m.text, sizeof m.text, "%s", static_cast<const char*>(ptr));
        if (ptr == nullptr && opcode != effVendorSpecific) return 0;
        break;
    case Crossing::kRectIn:
        if (ptr != nullptr) std::memcpy(m.text, ptr, sizeof(ERect));
        break;
    case Crossing::kWindowIn:
        m.value = reinterpret_cast<intptr_t>(ptr);
        break;
    case Crossing::kTextOut:
    case Crossing::kPropertiesOut:
    case Crossing::kRectOut:
        if (ptr == nullptr) return 0;
        break;
    default:
        break;
    }
    if (opcode == effVendorSpecific && ptr != nullptr) m.flags = kHasPointer;
    const int32_t programBefore = effectProgram;
    const Message call = m;
    if (!exchange(m, "serving a host call")) {
        // The effect in process would have taken the program: a fresh helper,
        // given the state before it, is asked again.
        if (opcode != effSetProgram || replaying || inCallback) return noAnswer();
        restartIfDead();
        m = call;
        if (!controlUp || !exchange(m, "serving a host call")) return noAnswer();
    }
    takeRecord(m);  // a call may change the flags (an editor refused) or the delay
    const char* answer = m.text + sizeof(EffectRecord);
    if (!answerAllowed(opcode, m, answer)) {
        refuseAnswer("serving a host call");
        return noAnswer();
    }
    switch (encoding.crossing) {
    case Crossing::kTextOut: {
        const size_t length = strnlen(answer, encoding.limit - 1);
        std::memcpy(ptr, answer, length);
        static_cast<char*>(ptr)[length] = '\0';
        break;
    }
    case Crossing::kRectOut:
        std::memcpy(&rect, answer, sizeof rect);
        *static_cast<ERect**>(ptr) = m.result != 0 ? &rect : nullptr;
        break;
    case Crossing::kPropertiesOut:
        if (m.result != 0) std::memcpy(ptr, answer, sizeof(VstParameterProperties));
        break;
    default:
        break;
    }
    // A program the effect took replaces the state; one it refused (the one in
    // use, or one just after a chunk) changes nothing.
    if (opcode == effSetProgram && !replaying && effectProgram == value && programBefore != value) keepProgramState();
    return static_cast<intptr_t>(m.result);
}

// The effect took a program: that program, and the effect's chunk right after
// it, are the state from here on. A program loads what it holds and leaves the
// rest as it was; the chunk holds that rest, which the program alone would not
// give a fresh helper.
void Bridge::keepProgramState()
{
    stateProgram = effectProgram;
    programEpoch = epoch.fetch_add(1) + 1;
    chunkEpoch = 0;
    std::vector<uint8_t>().swap(stateChunk);
    std::vector<uint8_t> bytes;
    if (!readChunk(false, bytes) || bytes.empty()) return;
    stateChunk.swap(bytes);
    stateChunkPreset = false;
    chunkEpoch = epoch.fetch_add(1) + 1;
}

// The effect changed its program itself (its editor, a MIDI program change):
// as after a program the host chose, that program and the effect's chunk
// right after it are the state from here on. Looked at after each call the
// host makes but the idle call, which waits for no further exchange.
void Bridge::followEffectProgram(int32_t opcode)
{
    const int32_t before = programSeen;
    programSeen = effectProgram;
    if (replaying || inCallback || !controlUp || opcode == effSetProgram || opcode == effSetChunk) return;
    if (before < 0 || effectProgram < 0 || effectProgram == before) return;
    keepProgramState();
}

// An answer is what the effect may answer, or the call fails: a program of
// the record, a CanDo's -1..1, an editor that fits on a screen, parameter
// properties with their texts ended within their fields and a range in order.
bool Bridge::answerAllowed(int32_t opcode, const Message& m, const char* answer) const noexcept
{
    switch (opcode) {
    case effGetProgram:
        return m.result >= 0 && m.result < effect.numPrograms;
    case effCanDo:
        return m.result >= -1 && m.result <= 1;
    case effEditGetRect: {
        if (m.result == 0) return true;
        ERect r;
        std::memcpy(&r, answer, sizeof r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        return r.top >= 0 && r.left >= 0 && width > 0 && width <= kMaxWindowExtent && height > 0 &&
               height <= kMaxWindowExtent;
    }
    case effGetParameterProperties: {
        if (m.result == 0) return true;
        VstParameterProperties p;
        std::memcpy(&p, answer, sizeof p);
        const bool ended = std::memchr(p.label, 0, sizeof p.label) != nullptr &&
                           std::memchr(p.shortLabel, 0, sizeof p.shortLabel) != nullptr &&
                           std::memchr(p.categoryLabel, 0, sizeof p.categoryLabel) != nullptr;
        const bool steps = std::isfinite(p.stepFloat) && std::isfinite(p.smallStepFloat) &&
                           std::isfinite(p.largeStepFloat) && p.stepFloat >= 0.0f && p.smallStepFloat >= 0.0f &&
                           p.largeStepFloat >= 0.0f && p.stepInteger >= 0 && p.largeStepInteger >= 0;
        const int32_t knownFlags = 2 * kVstParameterCanRamp - 1;  // the flags up to the last defined
        return ended && steps && p.minInteger <= p.maxInteger && (p.flags & ~knownFlags) == 0;
    }
    default:
        return true;
    }
}

// The effect's chunk, in pieces past a payload; false when the helper failed
// on the way (the call's whole bound included) or answered past the bounds.
bool Bridge::readChunk(bool preset, std::vector<uint8_t>& bytes)
{
    Message m{};
    m.opcode = effGetChunk;
    m.index = preset ? 1 : 0;
    if (!exchange(m, "getting the chunk")) return false;
    takeRecord(m);
    if (!(m.result >= 0 && static_cast<uint64_t>(m.result) <= kMaxChunkBytes && m.payloadBytes <= m.result)) {
        refuseAnswer("getting the chunk");
        return false;
    }
    const size_t size = static_cast<size_t>(m.result);
    bytes.assign(size, 0);
    size_t got = m.payloadBytes;
    std::memcpy(bytes.data(), channel->control.payload, got);
    while (got < size) {
        m = Message{};
        m.opcode = kChunkRead;
        m.value = static_cast<int64_t>(got);
        if (!exchange(m, "reading the chunk")) return false;
        if (m.payloadBytes == 0 || m.payloadBytes > size - got) {
            refuseAnswer("reading the chunk");
            return false;
        }
        std::memcpy(bytes.data() + got, channel->control.payload, m.payloadBytes);
        got += m.payloadBytes;
    }
    return true;
}

intptr_t Bridge::getChunk(void** data, bool preset)
{
    *data = nullptr;
    std::vector<uint8_t> bytes;
    if (!readChunk(preset, bytes)) return 0;
    const size_t size = bytes.size();
    hostChunk.swap(bytes);
    // What the chunk holds is the state from here on; the program it was got
    // in, and the host's writes before it that it need not hold, come first.
    if (size > 0) {
        stateChunk = hostChunk;
        stateChunkPreset = preset;
        if (effectProgram >= 0) stateProgram = effectProgram;
        chunkEpoch = epoch.fetch_add(1) + 1;
    }
    *data = size > 0 ? hostChunk.data() : nullptr;
    return static_cast<intptr_t>(size);
}

// The chunk crosses, in pieces past a payload; taken says whether the effect took it.
bool Bridge::sendChunk(const uint8_t* bytes, size_t size, bool preset, bool& taken)
{
    taken = false;
    const bool staged = size > kPayloadBytes;
    Message m{};
    for (size_t offset = 0; staged && offset < size; offset += kPayloadBytes) {
        const size_t part = std::min(kPayloadBytes, size - offset);
        m = Message{};
        m.opcode = kChunkPart;
        m.value = static_cast<int64_t>(offset);
        m.payloadBytes = static_cast<uint32_t>(part);
        std::memcpy(channel->control.payload, bytes + offset, part);
        if (!exchange(m, "passing a chunk")) return false;
    }
    m = Message{};
    m.opcode = effSetChunk;
    m.index = preset ? 1 : 0;
    m.value = static_cast<int64_t>(size);
    m.flags = (staged ? kStaged : 0) | (replaying ? kReplayed : 0);
    // Replayed: how long before the host's call the effect took the host's last
    // chunk (past any hold-off when none), so that the call that meets a fresh
    // helper finds the effect as the host left it at that moment.
    if (replaying)
        m.opt = chunkTakenNs != 0
                    ? static_cast<float>(std::min<int64_t>(std::max<int64_t>(hostCallNs - chunkTakenNs, 0), 1000000 * kMs) / kMs)
                    : 1.0e6f;
    if (!staged) {
        m.payloadBytes = static_cast<uint32_t>(size);
        std::memcpy(channel->control.payload, bytes, size);
    }
    if (!exchange(m, "setting the chunk")) return false;
    takeRecord(m);
    taken = (m.flags & kTaken) != 0;
    return true;
}

intptr_t Bridge::setChunk(const uint8_t* data, size_t size, bool preset)
{
    // The host's buffer is the host's until we return: a copy stays for a fresh helper.
    std::vector<uint8_t> bytes(data, data + size);
    bool taken = false;
    // A helper that died on the way gets a fresh one with the state before,
    // and the chunk goes again: as the effect would have taken it or not.
    bool sent = sendChunk(bytes.data(), size, preset, taken);
    if (!sent && !inCallback) {
        restartIfDead();
        sent = controlUp && sendChunk(bytes.data(), size, preset, taken);
    }
    if (taken) {
        chunkTakenNs = qelNowNs();
        stateChunk.swap(bytes);
        stateChunkPreset = preset;
        chunkEpoch = epoch.fetch_add(1) + 1;
    }
    return 0;  // the effect's own answer, taken or not
}

// ---------------------------------------------------------------------------
// Parameters: any thread, lock-free.

void Bridge::setParameter(int32_t index, float value) noexcept
{
    if (!(index >= 0 && index < effect.numParams)) return;
    if (!std::isfinite(value)) return;  // the effect refuses such a write: nothing changes
    const float position = heldPosition(value);
    const uint32_t stamp = epoch.fetch_add(1) + 1;
    written[index].store(position);
    writtenIn[index].store(stamp);
    if (!ours()) return;
    // A write that enters a segment being replaced is given to the fresh helper with the state.
    const qelBridgeSegments::Entry in = segments.enter();
    if (!in) return;
    Parameters& p = static_cast<Channel*>(in.data())->parameters;
    p.wanted[index].store(position, std::memory_order_seq_cst);
    p.stamp[index].store(stamp, std::memory_order_seq_cst);
    p.dirty[index].store(1, std::memory_order_seq_cst);
    lastWrite.store(stamp, std::memory_order_seq_cst);
    // Read back as the effect will answer it, before the helper has applied it.
    p.current[index].store(heldLikeEffect(position, shapes[index]), std::memory_order_seq_cst);
    // One wake for a run of writes: the helper's parameter thread sleeps on the word.
    if (p.pending.exchange(1, std::memory_order_acq_rel) == 0) qelFutexWake(p.pending);
    stir();
}

float Bridge::getParameter(int32_t index) noexcept
{
    if (!(index >= 0 && index < effect.numParams)) return 0.0f;
    const qelBridgeSegments::Entry in = segments.enter();
    if (!in) return 0.0f;
    Parameters& p = static_cast<Channel*>(in.data())->parameters;
    awaitAnswers(p);
    const float value = p.current[index].load(std::memory_order_relaxed);
    return std::isfinite(value) ? heldPosition(value) : 0.0f;
}

// A write not yet answered: a host thread outside audio waits, within
// kAnswerBoundNs, for the effect's own read-back of it (and of every position
// it moved). A write whose answer never came is not waited for again; the
// answer is then the one expected. A thread making one of the helper's host
// callbacks, or the audio thread, never waits.
void Bridge::awaitAnswers(Parameters& p) noexcept
{
    if (!ours() || !audioUp.load() || holdsControl()) return;
    const pthread_t audio = audioThread.load(std::memory_order_relaxed);
    if (audio != pthread_t{} && pthread_equal(audio, pthread_self())) return;
    const uint32_t wanted = lastWrite.load();
    std::atomic<uint32_t>& answered = p.answered;
    uint32_t seen = answered.load();
    if (!stampAfter(wanted, seen) || answersGivenUp.load() == wanted) return;
    const int64_t until = qelNowNs() + kAnswerBoundNs;
    while (stampAfter(wanted, seen)) {
        const int64_t now = qelNowNs();
        if (now >= until || !audioUp.load()) {
            answersGivenUp.store(wanted);
            return;
        }
        seen = qelAwaitChange(answered, seen, std::min(until, now + kHostSliceNs));
    }
}

// ---------------------------------------------------------------------------
// Audio: the host's audio thread. No allocation, no lock, a bounded wait.

void Bridge::storeEvents(const VstEvents* list) noexcept  // audio thread
{
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->numEvents && eventCount < kMaxEvents; ++i) {
        const VstEvent* e = list->events[i];
        // MIDI events are whole in their 32 bytes; others carry pointers and stay here.
        if (e == nullptr || e->type != kVstMidiType) continue;
        std::memcpy(&events[eventCount++], e, sizeof(VstEvent));
    }
}

// The helper's audio thread runs on the processor this thread ran on: the
// hand-over then wakes no idle processor, and this thread sleeps through the
// block where the helper runs (at this thread's priority: it sleeps on the
// block's turn). Hosts move their threads: the processor is looked at every
// block (a read of the kernel's per-thread page, no system call).
void Bridge::followProcessor() noexcept  // audio thread
{
    const pthread_t self = pthread_self();
    audioThread.store(self, std::memory_order_relaxed);
    if (threadId == 0 || !pthread_equal(self, idThread)) {
        idThread = self;
        threadId = qelThreadId();
    }
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu == processor) return;
    processor = cpu;
    Audio& a = audioChannel->audio;
    a.processor = cpu;
    a.processorSerial.fetch_add(1, std::memory_order_release);
}

template <typename T>
void Bridge::process(T** inputs, T** outputs, int32_t frames) noexcept  // audio thread
{
    if (outputs == nullptr || frames <= 0) return;
    inProcess.store(true);
    qelBridgeSegments::Entry in = segments.enter();  // this block's segment stays mapped until it leaves
    followSegment(in);
    bool sounded = in && audioUp.load() && ours() && in.generation() == liveGeneration.load();
    if (sounded && silenceHolds(inputs, frames)) {
        sounded = false;  // the outputs get the zeros the effect would give
    } else if (sounded) {
        followProcessor();
        for (int32_t offset = 0; offset < frames && sounded; offset += kMaxFrames)
            sounded = processPiece(inputs, outputs, offset, std::min(kMaxFrames, frames - offset), offset == 0);
    }
    if (!sounded) {
        for (int c = 0; c < effect.numOutputs; ++c)
            if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(T) * static_cast<size_t>(frames));
    }
    eventCount = 0;
    in.leave();
    inProcess.store(false);
}

// A block in a segment other than the last block's: its helper is a fresh one,
// and what this thread kept of the one before goes.
void Bridge::followSegment(const qelBridgeSegments::Entry& in) noexcept  // audio thread
{
    audioChannel = static_cast<Channel*>(in.data());
    if (in.generation() == audioGeneration) return;
    audioGeneration = in.generation();
    sequence = 0;
    outstanding = 0;
    firstBlock.store(true);
    processor = -1;
    turnsWork = true;
    turnOwner = 0;
    settled = false;
}

// A silent block with nothing sent since a block the helper answered settled.
template <typename T>
bool Bridge::silenceHolds(T** inputs, int32_t frames) const noexcept  // audio thread
{
    if (!settled || eventCount != 0 || settledSampleBytes != static_cast<int32_t>(sizeof(T))) return false;
    if (stirs.load(std::memory_order_acquire) != settledStirs ||
        audioChannel->audio.stirs.load(std::memory_order_acquire) != settledHelperStirs)
        return false;
    for (int c = 0; c < effect.numInputs && inputs != nullptr; ++c) {
        const T* in = inputs[c];
        if (in == nullptr) continue;
        int sounding = 0;
        for (int32_t i = 0; i < frames; ++i) sounding |= !(std::fabs(in[i]) <= static_cast<T>(kSettledPeak)) ? 1 : 0;  // NaN too
        if (sounding != 0) return false;
    }
    return true;
}

template <typename T>
bool Bridge::processPiece(T** inputs, T** outputs, int32_t offset, int32_t frames, bool withEvents) noexcept
{
    Audio& a = audioChannel->audio;
    settled = false;
    if (outstanding != 0) {
        // A block that timed out: nothing new is posted until its late answer came.
        if (a.reply.load(std::memory_order_acquire) != outstanding) {
            if (qelNowNs() - outstandingSince > kAudioDeadNs) audioUp.store(false);
            return false;
        }
        outstanding = 0;
    }
    const size_t bytes = sizeof(T) * static_cast<size_t>(frames);
    for (int c = 0; c < effect.numInputs; ++c) {
        if (inputs != nullptr && inputs[c] != nullptr)
            std::memcpy(a.plane(0, c), inputs[c] + offset, bytes);
        else
            std::memset(a.plane(0, c), 0, bytes);
    }
    a.frames = frames;
    a.sampleBytes = sizeof(T);
    a.events = withEvents ? eventCount : 0;
    if (withEvents) std::memcpy(a.eventData, events, static_cast<size_t>(eventCount) * sizeof(VstEvent));
    if (++sequence == 0) sequence = 2;  // 0 is no block; the turns keep alternating
    const uint32_t stirsPosted = stirs.load(std::memory_order_acquire);
    const uint32_t helperStirsPosted = a.stirs.load(std::memory_order_acquire);
    qelPublish(a.request, sequence, a.requestSleepers);
    const int64_t start = qelNowNs();
    const int64_t bound = firstBlock.exchange(false, std::memory_order_relaxed)
                              ? kFirstBlockBoundNs
                              : blockBoundNs(frames, static_cast<double>(rate.load(std::memory_order_relaxed)));
    // The helper's work is the block's cost: this thread sleeps through it
    // rather than spend a second processor waiting, on the block's turn, which
    // the helper holds until its reply is written. A turn that was free, or
    // that failed, leaves the reply word to wait on.
    uint32_t seen = a.reply.load(std::memory_order_acquire);
    if (seen != sequence && turnsWork) {
        std::atomic<uint32_t>& turn = a.turn[sequence & 1];
        // Slept on only while it names a thread of the helper's: this thread
        // never lends its priority to one of the host's, nor waits on it.
        const uint32_t owner = qelPiOwner(turn);
        if (owner != 0 && owner != turnOwner && qelThreadOf(helperPid.load(std::memory_order_relaxed), owner))
            turnOwner = owner;
        if (owner != 0 && owner == turnOwner) {
            const QelPiWait waited = qelPiLockUntil(turn, threadId, start + bound);
            if (waited == QelPiWait::kLocked) qelPiUnlock(turn, threadId);
            seen = a.reply.load(std::memory_order_acquire);
            if (waited == QelPiWait::kFailed || waited == QelPiWait::kUnsupported ||
                (waited == QelPiWait::kTimedOut && seen == sequence))
                turnsWork = false;
        }
    }
    while (seen != sequence && qelNowNs() - start < bound)
        seen = qelAwaitChange(a.reply, seen, start + bound, &a.replySleepers);
    if (seen != sequence) {
        outstanding = sequence;
        outstandingSince = start;
        return false;
    }
    // The helper was given up while the block waited: its answer is not heard.
    if (liveGeneration.load() != audioGeneration) return false;
    // Copied out first, then looked at: the helper's side may write the planes again.
    bool sound = true;
    for (int c = 0; c < effect.numOutputs; ++c) {
        if (outputs[c] == nullptr) continue;
        T* out = outputs[c] + offset;
        std::memcpy(out, a.plane(1, c), bytes);
        for (int32_t i = 0; i < frames; ++i)
            if (!(std::fabs(out[i]) <= static_cast<T>(kOutputCeiling))) sound = false;  // NaN too
    }
    if (!sound)
        for (int c = 0; c < effect.numOutputs; ++c)
            if (outputs[c] != nullptr) std::memset(outputs[c] + offset, 0, bytes);
    settled = sound && a.settled.load(std::memory_order_relaxed) == 1;
    settledSampleBytes = static_cast<int32_t>(sizeof(T));
    settledStirs = stirsPosted;
    settledHelperStirs = helperStirsPosted;
    return true;
}

void noteForkedChild()
{
    gForks.fetch_add(1);
    for (std::atomic<int>& slot : gHostEnds)
        if (const int held = slot.exchange(0); held > 0) close(held - 1);
}

}  // namespace

AEffect* qelVstBridgeCreate(audioMasterCallback host)
{
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    static std::once_flag forks;
    std::call_once(forks, [] { pthread_atfork(nullptr, nullptr, &noteForkedChild); });
    try {
        std::unique_ptr<Bridge> bridge(new Bridge(host));
        if (!bridge->start()) return nullptr;
        return bridge.release()->record();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the effect could not be made: %s\n", kLogPrefix, e.what());
    }
    return nullptr;
}
