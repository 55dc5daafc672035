// The control side of the bridge's host side (see qelVstBridgeControl.h for
// what it guarantees), and the entry points of the record a host holds.
#include "plugins/vst/bridge/qelVstBridge.h"

#include "platform/bridge/qelBridgeFutex.h"
#include "plugins/vst/bridge/qelVstBridgeControl.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qelVstBridge::Bridge;

float heldPosition(float value) { return std::min(1.0f, std::max(0.0f, value)); }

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

}  // namespace

namespace qelVstBridge {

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
    // Only ever shorter: a test's way to see the whole call's bound without waiting for it.
    if (const char* bound = std::getenv("QUOVANE_VST_CALL_BOUND_MS")) {
        const long long ms = std::atoll(bound);
        if (ms > 0 && ms < kCallBoundNs / kMs) callBoundNs = ms * kMs;
    }
}

Bridge::~Bridge()
{
    restart.stopHelper(false);
    // The audio thread leaves its segment within its own bound; the segments go with this.
    if (restart.ours()) audio.awaitOut(kExitBoundNs);
}

bool Bridge::start()
{
    std::lock_guard<BoundedMutex> guard(controlLock);
    beginCall();
    return restart.spawnHelper();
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

void Bridge::markDead(const char* why)
{
    if (!controlUp && restart.wantRestart) return;
    std::fprintf(stderr, "%s: the helper %s; the plug-in is silent until a fresh helper starts\n", kLogPrefix, why);
    audio.up.store(false);
    audio.liveGeneration.store(0);  // a block under way hears nothing more of it
    controlUp = false;
    restart.wantRestart = true;
}

// An answer past its bounds: the call fails and the helper is replaced.
void Bridge::refuseAnswer(const char* what)
{
    const std::string why = std::string("answered out of bounds while ") + what;
    markDead(why.c_str());
    restart.killHelper();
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
        if (const char* gone = restart.helperGone()) {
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
            restart.killHelper();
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

intptr_t Bridge::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // In a child the host forked, the helper is the parent's: nothing of ours
    // may reach it, and closing ends only this copy of the record.
    if (!restart.ours()) {
        if (opcode == effClose) {
            restart.pid = -1;
            delete this;
            return 1;
        }
        if (encodingOf(opcode, value, index).crossing == Crossing::kTextOut && ptr != nullptr)
            static_cast<char*>(ptr)[0] = '\0';
        return 0;
    }
    // The events of the next block, from the host's audio thread.
    if (opcode == effProcessEvents) {
        audio.storeEvents(static_cast<const VstEvents*>(ptr));
        return 1;
    }
    // A call from inside one of our host callbacks, on the thread that made it:
    // the helper is waiting for that callback's answer and serves this first.
    if (holdsControl()) {
        if (opcode == effClose) return 0;  // the record is in use further up this thread
        restart.remember(opcode, index, value, ptr, opt);
        const bool stirring = stirsEffect(opcode);
        if (stirring) audio.stir();
        const intptr_t result = forward(opcode, index, value, ptr, opt);
        if (stirring) audio.stir();
        return result;
    }
    std::unique_lock<BoundedMutex> guard(controlLock, std::defer_lock);
    // A host that makes a call from its audio thread gets no answer rather than
    // a wait behind another thread's call (a chunk load takes seconds).
    const bool fromAudio = audio.onAudioThread();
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
        if (controlUp && restart.helperGone() == nullptr) {
            Message m{};
            m.opcode = effClose;
            closed = exchange(m, "closing");
        }
        restart.stopHelper(!closed);
        controlHolder.store(pthread_t{});
        release.holder = nullptr;
        guard.unlock();
        delete this;
        return 1;
    }
    hostCallNs = qelNowNs();
    beginCall();  // a restart it needs is within its bound
    restart.restartIfDead();
    deliverQueued();
    if (idling) {
        idleEditor();
        deliverQueued();
        return 0;
    }
    restart.remember(opcode, index, value, ptr, opt);
    // Before, so that no silence is held while the call is under way; after,
    // for blocks that came meanwhile and were answered settled.
    const bool stirring = stirsEffect(opcode);
    if (stirring) audio.stir();
    const intptr_t result = forward(opcode, index, value, ptr, opt);
    if (stirring) audio.stir();
    restart.followEffectProgram(opcode);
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
    if (opcode == effGetChunk) return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    if (!controlUp || encoding.crossing == Crossing::kRefused) return noAnswer();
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
        if (opcode != effSetProgram || restart.replaying || inCallback) return noAnswer();
        restart.restartIfDead();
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
    if (opcode == effSetProgram && !restart.replaying && effectProgram == value && programBefore != value)
        restart.keepProgramState();
    return static_cast<intptr_t>(m.result);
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
    if (controlUp && readChunk(preset, bytes)) {
        hostChunk.swap(bytes);
        restart.keepChunkGot(hostChunk, preset);
    } else {
        // No helper answers: the state kept for a fresh one, so that a host
        // saving now keeps the program rather than an empty state.
        const std::vector<uint8_t>* kept = restart.keptChunk(preset);
        if (kept == nullptr) return 0;
        hostChunk = *kept;
    }
    const size_t size = hostChunk.size();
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
    m.flags = (staged ? kStaged : 0) | (restart.replaying ? kReplayed : 0);
    // Replayed: how long before the host's call the effect took the host's last
    // chunk (past any hold-off when none), so that the call that meets a fresh
    // helper finds the effect as the host left it at that moment.
    if (restart.replaying) m.opt = restart.replayedChunkMs();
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
        restart.restartIfDead();
        sent = controlUp && sendChunk(bytes.data(), size, preset, taken);
    }
    if (taken) restart.keepChunkTaken(bytes, preset);
    return 0;  // the effect's own answer, taken or not
}

// ---------------------------------------------------------------------------
// Parameters: any thread, lock-free.

void Bridge::setParameter(int32_t index, float value) noexcept
{
    if (!(index >= 0 && index < effect.numParams)) return;
    if (!std::isfinite(value)) return;  // the effect refuses such a write: nothing changes
    const float position = heldPosition(value);
    const uint32_t stamp = restart.noteWrite(index, position);
    if (!restart.ours()) return;
    // A write that enters a segment being replaced is given to the fresh helper with the state.
    const qelBridgeSegments::Entry in = restart.segments.enter();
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
    audio.stir();
}

float Bridge::getParameter(int32_t index) noexcept
{
    if (!(index >= 0 && index < effect.numParams)) return 0.0f;
    const qelBridgeSegments::Entry in = restart.segments.enter();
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
    if (!restart.ours() || !audio.up.load() || holdsControl() || audio.onAudioThread()) return;
    const uint32_t wanted = lastWrite.load();
    std::atomic<uint32_t>& answered = p.answered;
    uint32_t seen = answered.load();
    if (!stampAfter(wanted, seen) || answersGivenUp.load() == wanted) return;
    const int64_t until = qelNowNs() + kAnswerBoundNs;
    while (stampAfter(wanted, seen)) {
        const int64_t now = qelNowNs();
        if (now >= until || !audio.up.load()) {
            answersGivenUp.store(wanted);
            return;
        }
        seen = qelAwaitChange(answered, seen, std::min(until, now + kHostSliceNs));
    }
}

}  // namespace qelVstBridge

AEffect* qelVstBridgeCreate(audioMasterCallback host)
{
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    static std::once_flag forks;
    std::call_once(forks, [] { pthread_atfork(nullptr, nullptr, &qelVstBridge::RestartSide::noteForkedChild); });
    try {
        std::unique_ptr<Bridge> bridge(new Bridge(host));
        if (!bridge->start()) return nullptr;
        return bridge.release()->record();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the effect could not be made: %s\n", qelVstBridge::kLogPrefix, e.what());
    }
    return nullptr;
}
