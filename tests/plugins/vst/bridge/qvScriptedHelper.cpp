// A stand-in for quovane-vsthelper at the other end of the bridge's segment:
// it answers as QUOVANE_SCRIPT says, so that a test sees what the bridge does
// with answers the real helper never gives. Each start appends its pid to the
// file QUOVANE_SCRIPT_STARTS names.
//
// Scripts:
//   plain       an effect of 2 in, 2 out and 4 parameters; blocks come out at
//               half their level; each applied write reads back as half the host's
//               (applied as they come, and answered with the newest write's stamp)
//   silent      attaches and never answers
//   lateBlock   as plain, but the answer to block 5 comes after the block's bound
//   hugeChunk   as plain, but effGetChunk answers a size of a terabyte
//   bigRecord   as plain, but its record claims 64 channels and a million parameters
//   fullRing    as plain, but each effEditIdle queues 300 notifications, some of
//               them out of range
//   loudBlocks  as plain, but every block's first sample is not finite, or huge
//   stepped     as plain, but parameter 0 holds the steps 1 to 16 and parameter 1
//               is a switch (their shapes, as the helper writes an effect's), and
//               each applied write reads back as those shapes hold it
//   stall       as plain, but effSetProgram and effEditIdle are served only once
//               the file "release" is in QUOVANE_SCRIPT_STALL's folder (each
//               makes the file "busy" as it begins and "done" once served, and
//               each idle queues one notification)
//   badCallbacks as plain, but effGetPlugCategory makes host callbacks the effect never
//               makes (bad indices, positions, sizes, no effect), in the call
//               and queued, each group ended by one the effect does make
//   badAnswers  as plain, but its record claims every flag and INT_MAX programs,
//               effGetProgram answers INT64_MAX, effCanDo 5, the editor's rect is
//               past any screen, and parameter properties 0-2 have a label with
//               no end, minimum over maximum, a step not finite (3 is sane)
//   askTime     as plain, but effGetVstVersion asks the host's time and answers
//               the callback's raw result, effGetTailSize the tempo it got x 10
//   keepAlive   as plain, but effOpen makes a host callback every 5 ms, for ever
//   trickle     as plain, but effGetChunk is 64 MiB and every piece one byte
//   noEffect    makes no effect (create answers 0)
//   rewriteHeader as plain, but once create is answered it writes over the
//               segment's magic and size and exits
//   strayAudio  as plain, but once create is answered it starts a child that
//               leaves for a session of its own and answers every block posted
//               in the segment with +-999, for ever; then the helper exits
//   strayControl as strayAudio, but the child answers calls no one posted, each
//               past its bounds, over and over
//   holdBlock   as plain, but the second block is left to a child of strayAudio's
//               that answers it once the file "release" is in QUOVANE_SCRIPT_STALL's
//               folder; the helper makes the file "busy" and exits
// Strays write their pid to the file QUOVANE_SCRIPT_STRAYS names, and end with
// the host's process. A helper checks the segment's magic and size as the
// real one does (3 is its answer to a wrong one).
// A list "a,b,c" gives each start its script in turn (the last for every later
// one; a start is a line of QUOVANE_SCRIPT_STARTS). With QUOVANE_SCRIPT_ONCE=1
// only the run's first start follows the script (a fresh helper after it is plain).
// With QUOVANE_SCRIPT_CHILD=1 it first starts a child that waits for ever, as a
// helper started through a wrapper has; the child's pid goes to the file too.
#include "platform/bridge/qelBridgeFutex.h"
#include "platform/bridge/qelBridgeSegment.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

using namespace qelVstBridge;

namespace {

std::string gScript;
int gIdles = 0;
Channel* gChannel = nullptr;
int gHostFd = -1;
pid_t gHost = -1;
std::string gRelease;  // holdBlock's word from the test

// A child that leaves for a session of its own, outside the group the bridge
// ends, and writes the segment for ever (until the host's process is gone).
// Its pid goes to QUOVANE_SCRIPT_STRAYS once it has left (bounded), so that
// the bridge's end of the helper's group cannot catch it still inside.
pid_t leaveAStray(void (*writes)())
{
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        writes();
        _exit(0);
    }
    for (int i = 0; i < 5000 && getsid(child) == getsid(0); ++i) usleep(1000);
    if (const char* strays = std::getenv("QUOVANE_SCRIPT_STRAYS"))
        if (FILE* f = std::fopen(strays, "a")) {
            std::fprintf(f, "%d\n", static_cast<int>(child));
            std::fclose(f);
        }
    return child;
}

bool hostProcessGone() { return kill(gHost, 0) != 0; }

// Each block posted is answered at once, its outputs +-999 (under the ceiling).
void strayBlocks()
{
    Audio& a = gChannel->audio;
    uint32_t done = a.request.load();
    if (gScript == "holdBlock") {  // the block it was left waits for the word
        while (access(gRelease.c_str(), F_OK) != 0 && !hostProcessGone()) usleep(2000);
        done = 0;
    }
    while (!hostProcessGone()) {
        const uint32_t request = a.request.load();
        if (request == done) {
            qelAwaitChange(a.request, done, qelNowNs() + 5 * kMs, &a.requestSleepers);
            continue;
        }
        for (int c = 0; c < kMaxChannels; ++c) {
            float* out = static_cast<float*>(a.plane(1, c));
            for (int i = 0; i < kMaxFrames; ++i) out[i] = i % 2 == 0 ? 999.0f : -999.0f;
        }
        done = request;
        qelPublish(a.reply, request, a.replySleepers);
    }
}

// A reply no one asked for, past its bounds, again and again.
void strayReplies()
{
    Control& c = gChannel->control;
    while (!hostProcessGone()) {
        c.call.payloadBytes = UINT32_MAX;
        c.phase.store(kReply);
        c.toHost.fetch_add(1);
        qelFutexWake(c.toHost);
        usleep(500);
    }
}

bool hostGone()
{
    pollfd p{gHostFd, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
}

int numberAfter(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return -1;
}

void writeRecord(Message& m)
{
    EffectRecord r{1, 4, 2, 2, effFlagsCanReplacing, 0x51514151, 1, 0, 1.0f, 0};
    if (gScript == "bigRecord") {
        r.numInputs = r.numOutputs = 64;
        r.numParams = 1000000;
        r.numPrograms = -5;
    }
    if (gScript == "badAnswers") {
        r.numPrograms = INT_MAX;
        r.flags = -1;
    }
    std::memcpy(m.text, &r, sizeof r);
}

std::mutex gWritesLock;

void applyWrites()
{
    std::lock_guard<std::mutex> guard(gWritesLock);
    Parameters& p = gChannel->parameters;
    if (p.pending.exchange(0) == 0) return;
    uint32_t newest = p.answered.load();
    for (int i = 0; i < 4; ++i)
        if (p.dirty[i].exchange(0) != 0) {
            p.current[i].store(gScript == "stepped" ? heldLikeEffect(p.wanted[i].load(), p.shape[i])
                                                    : 0.5f * p.wanted[i].load());
            if (stampAfter(p.stamp[i].load(), newest)) newest = p.stamp[i].load();
        }
    p.answered.store(newest);
    qelFutexWake(p.answered);
}

void parameterLoop()
{
    Parameters& p = gChannel->parameters;
    for (;;) {
        if (p.pending.load() == 0) qelAwaitChange(p.pending, 0, qelNowNs() + kHelperSliceNs);
        applyWrites();
        if (hostGone()) _exit(0);
    }
}

// A host callback within the call being served; answers the host's result.
int64_t callHost(int32_t opcode, int32_t index, int64_t value, float opt, bool nullEffect = false,
                 VstTimeInfo* time = nullptr)
{
    Control& c = gChannel->control;
    Message m{};
    m.opcode = opcode;
    m.index = index;
    m.value = value;
    m.opt = opt;
    m.flags = nullEffect ? kNullEffect : 0;
    std::memcpy(&c.callback, &m, sizeof m);
    c.phase.store(kCallback);
    c.toHost.fetch_add(1);
    qelFutexWake(c.toHost);
    for (;;) {
        const uint32_t seen = c.toHelper.load();
        if (c.phase.load() == kCallbackDone) break;
        qelAwaitChange(c.toHelper, seen, qelNowNs() + kHelperSliceNs);
        if (hostGone()) _exit(0);
    }
    std::memcpy(&m, &c.callback, sizeof m);
    if (time != nullptr) std::memcpy(time, m.text, sizeof *time);
    c.phase.store(kRequest);
    return m.result;
}

void badCallbacks()
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int index : {-1, 1 << 30, 4}) callHost(audioMasterAutomate, index, 0, 0.5f);
    for (float value : {nan, inf, -inf}) callHost(audioMasterAutomate, 1, 0, value);
    callHost(audioMasterAutomate, 1, 0, 0.5f, true);
    for (int index : {-1, 4, INT_MAX}) {
        callHost(audioMasterBeginEdit, index, 0, 0.0f);
        callHost(audioMasterEndEdit, index, 0, 0.0f);
    }
    callHost(audioMasterSizeWindow, INT_MAX, INT64_MAX, 0.0f);
    callHost(audioMasterSizeWindow, 0, 400, 0.0f);
    callHost(audioMasterSizeWindow, 640, -1, 0.0f);
    // What the effect does send: taken.
    callHost(audioMasterAutomate, 2, 0, 1e30f);  // held to 1
    callHost(audioMasterBeginEdit, 3, 0, 0.0f);
    callHost(audioMasterEndEdit, 3, 0, 0.0f);
    callHost(audioMasterSizeWindow, 640, 480, 0.0f);
    Control& c = gChannel->control;
    for (int index : {-1, 4}) {
        c.fromOthers.push(QueuedCallback{audioMasterBeginEdit, index, 0, 0.0f});
        c.fromOthers.push(QueuedCallback{audioMasterEndEdit, index, 0, 0.0f});
    }
    c.fromOthers.push(QueuedCallback{audioMasterSizeWindow, INT_MAX, INT64_MAX, 0.0f});
    c.fromOthers.push(QueuedCallback{audioMasterSizeWindow, 100000, 300, 0.0f});
    c.fromOthers.push(QueuedCallback{audioMasterAutomate, 1, 0, -inf});
    c.fromOthers.push(QueuedCallback{audioMasterBeginEdit, 0, 0, 0.0f});
    c.fromOthers.push(QueuedCallback{audioMasterEndEdit, 0, 0, 0.0f});
    c.fromOthers.push(QueuedCallback{audioMasterSizeWindow, 800, 600, 0.0f});
}

void badAnswer(Message& m)
{
    char* answer = m.text + sizeof(EffectRecord);
    switch (m.opcode) {
    case effGetProgram:
        m.result = INT64_MAX;
        break;
    case effCanDo:
        m.result = 5;
        break;
    case effEditGetRect: {
        const ERect r{0, 0, 30000, 30000};
        std::memcpy(answer, &r, sizeof r);
        m.result = 1;
        break;
    }
    case effGetParameterProperties: {
        VstParameterProperties p{};
        std::snprintf(p.label, sizeof p.label, "Level %d", m.index);
        if (m.index == 0) std::memset(p.label, 'A', sizeof p.label);
        p.flags = kVstParameterUsesIntegerMinMax;
        p.minInteger = m.index == 1 ? 10 : 0;
        p.maxInteger = 5;
        if (m.index == 2) p.stepFloat = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(answer, &p, sizeof p);
        m.result = 1;
        break;
    }
    default:
        break;
    }
}

void audioLoop()
{
    Audio& a = gChannel->audio;
    uint32_t done = 0;
    for (;;) {
        const uint32_t request = a.request.load();
        if (request == done) {
            qelAwaitChange(a.request, done, qelNowNs() + kHelperSliceNs, &a.requestSleepers);
            if (hostGone()) _exit(0);
            continue;
        }
        const int frames = a.frames;
        if (gScript == "holdBlock" && request == 2) {
            leaveAStray(&strayBlocks);
            if (const char* folder = std::getenv("QUOVANE_SCRIPT_STALL"))
                if (FILE* f = std::fopen((std::string(folder) + "/busy").c_str(), "w")) std::fclose(f);
            _exit(0);
        }
        if (gScript == "lateBlock" && request == 5)  // past the block's bound, by a quarter of a second
            std::this_thread::sleep_for(std::chrono::nanoseconds(blockBoundNs(frames, 44100.0) + 250 * kMs));
        for (int c = 0; c < 2; ++c) {
            const float* in = static_cast<const float*>(a.plane(0, c));
            float* out = static_cast<float*>(a.plane(1, c));
            for (int i = 0; i < frames && i < kMaxFrames; ++i) out[i] = 0.5f * in[i];
            if (gScript == "loudBlocks")
                out[0] = request % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1.0e6f;
        }
        done = request;
        qelPublish(a.reply, request, a.replySleepers);
    }
}

// Waits for the test's word (bounded, so that a host side that waited for the
// call shows as "done" before its return).
void stall()
{
    const char* folder = std::getenv("QUOVANE_SCRIPT_STALL");
    if (folder == nullptr) return;
    const std::string dir = folder;
    if (FILE* f = std::fopen((dir + "/busy").c_str(), "w")) std::fclose(f);
    for (int i = 0; i < 24000 && access((dir + "/release").c_str(), F_OK) != 0 && !hostGone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (FILE* f = std::fopen((dir + "/done").c_str(), "w")) std::fclose(f);
}

void serve(Message& m)
{
    Control& c = gChannel->control;
    m.result = 0;
    applyWrites();
    switch (m.opcode) {
    case kCreate:
        m.result = gScript == "noEffect" ? 0 : 1;
        if (gScript == "stepped") {
            gChannel->parameters.shape[0] = ParameterShape{kStepped, 1, 16};
            gChannel->parameters.shape[1] = ParameterShape{kSwitch, 0, 0};
        }
        std::thread(audioLoop).detach();
        std::thread(parameterLoop).detach();
        break;
    case effGetChunk:
        m.result = gScript == "hugeChunk" ? (int64_t{1} << 40) : gScript == "trickle" ? (int64_t{64} << 20) : 16;
        m.payloadBytes = gScript == "trickle" ? 1 : 16;
        std::memset(c.payload, 7, 16);
        break;
    case effSetProgram:
        if (gScript == "stall") stall();
        break;
    case effGetVstVersion:
        if (gScript == "askTime") m.result = callHost(audioMasterGetTime, 0, 0, 0.0f);
        break;
    case effGetTailSize:
        if (gScript == "askTime") {
            VstTimeInfo time{};
            if (callHost(audioMasterGetTime, 0, 0, 0.0f, false, &time) != 0) m.result = std::llround(time.tempo * 10.0);
        }
        break;
    case effOpen:
        for (; gScript == "keepAlive";) {
            callHost(audioMasterIdle, 0, 0, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        break;
    case kChunkRead:
        m.payloadBytes = 0;
        if (gScript == "trickle" && m.value >= 0 && m.value < (int64_t{64} << 20)) {
            c.payload[0] = static_cast<uint8_t>(m.value);
            m.payloadBytes = 1;
        }
        break;
    case effGetPlugCategory:
        if (gScript == "badCallbacks") badCallbacks();
        break;
    case effEditIdle:
        if (gScript == "stall") {
            stall();
            c.fromOthers.push(QueuedCallback{audioMasterAutomate, 0, 0, float(++gIdles) / 8.0f});
        }
        if (gScript == "fullRing")
            for (int i = 0; i < 300; ++i) {
                const float opt = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.25f;
                c.fromOthers.push(QueuedCallback{audioMasterAutomate, i % 7, 0, opt});
            }
        break;
    default:
        break;
    }
    if (gScript == "badAnswers") badAnswer(m);
    writeRecord(m);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* script = std::getenv("QUOVANE_SCRIPT");
    gScript = script != nullptr ? script : "plain";
    gHost = getppid();
    if (const char* folder = std::getenv("QUOVANE_SCRIPT_STALL")) gRelease = std::string(folder) + "/release";
    const int segmentFd = numberAfter(argc, argv, "--segment");
    gHostFd = numberAfter(argc, argv, "--host");
    const char* child = std::getenv("QUOVANE_SCRIPT_CHILD");
    const bool withChild = child != nullptr && std::strcmp(child, "1") == 0;
    const pid_t waiter = withChild ? fork() : -1;
    if (waiter == 0)
        for (;;) pause();
    const char* once = std::getenv("QUOVANE_SCRIPT_ONCE");
    if (const char* starts = std::getenv("QUOVANE_SCRIPT_STARTS")) {
        std::ifstream before(starts);
        size_t started = 0;
        for (int pid = 0; before >> pid;) ++started;
        if (once != nullptr && std::strcmp(once, "1") == 0 && started > 0) gScript = "plain";
        // A list: this start's entry, or the last.
        for (size_t k = 0, from = 0;; ++k) {
            const size_t comma = gScript.find(',', from);
            if (comma == std::string::npos || k == started) {
                gScript = gScript.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                break;
            }
            from = comma + 1;
        }
    }
    if (const char* starts = std::getenv("QUOVANE_SCRIPT_STARTS"))
        if (FILE* f = std::fopen(starts, "a")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            if (waiter > 0) std::fprintf(f, "%d\n", static_cast<int>(waiter));
            std::fclose(f);
        }
    qelBridgeSegment segment;
    if (segmentFd < 0 || gHostFd < 0 || !segment.attach(segmentFd, sizeof(Channel))) return 3;
    gChannel = static_cast<Channel*>(segment.data());
    if (gChannel->magic != kMagic || gChannel->bytes != sizeof(Channel)) return 3;
    Control& c = gChannel->control;
    for (;;) {
        const uint32_t seen = c.toHelper.load();
        if (c.phase.load() == kRequest && gScript != "silent") {
            Message m;
            std::memcpy(&m, &c.call, sizeof m);
            const bool closing = m.opcode == effClose;
            serve(m);
            std::memcpy(&c.call, &m, sizeof m);
            c.phase.store(kReply);
            c.toHost.fetch_add(1);
            qelFutexWake(c.toHost);
            if (closing) _exit(0);  // the audio thread reads the segment to the end
            if (m.opcode == kCreate && m.result != 0) {
                if (gScript == "rewriteHeader") {
                    gChannel->magic = 0;
                    gChannel->bytes = 0;
                    _exit(0);
                }
                if (gScript == "strayAudio" || gScript == "strayControl") {
                    leaveAStray(gScript == "strayAudio" ? &strayBlocks : &strayReplies);
                    _exit(0);
                }
            }
            continue;
        }
        qelAwaitChange(c.toHelper, seen, qelNowNs() + kHelperSliceNs);
        if (hostGone()) _exit(0);
    }
}
