// quovane-vsthelper: the effect of one QuovaneVST instance, in a process of its
// own beside the host's. QuovaneVST.so starts it with the descriptor of the
// shared segment and the read end of a pipe whose end tells that the host is
// gone. The main thread serves the control calls (and runs the editor, whose
// events are pumped from the host's idle calls); an audio thread of its own
// processes the blocks.
#include "platform/bridge/qelBridgeFutex.h"
#include "platform/bridge/qelBridgeSegment.h"
#include "platform/vst2/qelVst2.h"
#include "platform/x11/qelDllApp.h"
#include "platform/x11/qelX11Embed.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"
#include "plugins/vst/qelVSTWrapper.h"
#include "plugins/vst/qelVstDialogs.h"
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qelVstBridge;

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
    struct Serving* frame = nullptr;  // the innermost control call being served
    std::mutex othersLock;  // the writers of the other threads' callback ring
    std::atomic<bool> quitting{false};
    // The values the host reads want a refresh: the effect moved a parameter
    // itself (its editor, MIDI).
    std::atomic<bool> refreshWanted{false};
    unsigned long controlEdition = 0;  // the effect's edition as the control thread last saw it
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

qelVSTWrapper* wrapperOf(AEffect* e) { return static_cast<qelVSTWrapper*>(AudioEffect::fromAeffect(e)); }

// Something of ours changed the effect: the host sends blocks again after a
// settled silence.
void stirBlocks() { gHelper.channel->audio.stirs.fetch_add(1, std::memory_order_release); }

// The effect moved parameters itself: the parameter thread refreshes what the
// host reads. Woken as a host write wakes it (never blocks).
void wantRefresh()
{
    if (gHelper.refreshWanted.exchange(true, std::memory_order_relaxed)) return;
    Parameters& p = gHelper.channel->parameters;
    if (p.pending.exchange(1, std::memory_order_acq_rel) == 0) qelFutexWake(p.pending);
}

// The same for what a thread started that the blocks carry on (a change of
// the effect's edition since this thread last looked); seen is the thread's own.
void stirIfChanged(unsigned long& seen)
{
    AEffect* e = gHelper.effect;
    if (e == nullptr) return;
    const unsigned long edition = wrapperOf(e)->stirEdition();
    if (edition == seen) return;
    seen = edition;
    stirBlocks();
}

bool hostGone()
{
    pollfd p{gHelper.hostFd, POLLIN, 0};
    // The host never writes: anything readable is the end of the pipe.
    return poll(&p, 1, 0) != 0;
}

// Ends the process once the host is gone, whatever the other threads are
// doing (a dialog's modal loop the user opened, a long load): they may never
// look at the pipe.
void watchHost()
{
    for (;;) {
        pollfd p{gHelper.hostFd, POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready > 0) _exit(0);  // the host never writes: the end of the pipe (no flush: a stuck thread may hold a stream)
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
void serveRequest();

intptr_t callHostNow(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Control& c = gHelper.channel->control;
    Message m{};
    m.opcode = opcode;
    m.index = index;
    m.value = value;
    m.opt = opt;
    m.flags = e == nullptr ? kNullEffect : 0;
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
        qelAwaitChange(c.toHelper, seen, qelNowNs() + kHelperSliceNs);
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
    if (opcode == audioMasterAutomate) wantRefresh();
    // The editor's own edit: blocks again, to carry it.
    if (!tAudioThread && (opcode == audioMasterAutomate || opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit))
        stirBlocks();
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

void readBackParameters(AEffect* e, Parameters& p);

// The host's pending writes, in the order it made them (two parameters may
// share one value: the later write is the one that stays), then every
// position read back and the newest write answered. True when a write was applied.
bool applyParameters()
{
    AEffect* e = gHelper.effect;
    Parameters& p = gHelper.channel->parameters;
    std::lock_guard<std::mutex> guard(gHelper.parametersLock);
    if (e == nullptr || p.pending.exchange(0, std::memory_order_acq_rel) == 0) return false;
    struct Write {
        uint32_t stamp;
        int index;
        float position;
    };
    Write writes[kMaxParameters];
    int taken = 0;
    const int count = std::min(e->numParams, kMaxParameters);
    for (int i = 0; i < count; ++i)
        if (p.dirty[i].load(std::memory_order_acquire) != 0 && p.dirty[i].exchange(0, std::memory_order_acq_rel) != 0) {
            // Read once: the host's side wrote them, and may write them again meanwhile.
            const float position = p.wanted[i].load(std::memory_order_relaxed);
            writes[taken++] = Write{p.stamp[i].load(std::memory_order_relaxed), i, position};
        }
    if (taken == 0) return false;
    const uint32_t newest = std::max_element(writes, writes + taken, [](const Write& a, const Write& b) {
                                return stampAfter(b.stamp, a.stamp);
                            })->stamp;
    // By age from the newest: the stamps wrap.
    std::sort(writes, writes + taken,
              [newest](const Write& a, const Write& b) { return newest - a.stamp > newest - b.stamp; });
    for (int k = 0; k < taken; ++k)
        if (std::isfinite(writes[k].position))
            e->setParameter(e, writes[k].index, std::min(1.0f, std::max(0.0f, writes[k].position)));
    readBackParameters(e, p);
    if (stampAfter(newest, p.answered.load(std::memory_order_relaxed))) {
        p.answered.store(newest, std::memory_order_seq_cst);
        qelFutexWake(p.answered);
    }
    return true;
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
    readBackParameters(e, p);
}

// The parametersLock is held.
void readBackParameters(AEffect* e, Parameters& p)
{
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

// One block as the host posted it, read once from the segment and checked:
// the host's side may write the header again while the effect runs.
struct Block {
    int32_t frames;
    bool doubles;
    int32_t events;
};

template <typename T>
void processBlock(AEffect* e, Audio& a, int32_t frames)  // audio thread
{
    T* inputs[kMaxChannels];
    T* outputs[kMaxChannels];
    for (int c = 0; c < kMaxChannels; ++c) {
        inputs[c] = static_cast<T*>(a.plane(0, c));
        outputs[c] = static_cast<T*>(a.plane(1, c));
    }
    if constexpr (sizeof(T) == sizeof(float))
        e->processReplacing(e, inputs, outputs, frames);
    else
        e->processDoubleReplacing(e, inputs, outputs, frames);
}

// Runs this thread on the host audio thread's processor: that thread sleeps
// there through the block, so the hand-overs wake no idle processor. A
// processor this process may not use (or none named) gives the processors it
// started with back. The thread keeps its own time-shared scheduling: it runs
// each block at the host thread's priority, lent while that thread sleeps on
// the block's turn. (Real-time of its own, bound to the processor where it
// wakes the host's thread, it would make the kernel move that thread away.)
void followProcessor(const Audio& a, const cpu_set_t& allowed)
{
    const int cpu = a.processor;
    if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0) return;
    }
    pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
}

// Whether a block's planes stay below a level (NaN is above any).
template <typename T>
bool planesBelow(Audio& a, int direction, int channels, int32_t frames, T level)
{
    for (int c = 0; c < channels; ++c) {
        const T* x = static_cast<const T*>(a.plane(direction, c));
        int over = 0;
        for (int32_t i = 0; i < frames; ++i) over |= !(std::fabs(x[i]) <= level) ? 1 : 0;
        if (over != 0) return false;
    }
    return true;
}

template <typename T>
bool blockSettled(Audio& a, AEffect* e, int32_t frames)
{
    const int inputs = std::min(e->numInputs, kMaxChannels), outputs = std::min(e->numOutputs, kMaxChannels);
    const T peak = static_cast<T>(kSettledPeak);
    return planesBelow<T>(a, 0, inputs, frames, peak) && planesBelow<T>(a, 1, outputs, frames, peak);
}

void audioLoop()
{
    tAudioThread = true;
    Audio& a = gHelper.channel->audio;
    AEffect* e = gHelper.effect;
    const bool takesDoubles = (e->flags & effFlagsCanDoubleReplacing) != 0;
    EventList list{};
    VstEvent events[kMaxEvents];  // this thread's copies of the block's events
    uint32_t done = 0;  // the host numbers a fresh helper's blocks from 1: one posted before this thread ran is seen
    uint32_t processor = 0;
    // The turns of the first two blocks: a block's turn is held from before the
    // block before it is answered.
    const uint32_t self = qelThreadId();
    for (std::atomic<uint32_t>& turn : a.turn) qelPiTryLock(turn, self);
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy != SCHED_OTHER) {
        const sched_param none{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &none);  // one taken from the process that made it
    }
    cpu_set_t allowed;
    if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) CPU_ZERO(&allowed);
    qelVSTWrapper* wrapper = wrapperOf(e);
    int64_t settledFrames = 0;  // silent frames in a row that came out settled
    while (!gHelper.quitting.load(std::memory_order_relaxed)) {
        const uint32_t request = a.request.load(std::memory_order_acquire);
        if (request == done) {
            // Asleep between blocks; the host wakes it when it posts one.
            qelAwaitChange(a.request, done, qelNowNs() + kHelperSliceNs, &a.requestSleepers);
            continue;
        }
        const uint32_t serial = a.processorSerial.load(std::memory_order_acquire);
        if (serial != processor) {
            processor = serial;
            followProcessor(a, allowed);
        }
        // The host gave the last block's turn back before it posted this one.
        qelPiTryLock(a.turn[(request & 1) ^ 1], self);
        const Block block{a.frames, a.sampleBytes == static_cast<int32_t>(sizeof(double)), a.events};
        const bool framesValid = block.frames > 0 && block.frames <= kMaxFrames;
        if (framesValid && block.events > 0) {
            list.numEvents = 0;
            const int count = std::min(block.events, kMaxEvents);
            for (int i = 0; i < count; ++i) {
                VstEvent& event = events[list.numEvents];
                std::memcpy(&event, &a.eventData[i], sizeof event);
                // Only whole MIDI events within the block cross.
                if (event.type != kVstMidiType || event.byteSize != kVstMidiEventByteSize) continue;
                if (!(event.deltaFrames >= 0 && event.deltaFrames < block.frames)) event.deltaFrames = 0;
                list.events[list.numEvents++] = &event;
            }
            if (list.numEvents > 0) {
                e->dispatcher(e, effProcessEvents, 0, 0, &list, 0.0f);
                wantRefresh();  // MIDI may move parameters
            }
        }
        // The block comes out settled when the effect's edition stood still through it.
        const unsigned long edition = wrapper->stirEdition();
        bool settled = false;
        if (framesValid && (!block.doubles || takesDoubles)) {
            if (block.doubles)
                processBlock<double>(e, a, block.frames);
            else
                processBlock<float>(e, a, block.frames);
            const bool quiet = block.events == 0 && wrapper->settledInSilence() && wrapper->stirEdition() == edition &&
                               (block.doubles ? blockSettled<double>(a, e, block.frames)
                                              : blockSettled<float>(a, e, block.frames));
            settledFrames = quiet ? settledFrames + block.frames : 0;
            settled = settledFrames >= kSettleFrames;
        }
        a.settled.store(settled ? 1 : 0, std::memory_order_relaxed);
        done = request;
        qelPublish(a.reply, request, a.replySleepers);
        qelPiUnlock(a.turn[request & 1], self);  // wakes the host's thread, which takes its priority back
    }
}

// Applies the host's parameter writes as they come (the host wakes it when a
// write finds nothing pending), off the audio thread as a host's own thread
// would write them, and keeps the values the host reads current: within
// kRefreshNs of a change the effect made itself (its editor, MIDI: wantRefresh
// wakes it), and every kHelperSliceNs. Nothing else wakes it while blocks
// come. The control calls refresh them too. It also sees to it that what
// another of our threads started reaches the blocks after a settled silence.
void parameterLoop()
{
    Parameters& p = gHelper.channel->parameters;
    int64_t refreshed = 0;
    unsigned long edition = 0;
    while (!gHelper.quitting.load(std::memory_order_relaxed)) {
        const int64_t now = qelNowNs();
        const int64_t slice = refreshed + kHelperSliceNs;
        // A refresh wanted comes at most every kRefreshNs.
        const int64_t next = gHelper.refreshWanted.load(std::memory_order_relaxed) ? std::min(slice, refreshed + kRefreshNs) : slice;
        if (p.pending.load(std::memory_order_acquire) == 0 && now < next) qelAwaitChange(p.pending, 0, next);
        if (applyParameters()) stirBlocks();  // and read back: no refresh needed for it
        stirIfChanged(edition);
        const int64_t after = qelNowNs();
        const bool wanted = gHelper.refreshWanted.load(std::memory_order_relaxed) && after >= refreshed + kRefreshNs;
        if (wanted || after >= slice) {
            gHelper.refreshWanted.store(false, std::memory_order_relaxed);
            refreshParameters();
            refreshed = after;
        }
    }
}

void stopAudio()
{
    gHelper.quitting.store(true);
    // The words change, so that a thread asleep on one wakes and sees it should end
    // (the effect is closing: no block or write comes any more).
    qelPublish(gHelper.channel->audio.request, gHelper.channel->audio.request.load() + 1,
               gHelper.channel->audio.requestSleepers);
    gHelper.channel->parameters.pending.store(1);
    qelFutexWake(gHelper.channel->parameters.pending);
    if (gHelper.audio.joinable()) gHelper.audio.join();
    if (gHelper.parameters.joinable()) gHelper.parameters.join();
}

void writeRecord(Message& m)
{
    AEffect* e = gHelper.effect;
    if (e == nullptr) return;
    const EffectRecord r{e->numPrograms, e->numParams, e->numInputs,  e->numOutputs,
                         e->flags,       e->uniqueID,  e->version,    e->initialDelay,
                         e->ioRatio,     static_cast<int32_t>(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f))};
    std::memcpy(m.text, &r, sizeof r);
}

// A MIDI program change the effect's worker loaded: what it moved waits in
// the ring for the host's next call, as in process the host is told at it.
void tellLoadedProgram(qelVSTWrapper& wrapper) { wrapper.tellHostOfOwnChanges(); }

void serveCreate(Message& m)
{
    gHelper.serving = true;
    AEffect* e = gHelper.effect = VSTPluginMain(&hostCallback);
    gHelper.serving = false;
    m.result = e != nullptr ? 1 : 0;
    if (e == nullptr) return;
    wrapperOf(e)->setOwnChangeListener(&tellLoadedProgram);
    if (e->numInputs > kMaxChannels || e->numOutputs > kMaxChannels) {
        QELC_LOG(QLS_ERROR, "The effect has more channels than the bridge carries");
        m.result = 0;
        return;
    }
    writeParameterShapes();
    refreshParameters();
    writeRecord(m);
    gHelper.audio = std::thread(audioLoop);
    gHelper.parameters = std::thread(parameterLoop);
}

// A chunk's pieces, in and out; text: the call's own text.
void serveChunkParts(Message& m, const char* text)
{
    Control& c = gHelper.channel->control;
    switch (m.opcode) {
    case kChunkPart: {
        // The pieces come in order, each of at most a payload, up to a chunk's bound.
        const size_t part = m.payloadBytes;
        if (m.value == 0) gHelper.staging.clear();  // a new chunk's first piece
        if (!(m.value == static_cast<int64_t>(gHelper.staging.size()) && part > 0 && part <= kPayloadBytes &&
              gHelper.staging.size() + part <= kMaxChunkBytes)) {
            std::vector<uint8_t>().swap(gHelper.staging);
            break;
        }
        gHelper.staging.insert(gHelper.staging.end(), c.payload, c.payload + part);
        m.result = 1;
        break;
    }
    case kChunkRead: {
        m.payloadBytes = 0;
        if (gHelper.lastChunk != nullptr && m.value >= 0 && static_cast<uint64_t>(m.value) < gHelper.lastChunkSize) {
            const size_t offset = static_cast<size_t>(m.value);
            m.payloadBytes = static_cast<uint32_t>(std::min(kPayloadBytes, gHelper.lastChunkSize - offset));
            std::memcpy(c.payload, gHelper.lastChunk + offset, m.payloadBytes);
        }
        break;
    }
    case kLog:
        QELC_LOG(QLS_ERROR, "%s", text);
        break;
    default:
        break;
    }
}

void serveChunk(Message& m)
{
    AEffect* e = gHelper.effect;
    Control& c = gHelper.channel->control;
    if (m.opcode == effGetChunk) {
        void* data = nullptr;
        const intptr_t size = e->dispatcher(e, effGetChunk, m.index, 0, &data, 0.0f);
        gHelper.lastChunk = static_cast<const uint8_t*>(data);
        gHelper.lastChunkSize = data != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
        m.result = static_cast<int64_t>(gHelper.lastChunkSize);
        m.payloadBytes = static_cast<uint32_t>(std::min(kPayloadBytes, gHelper.lastChunkSize));
        if (m.payloadBytes > 0) std::memcpy(c.payload, data, m.payloadBytes);
        return;
    }
    m.payloadBytes = 0;
    const bool staged = (m.flags & kStaged) != 0;
    const bool replayed = (m.flags & kReplayed) != 0;
    const float ago = m.opt;  // replayed: ms since the host set the chunk the effect took last
    m.flags = 0;
    std::vector<uint8_t> chunk;
    chunk.swap(gHelper.staging);
    if (!(m.value > 0 && static_cast<uint64_t>(m.value) <= kMaxChunkBytes)) return;
    if (staged && chunk.size() != static_cast<size_t>(m.value)) return;
    // Our own copy: the segment is the host's to write while the effect reads.
    if (!staged) chunk.assign(c.payload, c.payload + std::min<size_t>(static_cast<size_t>(m.value), kPayloadBytes));
    if (chunk.size() != static_cast<size_t>(m.value)) return;
    auto* wrapper = static_cast<qelVSTWrapper*>(AudioEffect::fromAeffect(e));
    // The host set this state before: the program change it sends next is not held off.
    wrapper->setChunkHoldsOffPrograms(!replayed);
    m.result = e->dispatcher(e, effSetChunk, m.index, static_cast<intptr_t>(m.value), chunk.data(), 0.0f);
    wrapper->setChunkHoldsOffPrograms(true);
    if (wrapper->chunkTaken()) m.flags = kTaken;
    // What is left of the hold-off after the host's own chunk goes on here.
    if (replayed && wrapper->chunkTaken()) wrapper->holdOffProgramsAsAfterChunk(static_cast<double>(ago));
}

// A dispatcher call, its pointer crossing as its encoding says; text: the call's own text.
void serveDispatch(Message& m, const Encoding& encoding, char* text)
{
    AEffect* e = gHelper.effect;
    char* answer = m.text + sizeof(EffectRecord);
    void* ptr = nullptr;
    intptr_t value = static_cast<intptr_t>(m.value);
    ERect in{};
    ERect* out = nullptr;
    VstParameterProperties properties{};
    char buffer[kTextBytes] = {};
    switch (encoding.crossing) {
    case Crossing::kTextIn:
        if (m.opcode != effVendorSpecific || (m.flags & kHasPointer) != 0) ptr = text;
        break;
    case Crossing::kTextOut:
        ptr = buffer;
        break;
    case Crossing::kWindowIn:
        ptr = reinterpret_cast<void*>(value);
        value = 0;
        break;
    case Crossing::kRectOut:
        ptr = &out;
        break;
    case Crossing::kRectIn:
        std::memcpy(&in, text, sizeof in);
        if ((m.flags & kHasPointer) != 0) ptr = &in;
        break;
    case Crossing::kPropertiesOut:
        ptr = &properties;
        break;
    default:
        break;
    }
    switch (m.opcode) {
    case effSetSampleRate:
        if (m.opt > 0.0f) gHelper.rate.store(m.opt);
        break;
    case effSetBlockSize:
        gHelper.blockSize.store(static_cast<int32_t>(m.value));
        break;
    default:
        break;
    }
    m.result = e->dispatcher(e, m.opcode, m.index, value, ptr, m.opt);
    switch (encoding.crossing) {
    case Crossing::kTextOut:
        buffer[std::min(encoding.limit, kAnswerBytes) - 1] = '\0';
        std::memcpy(answer, buffer, kAnswerBytes);
        break;
    case Crossing::kRectOut:
        if (out != nullptr) std::memcpy(answer, out, sizeof *out);
        break;
    case Crossing::kPropertiesOut:
        std::memcpy(answer, &properties, sizeof properties);
        break;
    default:
        break;
    }
}

// Serves one control call; answers false for the call that closed the effect.
bool serve(Message& m)
{
    char text[kTextBytes];
    std::memcpy(text, m.text, sizeof text);  // the call's own text, before the answer overwrites it
    text[sizeof text - 1] = '\0';
    std::memset(m.text, 0, sizeof m.text);
    m.result = 0;
    if (m.opcode == kCreate) {
        if (gHelper.effect == nullptr) serveCreate(m);
        return true;
    }
    AEffect* e = gHelper.effect;
    if (e == nullptr) return true;
    const Encoding encoding = encodingOf(m.opcode, m.value, m.index);
    applyParameters();
    const bool wasServing = gHelper.serving;  // a nested call returns to the one it came within
    // The events an idle call pumps tell the host through the ring: the host
    // may have gone on before its answer (it waits only a few ms for it).
    gHelper.serving = m.opcode != effEditIdle;
    bool open = true;
    if (m.opcode == effClose) {
        stopAudio();  // no block runs while the effect goes
        m.result = e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
        gHelper.effect = nullptr;
        open = false;
    } else if (m.opcode < 0) {
        serveChunkParts(m, text);
    } else if (encoding.crossing == Crossing::kChunk) {
        serveChunk(m);
    } else if (encoding.crossing != Crossing::kRefused) {
        serveDispatch(m, encoding, text);
    }
    gHelper.serving = wasServing;
    if (open) {
        refreshParameters();
        writeRecord(m);
        if (stirsEffect(m.opcode))
            stirBlocks();
        else
            stirIfChanged(gHelper.controlEdition);
    }
    // The editor's windows live in the host's window: the server has our
    // requests before the host's next look at it.
    if (qelGuiAvailable()) qelX11Sync();
    return open;
}

// A control call being served; a dialog the user opens answers it before its end.
struct Serving {
    Message* call;
    bool answered;
    Serving* outer;
};

void reply(const Message& m)
{
    Control& c = gHelper.channel->control;
    std::memcpy(&c.call, &m, sizeof m);
    c.phase.store(kReply, std::memory_order_release);
    c.toHost.fetch_add(1, std::memory_order_release);
    qelFutexWake(c.toHost);
}

// Serves the call the host posted and answers it. The call is read once into
// our own copy: the host may post a nested call while this one makes a host
// callback, and nothing the host writes meanwhile changes this one.
void serveRequest()
{
    Control& c = gHelper.channel->control;
    Message call;
    std::memcpy(&call, &c.call, sizeof call);
    Serving frame{&call, false, gHelper.frame};
    gHelper.frame = &frame;
    const bool open = serve(call);
    gHelper.frame = frame.outer;
    if (!frame.answered) reply(call);
    if (!open) leave(0);
}

// A dialog's modal loop starts inside the call being served (the user's click
// pumped by effEditIdle): the host has its answer now, not when the person is
// done, and the effect's callbacks wait in the ring for the host's next call.
void answerBeforeTheDialog()
{
    Serving* frame = gHelper.frame;
    if (frame == nullptr || frame->answered) return;
    Message m = *frame->call;
    std::memset(m.text, 0, sizeof m.text);
    m.result = 0;
    refreshParameters();
    writeRecord(m);
    frame->answered = true;
    gHelper.serving = false;
    reply(m);
}

// From inside a dialog's modal loop: the host's next call. One that takes the
// editor away first ends the dialogs (cancelled), and is served once their
// loops have returned to the call they ran in.
void serveDuringTheDialog()
{
    Control& c = gHelper.channel->control;
    if (c.phase.load(std::memory_order_acquire) != kRequest) return;
    Message peek;
    std::memcpy(&peek, &c.call, sizeof peek);
    if (peek.opcode == effEditClose || peek.opcode == effEditOpen || peek.opcode == effClose) {
        qelVstCancelDialogs();
        return;
    }
    serveRequest();
}

// A call the host posts while a dialog's modal loop runs is served at once,
// not at the loop's next tick: this thread, woken by each post, wakes the loop.
void wakeDialogLoop()
{
    Control& c = gHelper.channel->control;
    uint32_t seen = c.toHelper.load(std::memory_order_acquire);
    for (;;) {
        seen = qelAwaitChange(c.toHelper, seen, qelNowNs() + kHelperSliceNs);
        if (c.phase.load(std::memory_order_acquire) == kRequest) qelVstServeDialogsSoon();
    }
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
        qelAwaitChange(c.toHelper, seen, qelNowNs() + kHelperSliceNs);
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
        std::fprintf(stderr, "%s is started by QuovaneVST.so, not by hand\n", kHelperName);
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
    qelVstDialogServer server;
    server.opened = &answerBeforeTheDialog;
    server.serve = &serveDuringTheDialog;
    qelVstServeDuringDialogs(server);
    std::thread(wakeDialogLoop).detach();
    return controlLoop();
}
