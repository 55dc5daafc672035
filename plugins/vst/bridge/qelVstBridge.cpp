#include "plugins/vst/bridge/qelVstBridge.h"

#include "platform/bridge/qelBridgeFutex.h"
#include "platform/bridge/qelBridgeSegment.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace qelBridge;
using qelVstBridge::EffectRecord;

// A sanitizer's build runs many times slower: its bounds grow alike (they are
// there for a helper that hangs, not for a slow one).
#ifdef QUOVANE_SANITIZER
constexpr int64_t kSlowdown = 20;
#else
constexpr int64_t kSlowdown = 1;
#endif
constexpr int64_t kMs = kQelNsPerMs;
// A helper gets this long to start and make its effect (the engine, its files).
constexpr int64_t kCreateBoundNs = 30000 * kMs * kSlowdown;
// A control call gets this long without a sign of life from the helper (a
// chunk load prepares modules, an editor builds its windows): then the helper
// is killed and a fresh one starts at the next call; the call answers 0.
constexpr int64_t kControlBoundNs = 30000 * kMs * kSlowdown;
// Another host thread's call waits this long for the one in progress (a
// chunk load with a slow helper, its restart); then it answers 0.
constexpr int64_t kControlLockBoundNs = kControlBoundNs + kCreateBoundNs;
// Control waits sleep in slices this long, to see a helper that died.
constexpr int64_t kSliceNs = 20 * kMs;
// The first block after a start, a resume or a format change waits this long.
constexpr int64_t kFirstBlockBoundNs = 1000 * kMs * kSlowdown;
// A block still unanswered after this long marks the helper dead (its audio
// thread never waits for more than the engine's own short lock).
constexpr int64_t kAudioDeadNs = 2000 * kMs * kSlowdown;
// A closed helper gets this long to exit before it is killed.
constexpr int64_t kExitBoundNs = 5000 * kMs * kSlowdown;
// Consecutive failed restarts before the bridge gives up (silence from then on).
constexpr int kRestartAttempts = 3;

const char* const kLogPrefix = "QuovaneVST";

// Helpers this process started: the first starts the session log, the others add to it.
std::atomic<int> gHelpersStarted{0};

std::string helperPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&qelVstBridgeCreate), &info) == 0 || info.dli_fname == nullptr) return {};
    auto besideOf = [](const std::string& file) {
        const size_t slash = file.rfind('/');
        return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/" +
               qelVstBridge::kHelperName;
    };
    // Beside the file as the host named it, else beside the file it links to.
    std::string path = besideOf(info.dli_fname);
    if (access(path.c_str(), X_OK) == 0) return path;
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) != nullptr) path = besideOf(resolved);
    return path;
}

// The strings an opcode answers in the host's buffer, at most this many bytes with the zero.
size_t textLimit(int32_t opcode)
{
    switch (opcode) {
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
        return 64;  // hosts pass more than the 8 characters; what the effect writes crosses
    case effGetProgramName:
    case effGetProgramNameIndexed:
        return kVstMaxProgNameLen + 1;
    case effGetEffectName:
        return kVstMaxEffectNameLen + 1;
    default:
        return kVstMaxVendorStrLen + 1;
    }
}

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
    float getParameter(int32_t index) const noexcept;

private:
    // Control side; the control lock is held.
    bool spawnHelper();
    void stopHelper(bool kill);
    const char* helperGone();
    void markDead(const char* why);
    void restartIfDead();
    bool replayState();
    bool roundTrip(const char* what, int64_t boundNs = kControlBoundNs);
    void answerCallback();
    void deliverQueued();
    void takeRecord(const Message& m);
    void takeShapes();
    bool holdsControl() const noexcept { return pthread_equal(controlHolder.load(), pthread_self()) != 0; }
    intptr_t forward(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t getChunk(void** data, bool preset);
    intptr_t setChunk(const void* data, size_t size, bool preset);
    void remember(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void clearTouched() { for (auto& t : touched) t.store(0, std::memory_order_relaxed); }

    // Audio side.
    void storeEvents(const VstEvents* events) noexcept;
    template <typename T>
    bool processPiece(T** inputs, T** outputs, int32_t offset, int32_t frames, bool withEvents) noexcept;
    void followScheduling() noexcept;

    AEffect effect{};
    audioMasterCallback host;
    // One control call at a time. Its holder may be called again from inside a
    // host callback it makes (VST 2 allows it): such a call is served as a
    // nested call, without the lock. The audio thread only tries it.
    std::timed_mutex controlLock;
    std::atomic<pthread_t> controlHolder{};
    qelBridgeSegment segment;
    Channel* channel = nullptr;
    pid_t pid = -1;
    int hostEnd = -1;  // the write end of the pipe whose end tells the helper we are gone
    bool controlUp = false;
    bool wantRestart = false;
    int failedRestarts = 0;
    std::string helper;

    std::atomic<bool> audioUp{false};
    std::atomic<pthread_t> audioThread{};  // the thread of the last block
    std::atomic<bool> inProcess{false};
    std::atomic<float> rate{44100.0f};
    std::atomic<bool> firstBlock{true};

    // Owned by the audio thread (reset by the control side only while it is out).
    uint32_t sequence = 0;
    uint32_t outstanding = 0;  // a block that timed out, still unanswered
    int64_t outstandingSince = 0;
    pthread_t schedulingThread{};
    uint32_t blocksSinceScheduling = 0;
    int32_t schedulingPolicy = -1;
    int32_t schedulingPriority = 0;
    uint8_t events[kMaxEvents][kEventBytes];
    int32_t eventCount = 0;

    // The last state the host gave, for a fresh helper.
    bool opened = false;
    float stateRate = 0.0f;
    intptr_t stateBlockSize = 0;
    intptr_t mains = -1;
    bool processing = false;
    std::vector<uint8_t> stateChunk;
    bool stateChunkPreset = false;
    bool haveChunk = false;
    intptr_t stateProgram = -1;  // a program selected after the last chunk
    intptr_t editorWindow = 0;
    struct VendorCall {
        intptr_t value;
        float opt;
        std::string text;
    };
    std::vector<VendorCall> vendorCalls;
    std::atomic<uint8_t> touched[kMaxParameters];
    // How the effect holds each parameter: checked copies of the first helper's
    // (a fresh one makes the same effect), fixed from then on.
    ParameterShape shapes[kMaxParameters] = {};
    bool haveShapes = false;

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
    const Bridge* b = Bridge::of(e);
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
    effect.processDoubleReplacing = &processDoubleEntry;
    effect.ioRatio = 1.0f;
    effect.object = this;
    for (auto& t : touched) t.store(0);
    helper = helperPath();
}

Bridge::~Bridge() { stopHelper(false); }

bool Bridge::start()
{
    std::lock_guard<std::timed_mutex> guard(controlLock);
    if (!segment.create(sizeof(Channel))) {
        std::fprintf(stderr, "%s: no shared memory for the helper\n", kLogPrefix);
        return false;
    }
    segment.lock();
    channel = new (segment.data()) Channel();
    return spawnHelper();
}

// Starts the helper and makes its effect; the control lock is held and the
// audio thread is out (audioUp false).
bool Bridge::spawnHelper()
{
    Channel& c = *channel;
    c.audio.request.store(0);
    c.audio.reply.store(0);
    c.audio.schedulingSerial.store(0);
    c.control.phase.store(kIdle);
    c.control.fromAudio.clear();
    c.control.fromOthers.clear();
    sequence = 0;
    outstanding = 0;
    firstBlock.store(true);
    schedulingPolicy = -1;

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    const std::string segmentFd = std::to_string(segment.fd());
    const std::string hostFd = std::to_string(pipeEnds[0]);
    const bool joins = gHelpersStarted.fetch_add(1) > 0;
    char* const argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>("--segment"),
                          const_cast<char*>(segmentFd.c_str()), const_cast<char*>("--host"),
                          const_cast<char*>(hostFd.c_str()), const_cast<char*>(joins ? "--joins-session" : nullptr),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A descriptor duplicated onto itself loses close-on-exec in the child only.
    posix_spawn_file_actions_adddup2(&actions, segment.fd(), segment.fd());
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], pipeEnds[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int failed = posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    if (failed != 0) {
        close(pipeEnds[1]);
        pid = -1;
        std::fprintf(stderr, "%s: cannot start %s: %s\n", kLogPrefix, helper.c_str(), std::strerror(failed));
        return false;
    }
    hostEnd = pipeEnds[1];
    controlUp = true;
    Message& m = c.control.call;
    m = Message{};
    m.opcode = qelVstBridge::kCreate;
    if (!roundTrip("making the effect", kCreateBoundNs) || m.result == 0) {
        std::fprintf(stderr, "%s: the helper %s made no effect\n", kLogPrefix, helper.c_str());
        stopHelper(true);
        return false;
    }
    takeRecord(m);
    if (!haveShapes) takeShapes();
    wantRestart = false;
    audioUp.store(true);
    return true;
}

void Bridge::takeShapes()
{
    for (int i = 0; i < kMaxParameters; ++i) {
        ParameterShape shape;
        std::memcpy(&shape, &channel->parameters.shape[i], sizeof shape);
        const bool stepped = shape.kind == kStepped && shape.minimum < shape.maximum;
        if (!stepped && shape.kind != kSwitch) shape = ParameterShape{kContinuous, 0, 0};
        shapes[i] = shape;
    }
    haveShapes = true;
}

void Bridge::takeRecord(const Message& m)
{
    EffectRecord r{};
    std::memcpy(&r, m.text, sizeof r);
    // Written only when changed: other host threads read these fields.
    auto take = [](auto& field, auto value) {
        if (field != value) field = value;
    };
    take(effect.numPrograms, r.numPrograms);
    take(effect.numParams, std::min(r.numParams, kMaxParameters));
    take(effect.numInputs, std::min(r.numInputs, kMaxChannels));
    take(effect.numOutputs, std::min(r.numOutputs, kMaxChannels));
    take(effect.flags, r.flags);
    take(effect.uniqueID, r.uniqueID);
    take(effect.version, r.version);
    take(effect.initialDelay, r.initialDelay);
    take(effect.ioRatio, r.ioRatio);
}

// Ends the helper: asked to close (kill false) it gets kExitBoundNs to exit,
// then it is killed; the control lock is held.
void Bridge::stopHelper(bool kill)
{
    audioUp.store(false);
    // The audio thread leaves the segment within its own bound.
    for (const int64_t until = qelNowNs() + kExitBoundNs; inProcess.load() && qelNowNs() < until;) sched_yield();
    if (hostEnd >= 0) close(hostEnd);
    hostEnd = -1;
    controlUp = false;
    if (pid <= 0) return;
    if (kill) ::kill(pid, SIGKILL);
    const int64_t until = qelNowNs() + kExitBoundNs;
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD)) break;  // ECHILD: the host reaps children itself
        if (qelNowNs() > until) {
            ::kill(pid, SIGKILL);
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
    controlUp = false;
    wantRestart = true;
}

// A helper that died, stopped answering or whose audio gave up is replaced by
// a fresh one given the last state the host set; the control lock is held.
void Bridge::restartIfDead()
{
    if (controlUp && !audioUp.load() && !wantRestart) markDead("stopped answering audio blocks");
    if (controlUp)
        if (const char* why = helperGone()) markDead(why);
    if (!wantRestart || failedRestarts >= kRestartAttempts) return;
    stopHelper(true);
    if (spawnHelper() && replayState()) {
        failedRestarts = 0;
        Message& m = channel->control.call;
        m = Message{};
        m.opcode = qelVstBridge::kLog;
        std::snprintf(m.text, sizeof m.text,
                      "The plug-in's helper process stopped answering; a fresh one was started with the last state "
                      "the host set.");
        roundTrip("logging");
        std::fprintf(stderr, "%s: a fresh helper took over\n", kLogPrefix);
        return;
    }
    ++failedRestarts;
    markDead(failedRestarts >= kRestartAttempts ? "could not be restarted; giving up" : "could not be restarted");
}

bool Bridge::replayState()
{
    audioUp.store(false);  // until the state is in: the first blocks of a fresh helper are silent
    if (opened) forward(effOpen, 0, 0, nullptr, 0.0f);
    if (stateRate > 0.0f) forward(effSetSampleRate, 0, 0, nullptr, stateRate);
    if (stateBlockSize > 0) forward(effSetBlockSize, 0, stateBlockSize, nullptr, 0.0f);
    for (VendorCall& v : vendorCalls) forward(effVendorSpecific, qelVstBridge::kQlsxIndex, v.value,
                                              v.text.empty() ? nullptr : v.text.data(), v.opt);
    // A program selected after the chunk replaced its state (and a selection
    // just after a chunk would be refused).
    if (haveChunk && stateProgram < 0) setChunk(stateChunk.data(), stateChunk.size(), stateChunkPreset);
    if (stateProgram >= 0) forward(effSetProgram, 0, stateProgram, nullptr, 0.0f);
    // Applied by the helper at its next call or block.
    Parameters& p = channel->parameters;
    for (int i = 0; i < effect.numParams; ++i)
        if (touched[i].load()) p.dirty[i].store(1);
    p.pending.store(1);
    qelFutexWake(p.pending);
    if (mains > 0) forward(effMainsChanged, 0, mains, nullptr, 0.0f);
    if (processing) forward(effStartProcess, 0, 0, nullptr, 0.0f);
    if (editorWindow != 0) forward(effEditOpen, 0, 0, reinterpret_cast<void*>(editorWindow), 0.0f);
    if (!controlUp) return false;
    audioUp.store(true);
    return true;
}

// Posts channel->control.call and waits for its reply, answering the host
// callbacks the helper makes meanwhile. False when the helper died or gave no
// sign of life within boundNs: it is then marked dead.
bool Bridge::roundTrip(const char* what, int64_t boundNs)
{
    if (!controlUp) return false;
    Control& c = channel->control;
    uint32_t seen = c.toHost.load();
    c.phase.store(kRequest, std::memory_order_release);
    c.toHelper.fetch_add(1, std::memory_order_release);
    qelFutexWake(c.toHelper);
    int64_t deadline = qelNowNs() + boundNs;
    for (;;) {
        const uint32_t now = qelAwaitChange(c.toHost, seen, std::min(deadline, qelNowNs() + kSliceNs));
        if (now != seen) {
            seen = now;
            const uint32_t phase = c.phase.load(std::memory_order_acquire);
            if (phase == kReply) {
                c.phase.store(kIdle);
                return true;
            }
            if (phase == kCallback) {
                answerCallback();
                deadline = qelNowNs() + boundNs;  // the helper is alive and working
                c.phase.store(kCallbackDone, std::memory_order_release);
                c.toHelper.fetch_add(1, std::memory_order_release);
                qelFutexWake(c.toHelper);
            }
            continue;
        }
        if (const char* gone = helperGone()) {
            const std::string why = std::string(gone) + " while " + what;
            markDead(why.c_str());
            return false;
        }
        if (qelNowNs() >= deadline) {
            const std::string why = std::string("did not answer in time while ") + what;
            markDead(why.c_str());
            if (pid > 0) ::kill(pid, SIGKILL);
            return false;
        }
    }
}

// A host callback the helper made while serving a control call: made here, on
// the host's thread that is waiting for that call.
void Bridge::answerCallback()
{
    // Read once into our own copy: a call the host makes from inside this
    // callback may bring callbacks of its own through the same message.
    Message m;
    std::memcpy(&m, &channel->control.callback, sizeof m);
    AEffect* self = (m.flags & qelVstBridge::kNullEffect) != 0 ? nullptr : &effect;
    void* ptr = nullptr;
    char text[kTextBytes];
    std::memset(text, 0, sizeof text);
    switch (m.opcode) {
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
    case audioMasterCanDo:
        std::memcpy(text, m.text, sizeof text);
        text[sizeof text - 1] = '\0';
        ptr = text;
        break;
    default:
        break;
    }
    const intptr_t result = host != nullptr ? host(self, m.opcode, m.index, static_cast<intptr_t>(m.value), ptr, m.opt) : 0;
    Message& answer = channel->control.callback;
    answer.result = result;
    if (m.opcode == audioMasterGetVendorString || m.opcode == audioMasterGetProductString) {
        std::memcpy(answer.text, text, sizeof text);
        answer.text[kVstMaxVendorStrLen] = '\0';
    } else if (m.opcode == audioMasterGetTime) {
        // The answer is the host's record: its bytes cross, the helper points at its copy.
        if (result != 0) std::memcpy(answer.text, reinterpret_cast<const void*>(result), sizeof(VstTimeInfo));
    }
}

// Host callbacks the helper made outside a control call (its editor's own
// events, its audio thread): delivered now, on a host thread outside audio.
void Bridge::deliverQueued()
{
    if (channel == nullptr || host == nullptr) return;
    QueuedCallback q{};
    for (auto* ring : {&channel->control.fromOthers, &channel->control.fromAudio})
        while (ring->pop(q)) host(&effect, q.opcode, q.index, static_cast<intptr_t>(q.value), nullptr, q.opt);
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
    case effSetProgram:
        stateProgram = value;
        clearTouched();
        break;
    case effEditOpen:
        editorWindow = reinterpret_cast<intptr_t>(ptr);
        break;
    case effEditClose:
        editorWindow = 0;
        break;
    case effVendorSpecific:
        if (index == qelVstBridge::kQlsxIndex && value != 2 && value != 3) {
            VendorCall call{value, opt, value == 4 && ptr != nullptr ? std::string(static_cast<const char*>(ptr)) : ""};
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
        return forward(opcode, index, value, ptr, opt);
    }
    std::unique_lock<std::timed_mutex> guard(controlLock, std::defer_lock);
    // A host that makes a call from its audio thread gets no answer rather than
    // a wait behind another thread's call (a chunk load takes seconds).
    const pthread_t audio = audioThread.load(std::memory_order_relaxed);
    const bool fromAudio = audio != pthread_t{} && pthread_equal(audio, pthread_self());
    if (fromAudio ? !guard.try_lock() : !guard.try_lock_for(std::chrono::nanoseconds(kControlLockBoundNs))) {
        if (!fromAudio)
            std::fprintf(stderr, "%s: call %d waited %lld s for another thread's call; it answers 0\n", kLogPrefix,
                         static_cast<int>(opcode), static_cast<long long>(kControlLockBoundNs / (1000 * kMs)));
        if (qelVstBridge::answersText(opcode) && ptr != nullptr) static_cast<char*>(ptr)[0] = '\0';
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
        if (controlUp && helperGone() == nullptr) {
            Message& m = channel->control.call;
            m = Message{};
            m.opcode = effClose;
            closed = roundTrip("closing");
        }
        stopHelper(!closed);
        controlHolder.store(pthread_t{});
        release.holder = nullptr;
        guard.unlock();
        delete this;
        return 1;
    }
    restartIfDead();
    deliverQueued();
    remember(opcode, index, value, ptr, opt);
    const intptr_t result = forward(opcode, index, value, ptr, opt);
    if (opcode == effEditIdle) deliverQueued();
    return result;
}

intptr_t Bridge::forward(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (!controlUp) {
        if (qelVstBridge::answersText(opcode) && ptr != nullptr) static_cast<char*>(ptr)[0] = '\0';
        return 0;
    }
    switch (opcode) {
    case effGetChunk:
        return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        if (ptr == nullptr || value <= 0 || value > INT32_MAX) return 0;
        return setChunk(ptr, static_cast<size_t>(value), index != 0);
    case effVendorSpecific:
        // Only our own wrappers' calls mean anything to the effect.
        if (index != qelVstBridge::kQlsxIndex) return 0;
        break;
    default:
        break;
    }
    Message& m = channel->control.call;
    m = Message{};
    m.opcode = opcode;
    m.index = index;
    m.value = value;
    m.opt = opt;
    std::memset(m.text, 0, sizeof m.text);
    switch (opcode) {
    case effSetProgramName:
    case effCanDo:
        if (ptr == nullptr) return 0;
        std::snprintf(m.text, sizeof m.text, "%s", static_cast<const char*>(ptr));
        break;
    case effEditOpen:
        m.value = reinterpret_cast<intptr_t>(ptr);
        break;
    case effVendorSpecific:
        if (value == 2 && ptr != nullptr) std::memcpy(m.text, ptr, sizeof(ERect));
        if ((value == 3 || value == 4) && ptr != nullptr)
            std::snprintf(m.text, sizeof m.text, "%s", static_cast<const char*>(ptr));
        m.flags = ptr != nullptr ? 1 : 0;
        break;
    default:
        if (qelVstBridge::answersText(opcode) && ptr == nullptr) return 0;
        break;
    }
    if (!roundTrip("serving a host call")) {
        if (qelVstBridge::answersText(opcode) && ptr != nullptr) static_cast<char*>(ptr)[0] = '\0';
        return 0;
    }
    takeRecord(m);  // a call may change the flags (an editor refused) or the delay
    if (qelVstBridge::answersText(opcode) && ptr != nullptr) {
        const size_t limit = textLimit(opcode);
        const size_t length = strnlen(m.text + sizeof(EffectRecord), limit - 1);
        std::memcpy(ptr, m.text + sizeof(EffectRecord), length);
        static_cast<char*>(ptr)[length] = '\0';
    }
    switch (opcode) {
    case effEditGetRect:
        if (ptr != nullptr) {
            std::memcpy(&rect, m.text + sizeof(EffectRecord), sizeof rect);
            *static_cast<ERect**>(ptr) = m.result != 0 ? &rect : nullptr;
        }
        break;
    case qelVstBridge::kGetParameterProperties:
        if (ptr != nullptr && m.result != 0)
            std::memcpy(ptr, m.text + sizeof(EffectRecord), qelVstBridge::kParameterPropertiesBytes);
        break;
    default:
        break;
    }
    return static_cast<intptr_t>(m.result);
}

intptr_t Bridge::getChunk(void** data, bool preset)
{
    *data = nullptr;
    Message& m = channel->control.call;
    m = Message{};
    m.opcode = effGetChunk;
    m.index = preset ? 1 : 0;
    if (!roundTrip("getting the chunk")) return 0;
    takeRecord(m);
    const size_t size = m.result > 0 ? static_cast<size_t>(m.result) : 0;
    hostChunk.resize(size);
    size_t got = std::min<size_t>(m.payloadBytes, size);
    std::memcpy(hostChunk.data(), channel->control.payload, got);
    while (got < size) {
        m = Message{};
        m.opcode = qelVstBridge::kChunkRead;
        m.value = static_cast<int64_t>(got);
        if (!roundTrip("reading the chunk") || m.payloadBytes == 0) return 0;
        const size_t part = std::min<size_t>(m.payloadBytes, size - got);
        std::memcpy(hostChunk.data() + got, channel->control.payload, part);
        got += part;
    }
    // The parameters set before stay to be replayed: a chunk need not hold them all.
    stateChunk = hostChunk;
    stateChunkPreset = preset;
    haveChunk = size > 0;
    stateProgram = -1;
    *data = size > 0 ? hostChunk.data() : nullptr;
    return static_cast<intptr_t>(size);
}

intptr_t Bridge::setChunk(const void* data, size_t size, bool preset)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    Message& m = channel->control.call;
    const bool staged = size > kPayloadBytes;
    for (size_t offset = 0; staged && offset < size; offset += kPayloadBytes) {
        const size_t part = std::min(kPayloadBytes, size - offset);
        m = Message{};
        m.opcode = qelVstBridge::kChunkPart;
        m.value = static_cast<int64_t>(offset);
        m.payloadBytes = static_cast<uint32_t>(part);
        std::memcpy(channel->control.payload, bytes + offset, part);
        if (!roundTrip("passing a chunk")) return 0;
    }
    m = Message{};
    m.opcode = effSetChunk;
    m.index = preset ? 1 : 0;
    m.value = static_cast<int64_t>(size);
    m.flags = staged ? qelVstBridge::kStaged : 0;
    if (!staged) {
        m.payloadBytes = static_cast<uint32_t>(size);
        std::memcpy(channel->control.payload, bytes, size);
    }
    if (bytes != stateChunk.data()) {
        stateChunk.assign(bytes, bytes + size);
        stateChunkPreset = preset;
        haveChunk = true;
        stateProgram = -1;
        clearTouched();
    }
    if (!roundTrip("setting the chunk")) return 0;
    takeRecord(m);
    return static_cast<intptr_t>(m.result);
}

// ---------------------------------------------------------------------------
// Parameters: any thread, lock-free.

void Bridge::setParameter(int32_t index, float value) noexcept
{
    if (channel == nullptr || !(index >= 0 && index < effect.numParams)) return;
    if (!std::isfinite(value)) return;  // the effect refuses such a write: nothing changes
    const float position = std::min(1.0f, std::max(0.0f, value));
    Parameters& p = channel->parameters;
    p.wanted[index].store(position, std::memory_order_seq_cst);
    p.dirty[index].store(1, std::memory_order_seq_cst);
    // Read back as the effect will answer it, before the helper has applied it.
    p.current[index].store(heldLikeEffect(position, shapes[index]), std::memory_order_seq_cst);
    // One wake for a run of writes: the helper's parameter thread sleeps on the word.
    if (p.pending.exchange(1, std::memory_order_acq_rel) == 0) qelFutexWake(p.pending);
    touched[index].store(1, std::memory_order_relaxed);
}

float Bridge::getParameter(int32_t index) const noexcept
{
    if (channel == nullptr || !(index >= 0 && index < effect.numParams)) return 0.0f;
    return channel->parameters.current[index].load(std::memory_order_relaxed);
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
        std::memcpy(events[eventCount++], e, kEventBytes);
    }
}

void Bridge::followScheduling() noexcept  // audio thread
{
    const pthread_t self = pthread_self();
    if (schedulingPolicy >= 0 && pthread_equal(self, schedulingThread) && ++blocksSinceScheduling < 1024) return;
    schedulingThread = self;
    audioThread.store(self, std::memory_order_relaxed);
    blocksSinceScheduling = 0;
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(self, &policy, &param) != 0) return;
    if (policy == schedulingPolicy && param.sched_priority == schedulingPriority) return;
    schedulingPolicy = policy;
    schedulingPriority = param.sched_priority;
    Audio& a = channel->audio;
    a.schedulingPolicy = policy;
    a.schedulingPriority = param.sched_priority;
    a.schedulingSerial.fetch_add(1, std::memory_order_release);
}

template <typename T>
void Bridge::process(T** inputs, T** outputs, int32_t frames) noexcept  // audio thread
{
    if (outputs == nullptr || frames <= 0) return;
    inProcess.store(true);
    bool sounded = audioUp.load();
    if (sounded) {
        followScheduling();
        for (int32_t offset = 0; offset < frames && sounded; offset += kMaxFrames)
            sounded = processPiece(inputs, outputs, offset, std::min(kMaxFrames, frames - offset), offset == 0);
    }
    if (!sounded) {
        for (int c = 0; c < effect.numOutputs; ++c)
            if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(T) * static_cast<size_t>(frames));
    }
    eventCount = 0;
    inProcess.store(false);
}

template <typename T>
bool Bridge::processPiece(T** inputs, T** outputs, int32_t offset, int32_t frames, bool withEvents) noexcept
{
    Audio& a = channel->audio;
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
    a.inputs = effect.numInputs;
    a.outputs = effect.numOutputs;
    a.events = withEvents ? eventCount : 0;
    if (withEvents) std::memcpy(a.eventData, events, static_cast<size_t>(eventCount) * kEventBytes);
    const double seconds = static_cast<double>(frames) / std::max(1000.0f, rate.load(std::memory_order_relaxed));
    a.periodNs = static_cast<int64_t>(1.0e9 * seconds);
    if (++sequence == 0) sequence = 1;
    qelPublish(a.request, sequence, a.requestSleepers);
    // The bound: four times the block's own length at the rate set, at least
    // 50 ms (a busy machine may keep a woken thread waiting for some ms; a
    // freewheeling export may run a heavy chain below real time); the first
    // block after a start, resume or format change gets kFirstBlockBoundNs (the
    // engine's first block touches what it had not touched yet). A helper slower
    // than that gives this block as silence; the block stays outstanding and
    // its late answer is recognised by its number.
    const int64_t start = qelNowNs();
    const int64_t bound = firstBlock.exchange(false, std::memory_order_relaxed)
                              ? kFirstBlockBoundNs
                              : kSlowdown * std::max<int64_t>(50 * kMs, static_cast<int64_t>(4.0e9 * seconds));
    // The helper's work is the block's cost: this thread sleeps through it
    // rather than spend a second processor waiting.
    uint32_t seen = a.reply.load(std::memory_order_acquire);
    while (seen != sequence && qelNowNs() - start < bound)
        seen = qelAwaitChange(a.reply, seen, start + bound, &a.replySleepers);
    if (seen != sequence) {
        outstanding = sequence;
        outstandingSince = start;
        return false;
    }
    for (int c = 0; c < effect.numOutputs; ++c)
        if (outputs[c] != nullptr) std::memcpy(outputs[c] + offset, a.plane(1, c), bytes);
    return true;
}

}  // namespace

AEffect* qelVstBridgeCreate(audioMasterCallback host)
{
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    try {
        std::unique_ptr<Bridge> bridge(new Bridge(host));
        if (!bridge->start()) return nullptr;
        return bridge.release()->record();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the effect could not be made: %s\n", kLogPrefix, e.what());
    }
    return nullptr;
}
