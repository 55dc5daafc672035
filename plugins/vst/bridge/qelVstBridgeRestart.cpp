#include "plugins/vst/bridge/qelVstBridgeRestart.h"

#include "platform/bridge/qelBridgeFutex.h"
#include "plugins/vst/bridge/qelVstBridge.h"
#include "plugins/vst/bridge/qelVstBridgeControl.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern char** environ;

namespace qelVstBridge {

namespace {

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

}  // namespace

bool RestartSide::oursFor(uint32_t forks) noexcept { return gForks.load(std::memory_order_relaxed) == forks; }

uint32_t RestartSide::forksNow() noexcept { return gForks.load(); }

void RestartSide::noteForkedChild()
{
    gForks.fetch_add(1);
    for (std::atomic<int>& slot : gHostEnds)
        if (const int held = slot.exchange(0); held > 0) close(held - 1);
}

RestartSide::RestartSide(Bridge& control) : b(control)
{
    for (auto& w : writtenIn) w.store(0);
    for (auto& w : written) w.store(0.0f);
    helper = helperPath();
    // A test's way to see the back-off end, or to hold it for the whole test.
    if (const char* backOff = std::getenv("QUOVANE_VST_RESTART_BACKOFF_MS")) {
        const long long ms = std::atoll(backOff);
        if (ms > 0 && ms <= kRestartBackOffMaxNs / kMs) restartBackOffNs = ms * kMs;
    }
}

// Starts the helper on a segment of its own and makes its effect; the audio
// side is not up. Made, the segment becomes the current
// one (the one before is dropped once no thread is in it); the helper applies
// only what is given to it from here on.
bool RestartSide::spawnHelper()
{
    const int slot = segments.make(sizeof(Channel));
    if (slot < 0) {
        std::fprintf(stderr, "%s: no shared memory for the helper\n", kLogPrefix);
        return false;
    }
    segments.lock(slot);
    Channel* const before = b.channel;
    b.channel = new (segments.data(slot)) Channel();  // the header the helper checks: ours, every time
    b.idlePosted = false;
    auto fail = [&] {
        segments.discard(slot);
        b.channel = before;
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
    b.audio.helperPid.store(failed == 0 ? pid : -1, std::memory_order_relaxed);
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
    b.controlUp = true;
    Message m{};
    m.opcode = kCreate;
    if (!b.exchange(m, "making the effect", kCreateBoundNs) || m.result == 0) {
        std::fprintf(stderr, "%s: the helper %s made no effect\n", kLogPrefix, helper.c_str());
        stopHelper(true);
        return fail();
    }
    b.takeRecord(m, !haveRecord);
    if (!haveRecord) b.takeShapes();
    haveRecord = true;
    programSeen = b.effectProgram;
    wantRestart = false;
    // Host threads move to it; the one before is dropped once none is in it.
    b.audio.liveGeneration.store(segments.publish(slot));
    segments.dropRetired();
    b.audio.up.store(true);
    return true;
}

void RestartSide::killHelper()
{
    if (pid > 0 && ours()) ::kill(-pid, SIGKILL);
}

// Ends the helper: asked to close (kill false) it gets kExitBoundNs to exit,
// then it is killed; the control lock is held. A forked child leaves the
// parent's helper alone.
void RestartSide::stopHelper(bool kill)
{
    b.audio.up.store(false);
    b.controlUp = false;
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
    b.audio.helperPid.store(-1, std::memory_order_relaxed);
}

// Null while the helper runs, else what became of it.
const char* RestartSide::helperGone()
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

// A helper that died, stopped answering or whose audio gave up is replaced by
// a fresh one given the last state the host set, within the bound of the call
// under way; the control lock is held. After a restart that failed, the next
// is tried only once the back-off is over: until then each call answers at once.
void RestartSide::restartIfDead()
{
    segments.dropRetired();
    if (b.controlUp && !b.audio.up.load() && !wantRestart) b.markDead("stopped answering audio blocks");
    if (b.controlUp)
        if (const char* why = helperGone()) b.markDead(why);
    const int64_t began = qelNowNs();
    if (!wantRestart || (failedRestarts > 0 && began < nextRestartNs) || began >= b.callDeadline) return;
    stopHelper(true);
    if (spawnHelper() && replayState()) {
        failedRestarts = 0;
        Message m{};
        m.opcode = kLog;
        std::snprintf(m.text, sizeof m.text,
                      "The plug-in's helper process stopped answering; a fresh one was started with the last state "
                      "the host set.");
        b.exchange(m, "logging");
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
void RestartSide::replayParameters(uint32_t from, uint32_t until)
{
    Parameters& p = b.channel->parameters;
    const uint32_t base = epoch.load() + 1;
    auto age = [base](uint32_t stamp) { return base - stamp; };  // by age: the counter may have wrapped
    bool any = false;
    for (int i = 0; i < b.effect.numParams; ++i) {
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

bool RestartSide::replayState()
{
    b.audio.up.store(false);  // until the state is in: the first blocks of a fresh helper are silent
    replaying = true;  // what goes again is the state already kept
    if (opened) b.forward(effOpen, 0, 0, nullptr, 0.0f);
    if (stateRate > 0.0f) b.forward(effSetSampleRate, 0, 0, nullptr, stateRate);
    if (stateBlockSize > 0) b.forward(effSetBlockSize, 0, stateBlockSize, nullptr, 0.0f);
    for (VendorCall& v : vendorCalls)
        b.forward(effVendorSpecific, kQelVendorSpecificIndex, v.value, v.text.empty() ? nullptr : v.text.data(), v.opt);
    // Every write the host made, in its order around the program and the chunk.
    replayParameters(0, programEpoch);
    if (stateProgram >= 0) b.forward(effSetProgram, 0, stateProgram, nullptr, 0.0f);
    uint32_t after = programEpoch;
    if (chunkEpoch != 0) {
        replayParameters(programEpoch, chunkEpoch);
        bool taken = false;
        b.sendChunk(stateChunk.data(), stateChunk.size(), stateChunkPreset, taken);
        after = chunkEpoch;
    }
    replayParameters(after, 0);
    if (mains > 0) b.forward(effMainsChanged, 0, mains, nullptr, 0.0f);
    if (processing) b.forward(effStartProcess, 0, 0, nullptr, 0.0f);
    if (editorWindow != 0) b.forward(effEditOpen, 0, 0, reinterpret_cast<void*>(editorWindow), 0.0f);
    replaying = false;
    programSeen = b.effectProgram;
    if (!b.controlUp) return false;
    b.audio.up.store(true);
    return true;
}

void RestartSide::remember(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        opened = true;
        break;
    case effSetSampleRate:
        stateRate = opt;
        if (opt > 0.0f) b.audio.rate.store(opt);
        b.audio.firstBlock.store(true);
        break;
    case effSetBlockSize:
        stateBlockSize = value;
        b.audio.firstBlock.store(true);
        break;
    case effMainsChanged:
        mains = value;
        b.audio.firstBlock.store(true);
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

// The effect took a program: that program, and the effect's chunk right after
// it, are the state from here on. A program loads what it holds and leaves the
// rest as it was; the chunk holds that rest, which the program alone would not
// give a fresh helper.
void RestartSide::keepProgramState()
{
    stateProgram = b.effectProgram;
    programEpoch = epoch.fetch_add(1) + 1;
    chunkEpoch = 0;
    std::vector<uint8_t>().swap(stateChunk);
    std::vector<uint8_t> bytes;
    if (!b.readChunk(false, bytes) || bytes.empty()) return;
    stateChunk.swap(bytes);
    stateChunkPreset = false;
    chunkEpoch = epoch.fetch_add(1) + 1;
}

// The effect changed its program itself (its editor, a MIDI program change):
// as after a program the host chose, that program and the effect's chunk
// right after it are the state from here on. Looked at after each call the
// host makes but the idle call, which waits for no further exchange.
void RestartSide::followEffectProgram(int32_t opcode)
{
    const int32_t before = programSeen;
    programSeen = b.effectProgram;
    if (replaying || b.inCallback || !b.controlUp || opcode == effSetProgram || opcode == effSetChunk) return;
    if (before < 0 || b.effectProgram < 0 || b.effectProgram == before) return;
    keepProgramState();
}

// What the chunk holds is the state from here on; the program it was got in,
// and the host's writes before it that it need not hold, come first.
void RestartSide::keepChunkGot(const std::vector<uint8_t>& bytes, bool preset)
{
    if (bytes.empty()) return;
    stateChunk = bytes;
    stateChunkPreset = preset;
    if (b.effectProgram >= 0) stateProgram = b.effectProgram;
    chunkEpoch = epoch.fetch_add(1) + 1;
}

// A chunk of the host's that the effect took (the bytes are taken over).
void RestartSide::keepChunkTaken(std::vector<uint8_t>& bytes, bool preset)
{
    chunkTakenNs = qelNowNs();
    stateChunk.swap(bytes);
    stateChunkPreset = preset;
    chunkEpoch = epoch.fetch_add(1) + 1;
}

float RestartSide::replayedChunkMs() const noexcept
{
    return chunkTakenNs != 0
               ? static_cast<float>(std::min<int64_t>(std::max<int64_t>(b.hostCallNs - chunkTakenNs, 0), 1000000 * kMs) / kMs)
               : 1.0e6f;
}

uint32_t RestartSide::noteWrite(int32_t index, float position) noexcept
{
    const uint32_t stamp = epoch.fetch_add(1) + 1;
    written[index].store(position);
    writtenIn[index].store(stamp);
    return stamp;
}

}  // namespace qelVstBridge
