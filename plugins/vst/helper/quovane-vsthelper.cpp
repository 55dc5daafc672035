// quovane-vsthelper: the effect of one QuovaneVST instance, in a process of its
// own beside the host's. QuovaneVST.so starts it with the descriptor of the
// shared segment and the read end of a pipe whose end tells that the host is
// gone. The main thread serves the control calls (and runs the editor, whose
// events are pumped from the host's idle calls); an audio thread of its own
// processes the blocks.
#include "platform/bridge/qelBridgeChannel.h"
#include "platform/bridge/qelBridgeFutex.h"
#include "platform/bridge/qelBridgeSegment.h"
#include "platform/bridge/qelHostSchedule.h"
#include "platform/vst2/qelVst2.h"
#include "platform/x11/qelDllApp.h"
#include "platform/x11/qelX11Embed.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"
#include "plugins/vst/qelVSTWrapper.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelLog.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qelBridge;
using qelVstBridge::EffectRecord;

constexpr int64_t kMs = kQelNsPerMs;
// The control thread looks at the host's pipe this often while it waits.
constexpr int64_t kSliceNs = 100 * kMs;
// Audio counts as running while blocks came within this long.
constexpr int64_t kAudioIdleNs = 50 * kMs;
// The values the host reads are refreshed this often while audio runs (a
// host's display polls about as often). Each read takes the engine's lock, which
// the audio thread then finds taken; the host's own writes and every control
// call refresh at once.
constexpr int64_t kRefreshNs = 30 * kMs;
// A real-time audio thread sleeps until a lead before the next block is due (by
// the host's schedule: the blocks' arrivals and lengths), then spins for it: a
// sleeping thread wakes tens of microseconds after the host posts, more than a
// block of a few frames may take in all. The lead starts at kAudioSpinLeadNs and keeps above the
// thread's own recent oversleeping (a decaying maximum); a block that found the
// thread still asleep doubles it (up to kAudioSpinLeadMostNs), and it shrinks
// back by 1/64 a block. A host later than kAudioSpinLateNs past the due time
// and the last answer finds it asleep; a block more than kAudioScheduleLostNs
// late starts the schedule again.
constexpr int64_t kAudioSpinLeadNs = 150000;
constexpr int64_t kAudioSpinLeadMostNs = 1200000;
constexpr int64_t kAudioSpinLateNs = 500000;
constexpr int64_t kAudioScheduleLostNs = 20 * kMs;
// It also spins this long right after each answer, for a host that posts the
// next block at once (an export, a freewheeling render).
constexpr int64_t kAudioSpinAfterNs = 50000;
// A time-shared thread (no real-time rights) does not spin: it sleeps until the
// next block. Spinning would spend the share of the processor the scheduler
// gives it, and on a busy machine a thread that spent it waits for others'
// slices when the next block comes, where a thread that slept is run at once.
// (A real-time thread gives way to nobody but its peers.)


// VstEvents with room for every event of a block.
struct EventList {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[kMaxEvents];
};
static_assert(offsetof(EventList, events) == offsetof(VstEvents, events), "the layout of VstEvents");

struct Helper {
    qelBridgeSegment segment;
    Channel* channel = nullptr;
    int hostFd = -1;
    AEffect* effect = nullptr;
    std::thread::id controlThread;
    bool serving = false;
    std::mutex othersLock;  // the writers of the other threads' callback ring
    std::atomic<bool> quitting{false};
    std::atomic<int64_t> lastBlockNs{0};
    std::thread audio;
    std::thread parameters;  // applies the host's writes as they come, as a host's own thread would
    std::vector<uint8_t> staging;  // a chunk passed in pieces
    const uint8_t* lastChunk = nullptr;
    size_t lastChunkSize = 0;
    std::atomic<float> rate{44100.0f};
    std::atomic<int32_t> blockSize{1024};
    // The host's answers, for the questions asked off the control thread.
    std::atomic<intptr_t> hostVersion{2400};
    std::atomic<intptr_t> hostVendorVersion{0};
    char hostVendor[kVstMaxVendorStrLen + 1] = {};
    char hostProduct[kVstMaxProductStrLen + 1] = {};
    std::mutex namesLock;
    VstTimeInfo time{};
};

Helper gHelper;
thread_local bool tAudioThread = false;

bool hostGone()
{
    pollfd p{gHelper.hostFd, POLLIN, 0};
    // The host never writes: anything readable is the end of the pipe.
    return poll(&p, 1, 0) != 0;
}

// The control thread may sit in a modal loop (a dialog the user opened from the
// editor) and serve nothing: this thread sees the host's end all the same.
void watchHost()
{
    for (;;) {
        pollfd p{gHelper.hostFd, POLLIN, 0};
        const int ready = poll(&p, 1, 200);
        if (ready > 0) _exit(0);  // the host never writes: the end of the pipe
        if (ready < 0 && errno != EINTR) return;
    }
}

[[noreturn]] void leave(int status)
{
    std::fflush(nullptr);
    _exit(status);
}

// A callback made while serving a control call: it crosses to the host's
// thread that waits for this call, and its answer comes back.
intptr_t callHostNow(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Control& c = gHelper.channel->control;
    Message& m = c.callback;
    m = Message{};
    m.opcode = opcode;
    m.index = index;
    m.value = value;
    m.opt = opt;
    m.flags = e == nullptr ? qelVstBridge::kNullEffect : 0;
    if (opcode == audioMasterCanDo && ptr != nullptr) std::snprintf(m.text, sizeof m.text, "%s", static_cast<char*>(ptr));
    uint32_t seen = c.toHelper.load();
    c.phase.store(kCallback, std::memory_order_release);
    c.toHost.fetch_add(1, std::memory_order_release);
    qelFutexWake(c.toHost);
    // The host answers on its own thread; the wait ends with its answer or with the host.
    while (c.phase.load(std::memory_order_acquire) != kCallbackDone) {
        seen = qelAwaitChange(c.toHelper, seen, qelNowNs() + kSliceNs);
        if (hostGone()) leave(0);
    }
    c.phase.store(kRequest);
    const intptr_t result = static_cast<intptr_t>(m.result);
    switch (opcode) {
    case audioMasterVersion:
        gHelper.hostVersion.store(result);
        break;
    case audioMasterGetVendorVersion:
        gHelper.hostVendorVersion.store(result);
        break;
    case audioMasterGetVendorString:
    case audioMasterGetProductString: {
        m.text[kVstMaxVendorStrLen] = '\0';
        if (ptr != nullptr) std::memcpy(ptr, m.text, std::strlen(m.text) + 1);
        std::lock_guard<std::mutex> guard(gHelper.namesLock);
        char* cache = opcode == audioMasterGetVendorString ? gHelper.hostVendor : gHelper.hostProduct;
        std::memcpy(cache, m.text, std::strlen(m.text) + 1);
        break;
    }
    case audioMasterGetTime:
        if (result == 0) return 0;
        std::memcpy(&gHelper.time, m.text, sizeof gHelper.time);
        return reinterpret_cast<intptr_t>(&gHelper.time);
    default:
        break;
    }
    return result;
}

// The effect's host callback. Off the control thread the questions are answered
// from what the host said before, and the notifications wait in a ring for the
// host's next call (on a host thread outside audio, as hosts expect them).
intptr_t hostCallback(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Only the control thread reads its own serving flag.
    if (std::this_thread::get_id() == gHelper.controlThread && gHelper.serving)
        return callHostNow(e, opcode, index, value, ptr, opt);
    switch (opcode) {
    case audioMasterVersion:
        return gHelper.hostVersion.load();
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(gHelper.rate.load());
    case audioMasterGetBlockSize:
        return gHelper.blockSize.load();
    case audioMasterGetVendorVersion:
        return gHelper.hostVendorVersion.load();
    case audioMasterGetVendorString:
    case audioMasterGetProductString: {
        if (ptr == nullptr || tAudioThread) return 0;
        std::lock_guard<std::mutex> guard(gHelper.namesLock);
        const char* cache = opcode == audioMasterGetVendorString ? gHelper.hostVendor : gHelper.hostProduct;
        std::memcpy(ptr, cache, std::strlen(cache) + 1);
        return cache[0] != '\0' ? 1 : 0;
    }
    case audioMasterGetTime:  // the effect asks for no time info: none crosses with the blocks
    case audioMasterCanDo:
        return 0;
    default:
        break;
    }
    if (ptr != nullptr) return 0;  // a pointer cannot wait for later
    const QueuedCallback q{opcode, index, static_cast<int64_t>(value), opt};
    if (tAudioThread) {
        gHelper.channel->control.fromAudio.push(q);
    } else {
        std::lock_guard<std::mutex> guard(gHelper.othersLock);
        gHelper.channel->control.fromOthers.push(q);
    }
    return 0;
}

void applyParameters()
{
    AEffect* e = gHelper.effect;
    Parameters& p = gHelper.channel->parameters;
    if (e == nullptr || p.pending.exchange(0, std::memory_order_acq_rel) == 0) return;
    const int count = std::min(e->numParams, kMaxParameters);
    for (int i = 0; i < count; ++i)
        if (p.dirty[i].load(std::memory_order_acquire) != 0 && p.dirty[i].exchange(0, std::memory_order_acq_rel) != 0)
            e->setParameter(e, i, p.wanted[i].load(std::memory_order_relaxed));
}

// The values the host reads; one just written by the host keeps its value until applied.
void refreshParameters()
{
    AEffect* e = gHelper.effect;
    if (e == nullptr) return;
    Parameters& p = gHelper.channel->parameters;
    const int count = std::min(e->numParams, kMaxParameters);
    for (int i = 0; i < count; ++i)
        if (p.dirty[i].load(std::memory_order_acquire) == 0)
            p.current[i].store(e->getParameter(e, i), std::memory_order_relaxed);
}

template <typename T>
void processBlock(AEffect* e, Audio& a)  // audio thread
{
    T* inputs[kMaxChannels];
    T* outputs[kMaxChannels];
    for (int c = 0; c < kMaxChannels; ++c) {
        inputs[c] = static_cast<T*>(a.plane(0, c));
        outputs[c] = static_cast<T*>(a.plane(1, c));
    }
    if constexpr (sizeof(T) == sizeof(float))
        e->processReplacing(e, inputs, outputs, a.frames);
    else
        e->processDoubleReplacing(e, inputs, outputs, a.frames);
}

void audioLoop()
{
    tAudioThread = true;
    Audio& a = gHelper.channel->audio;
    AEffect* e = gHelper.effect;
    EventList list{};
    uint32_t done = 0;  // the host numbers a fresh helper's blocks from 1: one posted before this thread ran is seen
    uint32_t scheduling = 0;
    int64_t answered = 0;  // when the last block was answered
    int64_t due = 0;       // when the next block is expected
    qelHostSchedule schedule(kAudioScheduleLostNs);
    int64_t lead = kAudioSpinLeadNs;
    int64_t oversleep = 0;  // how late this thread's timed waits wake, a decaying maximum
    bool early = false;     // the last wait slept until the lead
    bool realTime = false;  // this thread's scheduling is real-time
    std::atomic<uint32_t>* const sleepers = &a.requestSleepers;
    while (!gHelper.quitting.load(std::memory_order_relaxed)) {
        const uint32_t request = a.request.load(std::memory_order_acquire);
        if (request == done) {
            const int64_t now = qelNowNs();
            early = false;
            if (!realTime) {
                qelAwaitChange(a.request, done, now + kSliceNs, 0, sleepers);
            } else if (now < answered + kAudioSpinAfterNs) {
                qelAwaitChange(a.request, done, answered + kAudioSpinAfterNs, answered + kAudioSpinAfterNs - now,
                               sleepers);
            } else if (now < due - lead) {
                early = true;
                const int64_t wake = due - lead;
                if (qelAwaitChange(a.request, done, wake, 0, sleepers) == done) {
                    oversleep = std::max(oversleep - oversleep / 64, qelNowNs() - wake);
                    early = false;
                }
            } else if (now < std::max(due, answered) + kAudioSpinLateNs) {
                const int64_t until = std::max(due, answered) + kAudioSpinLateNs;
                qelAwaitChange(a.request, done, until, until - now, sleepers);
            } else {
                qelAwaitChange(a.request, done, now + kSliceNs, 0, sleepers);
            }
            continue;
        }
        const int64_t arrived = qelNowNs();
        const int64_t least = std::min(kAudioSpinLeadMostNs, kAudioSpinLeadNs + oversleep);
        if (early)
            lead = std::min(kAudioSpinLeadMostNs, std::max({2 * lead, due - arrived + kAudioSpinLeadNs, least}));
        else
            lead = std::max(least, lead - lead / 64);
        schedule.arrived(arrived, a.periodNs);
        due = schedule.due();
        const uint32_t serial = a.schedulingSerial.load(std::memory_order_acquire);
        if (serial != scheduling) {
            scheduling = serial;
            sched_param param{};
            param.sched_priority = a.schedulingPriority;
            // Refused (no real-time rights here): the thread carries on at its own priority.
            pthread_setschedparam(pthread_self(), a.schedulingPolicy, &param);
            const int policy = sched_getscheduler(0);
            realTime = policy == SCHED_FIFO || policy == SCHED_RR;
        }
        if (a.events > 0) {
            list.numEvents = std::min(a.events, kMaxEvents);
            for (int i = 0; i < list.numEvents; ++i) list.events[i] = reinterpret_cast<VstEvent*>(a.eventData[i]);
            e->dispatcher(e, effProcessEvents, 0, 0, &list, 0.0f);
        }
        if (a.frames > 0 && a.frames <= kMaxFrames) {
            if (a.sampleBytes == sizeof(double))
                processBlock<double>(e, a);
            else
                processBlock<float>(e, a);
        }
        done = request;
        qelPublish(a.reply, request, a.replySleepers);
        answered = qelNowNs();
        gHelper.lastBlockNs.store(qelNowNs(), std::memory_order_relaxed);
    }
}

// Applies the host's parameter writes as they come (the host wakes it when a
// write finds nothing pending), off the audio thread as a host's own thread
// would write them, and keeps the values the host reads current: every
// kRefreshNs while blocks come, else every kSliceNs.
void parameterLoop()
{
    Parameters& p = gHelper.channel->parameters;
    int64_t refreshed = 0;
    while (!gHelper.quitting.load(std::memory_order_relaxed)) {
        const int64_t now = qelNowNs();
        const bool playing = now - gHelper.lastBlockNs.load(std::memory_order_relaxed) < kAudioIdleNs;
        const int64_t next = refreshed + (playing ? kRefreshNs : kSliceNs);
        if (p.pending.load(std::memory_order_acquire) == 0 && now < next) qelAwaitChange(p.pending, 0, next);
        applyParameters();
        if (qelNowNs() >= next) {
            refreshParameters();
            refreshed = qelNowNs();
        }
    }
}

void stopAudio()
{
    gHelper.quitting.store(true);
    qelFutexWake(gHelper.channel->audio.request);
    qelFutexWake(gHelper.channel->parameters.pending);
    if (gHelper.audio.joinable()) gHelper.audio.join();
    if (gHelper.parameters.joinable()) gHelper.parameters.join();
}

void writeRecord(Message& m)
{
    AEffect* e = gHelper.effect;
    if (e == nullptr) return;
    const EffectRecord r{e->numPrograms, e->numParams, e->numInputs, e->numOutputs, e->flags,
                         e->uniqueID,    e->version,   e->initialDelay, e->ioRatio};
    std::memcpy(m.text, &r, sizeof r);
}

// Serves one control call; answers false for the call that closed the effect.
bool serve(Message& m)
{
    Control& c = gHelper.channel->control;
    AEffect* e = gHelper.effect;
    char* answer = m.text + sizeof(EffectRecord);
    const size_t answerBytes = sizeof m.text - sizeof(EffectRecord);
    char text[kTextBytes];
    std::memcpy(text, m.text, sizeof text);  // the call's own text, before the answer overwrites it
    text[sizeof text - 1] = '\0';
    std::memset(m.text, 0, sizeof m.text);
    m.result = 0;
    if (m.opcode == qelVstBridge::kCreate) {
        gHelper.serving = true;
        e = gHelper.effect = VSTPluginMain(&hostCallback);
        gHelper.serving = false;
        m.result = e != nullptr ? 1 : 0;
        if (e == nullptr) return true;
        if (e->numInputs > kMaxChannels || e->numOutputs > kMaxChannels) {
            QELC_LOG(QLS_ERROR, "The effect has more channels than the bridge carries");
            m.result = 0;
            return true;
        }
        refreshParameters();
        writeRecord(m);
        gHelper.audio = std::thread(audioLoop);
        gHelper.parameters = std::thread(parameterLoop);
        return true;
    }
    if (e == nullptr) return true;
    applyParameters();
    gHelper.serving = true;
    bool open = true;
    auto call = [&](intptr_t value, void* ptr) { return e->dispatcher(e, m.opcode, m.index, value, ptr, m.opt); };
    // A call that answers in a buffer: a zeroed one of ours, then its bytes cross.
    auto callInto = [&](char* out) {
        char buffer[kTextBytes];
        std::memset(buffer, 0, sizeof buffer);
        const intptr_t result = call(static_cast<intptr_t>(m.value), buffer);
        std::memcpy(out, buffer, answerBytes);
        out[answerBytes - 1] = '\0';
        return result;
    };
    switch (m.opcode) {
    case qelVstBridge::kChunkPart: {
        const size_t end = static_cast<size_t>(m.value) + std::min<size_t>(m.payloadBytes, kPayloadBytes);
        if (gHelper.staging.size() < end) gHelper.staging.resize(end);
        std::memcpy(gHelper.staging.data() + m.value, c.payload, end - static_cast<size_t>(m.value));
        m.result = 1;
        break;
    }
    case qelVstBridge::kChunkRead: {
        const size_t offset = static_cast<size_t>(m.value);
        m.payloadBytes = 0;
        if (gHelper.lastChunk != nullptr && offset < gHelper.lastChunkSize) {
            m.payloadBytes = static_cast<uint32_t>(std::min(kPayloadBytes, gHelper.lastChunkSize - offset));
            std::memcpy(c.payload, gHelper.lastChunk + offset, m.payloadBytes);
        }
        break;
    }
    case qelVstBridge::kLog:
        QELC_LOG(QLS_ERROR, "%s", text);
        break;
    case effGetChunk: {
        void* data = nullptr;
        const intptr_t size = call(0, &data);
        gHelper.lastChunk = static_cast<const uint8_t*>(data);
        gHelper.lastChunkSize = data != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
        m.result = static_cast<int64_t>(gHelper.lastChunkSize);
        m.payloadBytes = static_cast<uint32_t>(std::min(kPayloadBytes, gHelper.lastChunkSize));
        if (m.payloadBytes > 0) std::memcpy(c.payload, data, m.payloadBytes);
        break;
    }
    case effSetChunk: {
        const bool staged = (m.flags & qelVstBridge::kStaged) != 0;
        if (staged && gHelper.staging.size() < static_cast<size_t>(m.value)) break;
        m.result = call(static_cast<intptr_t>(m.value), staged ? gHelper.staging.data() : c.payload);
        std::vector<uint8_t>().swap(gHelper.staging);
        break;
    }
    case effEditGetRect: {
        ERect* rect = nullptr;
        m.result = call(0, &rect);
        if (rect != nullptr) std::memcpy(answer, rect, sizeof *rect);
        break;
    }
    case effEditOpen:
        m.result = call(0, reinterpret_cast<void*>(static_cast<intptr_t>(m.value)));
        break;
    case effSetProgramName:
    case effCanDo:
        m.result = call(static_cast<intptr_t>(m.value), text);
        break;
    case effVendorSpecific: {
        ERect rect{};
        void* ptr = nullptr;
        if (m.flags != 0 && m.value == 2) {
            std::memcpy(&rect, text, sizeof rect);
            ptr = &rect;
        } else if (m.flags != 0 && (m.value == 3 || m.value == 4)) {
            ptr = text;
        }
        m.result = call(static_cast<intptr_t>(m.value), ptr);
        break;
    }
    case qelVstBridge::kGetParameterProperties:
        m.result = callInto(answer);
        break;
    case effSetSampleRate:
        if (m.opt > 0.0f) gHelper.rate.store(m.opt);
        m.result = call(static_cast<intptr_t>(m.value), nullptr);
        break;
    case effSetBlockSize:
        gHelper.blockSize.store(static_cast<int32_t>(m.value));
        m.result = call(static_cast<intptr_t>(m.value), nullptr);
        break;
    case effClose:
        stopAudio();  // no block runs while the effect goes
        m.result = call(0, nullptr);
        gHelper.effect = e = nullptr;
        open = false;
        break;
    default:
        m.result = qelVstBridge::answersText(m.opcode) ? callInto(answer) : call(static_cast<intptr_t>(m.value), nullptr);
        break;
    }
    gHelper.serving = false;
    if (open) {
        refreshParameters();
        writeRecord(m);
    }
    // The editor's windows live in the host's window: the server has our
    // requests before the host's next look at it.
    if (qelGuiAvailable()) qelX11Sync();
    return open;
}

int controlLoop()
{
    Control& c = gHelper.channel->control;
    uint32_t seen = c.toHelper.load();
    for (;;) {
        if (c.phase.load(std::memory_order_acquire) != kRequest) {
            seen = qelAwaitChange(c.toHelper, seen, qelNowNs() + kSliceNs);
            if (hostGone()) leave(0);
            if (c.phase.load(std::memory_order_acquire) != kRequest) continue;
        }
        const bool open = serve(c.call);
        c.phase.store(kReply, std::memory_order_release);
        c.toHost.fetch_add(1, std::memory_order_release);
        qelFutexWake(c.toHost);
        if (!open) leave(0);
    }
}

int numberAfter(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const int segmentFd = numberAfter(argc, argv, "--segment");
    gHelper.hostFd = numberAfter(argc, argv, "--host");
    if (segmentFd < 0 || gHelper.hostFd < 0) {
        std::fprintf(stderr, "%s is started by QuovaneVST.so, not by hand\n", qelVstBridge::kHelperName);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (!gHelper.segment.attach(segmentFd, sizeof(Channel))) return 3;
    gHelper.channel = static_cast<Channel*>(gHelper.segment.data());
    if (gHelper.channel->magic != kMagic || gHelper.channel->bytes != sizeof(Channel)) return 3;
    gHelper.segment.lock();
    gHelper.controlThread = std::this_thread::get_id();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--joins-session") == 0) qlsSetSessionLogJoins(true);
    qelInstallDllApp();
    std::thread(watchHost).detach();
    return controlLoop();
}
