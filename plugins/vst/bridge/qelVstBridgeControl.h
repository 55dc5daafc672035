// The control side of the bridge, in the host's process: the record the host
// holds, its dispatcher calls forwarded to the helper, the host callbacks the
// helper makes, parameter writes and reads, and every answer checked before
// the host sees it. The audio side (qelVstBridgeAudio.h) and the restart side
// (qelVstBridgeRestart.h) are its parts.
//
// Invariants:
// - One control call at a time, under the control lock; the audio thread
//   only tries it. A call the host makes from inside one of the helper's
//   callbacks, on the thread that holds the lock, is served as a nested call
//   within the outer one, sharing its bound; no lock is taken twice.
// - A call's whole bound (callDeadline) covers all it does, a restart it
//   needs included; each exchange also has a bound without a sign of life.
//   A helper that passes either, dies, or answers out of bounds is marked
//   dead (markDead): the call answers as the effect's failure would, the
//   audio side is silent, and a fresh helper is tried at the next call.
// - Nothing the helper wrote is trusted: each message is copied once and
//   checked (answerAllowed, callbackAllowed, payload sizes) before the host
//   or its buffers see it; no address of the host's crosses into the segment.
// - The channel is the current segment, or the one a helper is being started
//   on; only the thread holding the control lock uses it. Other threads enter
//   the current segment through the restart side's segments.
// - Parameter writes and reads are lock-free from any thread; a read waits
//   (within kAnswerBoundNs) for the effect's own answer to a write only
//   outside the audio thread and the helper's callbacks.
#pragma once

#include "plugins/vst/bridge/qelVstBridgeAudio.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"
#include "plugins/vst/bridge/qelVstBridgeRestart.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

namespace qelVstBridge {

// What the bridge's lines in the host's log start with.
constexpr const char* kLogPrefix = "QuovaneVST";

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
    void process(T** inputs, T** outputs, int32_t frames) noexcept  // audio thread
    {
        audio.process(inputs, outputs, frames);
    }
    void setParameter(int32_t index, float value) noexcept;
    float getParameter(int32_t index) noexcept;

private:
    friend class RestartSide;

    // The control lock is held.
    void markDead(const char* why);
    void refuseAnswer(const char* what);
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
    void takeRecord(const Message& m, bool first = false);
    void takeShapes();
    void noteAutomation(int32_t index, float value) noexcept;
    intptr_t forward(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t getChunk(void** data, bool preset);
    bool readChunk(bool preset, std::vector<uint8_t>& bytes);
    intptr_t setChunk(const uint8_t* data, size_t size, bool preset);
    bool sendChunk(const uint8_t* data, size_t size, bool preset, bool& taken);

    // Any thread.
    bool holdsControl() const noexcept { return pthread_equal(controlHolder.load(), pthread_self()) != 0; }
    void awaitAnswers(Parameters& p) noexcept;

    AEffect effect{};
    audioMasterCallback host;
    BoundedMutex controlLock;
    std::atomic<pthread_t> controlHolder{};
    Channel* channel = nullptr;
    bool controlUp = false;
    // The end of the control call under way (nested calls share it); callBoundNs
    // is kCallBoundNs, or less where QUOVANE_VST_CALL_BOUND_MS asks (the tests).
    int64_t callDeadline = INT64_MAX;
    int64_t callBoundNs = kCallBoundNs;
    int64_t hostCallNs = 0;  // when the host's call under way came
    bool inCallback = false;  // a host callback of the helper's is being made: calls now are nested
    // An effEditIdle the helper has not answered yet: the next call waits for it first.
    bool idlePosted = false;
    uint32_t idleSeen = 0;
    int64_t idleDeadline = 0;
    int32_t effectProgram = -1;  // as the last answer gave it
    std::atomic<uint32_t> lastWrite{0};       // the newest write's stamp
    std::atomic<uint32_t> answersGivenUp{0};  // a write whose answer was waited for in vain
    // How the effect holds each parameter: checked copies of the first helper's
    // (a fresh one makes the same effect), fixed from then on.
    ParameterShape shapes[kMaxParameters] = {};
    std::vector<uint8_t> hostChunk;  // the last getChunk's bytes, valid until the next or close
    ERect rect{};

    // The parts: the restart side holds the segments the audio side enters.
    RestartSide restart{*this};
    AudioSide audio{effect, restart.segments, &RestartSide::oursFor, restart.forks};
};

}  // namespace qelVstBridge
