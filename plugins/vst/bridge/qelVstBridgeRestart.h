// The restart side of the bridge, in the host's process: the state the host
// set and the effect took, kept for a fresh helper (the program, the chunk,
// the host's writes and their stamps, the calls that set the effect up), and
// the helpers' lives (spawning, ending, restarting, the back-off).
//
// Invariants:
// - The control lock is held for everything here but noteWrite, ours() and
//   entering the segments (any thread, lock-free); nothing here is the audio
//   thread's.
// - The kept state is what the host set and the effect took, in the order it
//   was made: each program, chunk and write is stamped from one counter
//   (epoch), and a fresh helper is given them in the order of their stamps,
//   after the calls that set it up and before mains, processing and the editor.
//   What the replay sends changes none of it (replaying).
// - Each helper starts on a fresh segment, its header written here, and is the
//   only process given it; the segment becomes the current one once the
//   effect is made, and the one before is dropped once no host thread is in it.
//   Nothing an earlier helper or a process it left behind holds is read again.
// - A restart lies within the bound of the call that needs it; after one that
//   failed, none is tried before the back-off ends (twice as long after each
//   further failure, at least four times what the attempt took).
// - A child the host forked without exec (ours() false) never touches the
//   parent's helper or segments.
#pragma once

#include "platform/bridge/qelBridgeSegments.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qelVstBridge {

class Bridge;

class RestartSide {
public:
    explicit RestartSide(Bridge& control);
    RestartSide(const RestartSide&) = delete;
    RestartSide& operator=(const RestartSide&) = delete;

    // Whether this is the process the bridge was made in, not a child the host
    // forked (which the helpers and segments are not).
    static bool oursFor(uint32_t forks) noexcept;
    static uint32_t forksNow() noexcept;
    bool ours() const noexcept { return oursFor(forks); }
    // Registered once, for a child forked without exec: it closes its copies
    // of the helpers' pipe ends, so that a helper still ends with its host.
    static void noteForkedChild();

    bool spawnHelper();
    void stopHelper(bool kill);
    void killHelper();
    const char* helperGone();
    void restartIfDead();

    // What the host's calls leave in the effect, for a fresh helper.
    void remember(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void keepProgramState();
    void followEffectProgram(int32_t opcode);
    void keepChunkTaken(std::vector<uint8_t>& bytes, bool preset);
    void keepChunkGot(const std::vector<uint8_t>& bytes, bool preset);
    // The kept chunk of that kind while it is newer than the kept program
    // (null otherwise): what a host saving while no helper answers is given.
    const std::vector<uint8_t>* keptChunk(bool preset) const noexcept
    {
        return chunkEpoch != 0 && !stateChunk.empty() && stateChunkPreset == preset ? &stateChunk : nullptr;
    }
    // A replayed chunk's opt: ms from the host's last chunk the effect took to
    // the host's call that met the fresh helper (past any hold-off when none).
    float replayedChunkMs() const noexcept;
    // Any thread: the host's write, kept with its stamp (answered).
    uint32_t noteWrite(int32_t index, float position) noexcept;

    const uint32_t forks = forksNow();
    qelBridgeSegments segments;
    pid_t pid = -1;
    bool wantRestart = false;
    bool replaying = false;  // a fresh helper is given the kept state: nothing of it changes

private:
    bool replayState();
    void replayParameters(uint32_t from, uint32_t until);

    Bridge& b;
    std::string helper;
    int hostEnd = -1;  // the write end of the pipe whose end tells the helper we are gone
    bool haveRecord = false;
    // Restarts that failed in a row (the helper could not be made or given the
    // state); after one, none is tried before nextRestartNs.
    int failedRestarts = 0;
    int64_t nextRestartNs = 0;
    int64_t restartBackOffNs = kRestartBackOffNs;

    // The kept state: the program last selected (or that a chunk got was taken
    // in), the last chunk (set and taken, got, or got from the effect right
    // after a program it took: what the program left alone is in it), and the
    // host's last write of each parameter.
    bool opened = false;
    float stateRate = 0.0f;
    intptr_t stateBlockSize = 0;
    intptr_t mains = -1;
    bool processing = false;
    intptr_t stateProgram = -1;
    int32_t programSeen = -1;  // the effect's, as it stood after the last call but an idle one
    std::vector<uint8_t> stateChunk;
    bool stateChunkPreset = false;
    std::atomic<uint32_t> epoch{1};
    uint32_t programEpoch = 1;
    uint32_t chunkEpoch = 0;  // 0: no chunk since the program
    std::atomic<uint32_t> writtenIn[kMaxParameters];  // 0: never written
    std::atomic<float> written[kMaxParameters];       // the host's own positions, held to 0..1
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
};

}  // namespace qelVstBridge
