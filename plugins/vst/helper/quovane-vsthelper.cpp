// quovane-vsthelper: the effect of one QuovaneVST instance, in a process of its
// own beside the host's. QuovaneVST.so starts it with the descriptor of the
// shared segment and the read end of a pipe whose end tells that the host is
// gone. The main thread serves the control calls (and runs the editor, whose
// events are pumped from the host's idle calls); an audio thread of its own
// processes the blocks.
#include "platform/bridge/qelBridgeChannel.h"
#include "platform/bridge/qelBridgeFutex.h"
#include "platform/bridge/qelBridgeSegment.h"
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
#include <cmath>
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
    // Held while the host's writes are applied or the values it reads refreshed:
    // a write is read and applied in one go, so none lands after a later one,
    // and a refresh never reads a value whose write is under way.
    std::mutex parametersLock;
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

// Ends the process once the host is gone, whatever the other threads are
// doing (a box's modal loop, a long load): they may never look at the pipe.
void watchHost()
{
    for (;;) {
        pollfd p{gHelper.hostFd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(kSliceNs / kMs)) > 0) _exit(0);  // no flush: a stuck thread may hold a stream
    }
}

[[noreturn]] void leave(int status)
{
    std::fflush(nullptr);
    _exit(status);
}

// A callback made while serving a control call: it crosses to the host's
// thread that waits for this call, and its answer comes back.
void serveRequest();

intptr_t callHostNow(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Control& c = gHelper.channel->control;
    Message m{};
    m.opcode = opcode;
    m.index = index;
    m.value = value;
    m.opt = opt;
    m.flags = e == nullptr ? qelVstBridge::kNullEffect : 0;
    if (opcode == audioMasterCanDo && ptr != nullptr) std::snprintf(m.text, sizeof m.text, "%s", static_cast<char*>(ptr));
    std::memcpy(&c.callback, &m, sizeof m);
    c.phase.store(kCallback, std::memory_order_release);
    c.toHost.fetch_add(1, std::memory_order_release);
    qelFutexWake(c.toHost);
    // The host answers on its own thread; the wait ends with its answer or with
    // the host. A call the host makes from inside the callback comes first.
    for (;;) {
        const uint32_t seen = c.toHelper.load(std::memory_order_acquire);
        const uint32_t phase = c.phase.load(std::memory_order_acquire);
        if (phase == kCallbackDone) break;
        if (phase == kRequest) {
            serveRequest();
            continue;
        }
        qelAwaitChange(c.toHelper, seen, qelNowNs() + kSliceNs);
        if (hostGone()) leave(0);
    }
    std::memcpy(&m, &c.callback, sizeof m);
    m.text[sizeof m.text - 1] = '\0';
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
    std::lock_guard<std::mutex> guard(gHelper.parametersLock);
    if (e == nullptr || p.pending.exchange(0, std::memory_order_acq_rel) == 0) return;
    const int count = std::min(e->numParams, kMaxParameters);
    for (int i = 0; i < count; ++i)
        if (p.dirty[i].load(std::memory_order_acquire) != 0 && p.dirty[i].exchange(0, std::memory_order_acq_rel) != 0) {
            // Read once and held to 0..1: the host's side wrote it, and may write it again meanwhile.
            const float position = p.wanted[i].load(std::memory_order_relaxed);
            if (std::isfinite(position)) e->setParameter(e, i, std::min(1.0f, std::max(0.0f, position)));
        }
}

// How the effect holds each parameter, for the host's side.
void writeParameterShapes()
{
    AEffect* e = gHelper.effect;
    Parameters& p = gHelper.channel->parameters;
    const int count = std::min(e->numParams, kMaxParameters);
    for (int i = 0; i < count; ++i) {
        VstParameterProperties properties{};
        ParameterShape shape{kContinuous, 0, 0};
        if (e->dispatcher(e, effGetParameterProperties, i, 0, &properties, 0.0f) != 0) {
            if ((properties.flags & kVstParameterIsSwitch) != 0)
                shape.kind = kSwitch;
            else if ((properties.flags & kVstParameterUsesIntegerMinMax) != 0 && properties.minInteger < properties.maxInteger)
                shape = ParameterShape{kStepped, properties.minInteger, properties.maxInteger};
        }
        p.shape[i] = shape;
    }
}

// The values the host reads; one just written by the host keeps its value until applied.
void refreshParameters()
{
    AEffect* e = gHelper.effect;
    if (e == nullptr) return;
    Parameters& p = gHelper.channel->parameters;
    std::lock_guard<std::mutex> guard(gHelper.parametersLock);
    const int count = std::min(e->numParams, kMaxParameters);
    for (int i = 0; i < count; ++i) {
        if (p.dirty[i].load(std::memory_order_seq_cst) != 0) continue;
        p.current[i].store(e->getParameter(e, i), std::memory_order_seq_cst);
        // A write that came meanwhile may have had its answer overwritten: it is
        // put back as the host's side made it (the host writes the dirty flag
        // before the answer).
        if (p.dirty[i].load(std::memory_order_seq_cst) != 0) {
            const float position = p.wanted[i].load(std::memory_order_seq_cst);
            if (std::isfinite(position))
                p.current[i].store(heldLikeEffect(std::min(1.0f, std::max(0.0f, position)), p.shape[i]),
                                   std::memory_order_seq_cst);
        }
    }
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
    while (!gHelper.quitting.load(std::memory_order_relaxed)) {
        const uint32_t request = a.request.load(std::memory_order_acquire);
        if (request == done) {
            // Asleep between blocks; the host wakes it when it posts one.
            qelAwaitChange(a.request, done, qelNowNs() + kSliceNs, &a.requestSleepers);
            continue;
        }
        const uint32_t serial = a.schedulingSerial.load(std::memory_order_acquire);
        if (serial != scheduling) {
            scheduling = serial;
            sched_param param{};
            param.sched_priority = a.schedulingPriority;
            // Refused (no real-time rights here): the thread carries on at its own priority.
            pthread_setschedparam(pthread_self(), a.schedulingPolicy, &param);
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
        writeParameterShapes();
        refreshParameters();
        writeRecord(m);
        gHelper.audio = std::thread(audioLoop);
        gHelper.parameters = std::thread(parameterLoop);
        return true;
    }
    if (e == nullptr) return true;
    applyParameters();
    const bool wasServing = gHelper.serving;  // a nested call returns to the one it came within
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
        if (!staged) {
            // Our own copy: the segment is the host's to write while the effect reads.
            const size_t size = std::min<size_t>(m.payloadBytes, kPayloadBytes);
            if (static_cast<size_t>(m.value) != size) break;
            gHelper.staging.assign(c.payload, c.payload + size);
        }
        std::vector<uint8_t> chunk;
        chunk.swap(gHelper.staging);
        m.result = call(static_cast<intptr_t>(m.value), chunk.data());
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
    gHelper.serving = wasServing;
    if (open) {
        refreshParameters();
        writeRecord(m);
    }
    // The editor's windows live in the host's window: the server has our
    // requests before the host's next look at it.
    if (qelGuiAvailable()) qelX11Sync();
    return open;
}

// Serves the call the host posted and answers it. The call is read once into
// our own copy: the host may post a nested call while this one makes a host
// callback, and nothing the host writes meanwhile changes this one.
void serveRequest()
{
    Control& c = gHelper.channel->control;
    Message call;
    std::memcpy(&call, &c.call, sizeof call);
    const bool open = serve(call);
    std::memcpy(&c.call, &call, sizeof call);
    c.phase.store(kReply, std::memory_order_release);
    c.toHost.fetch_add(1, std::memory_order_release);
    qelFutexWake(c.toHost);
    if (!open) leave(0);
}

int controlLoop()
{
    Control& c = gHelper.channel->control;
    for (;;) {
        const uint32_t seen = c.toHelper.load(std::memory_order_acquire);
        if (c.phase.load(std::memory_order_acquire) == kRequest) {
            serveRequest();
            continue;
        }
        qelAwaitChange(c.toHelper, seen, qelNowNs() + kSliceNs);
        if (hostGone()) leave(0);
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
    std::thread(watchHost).detach();
    qelInstallDllApp();
    return controlLoop();
}
