// A stand-in for quovane-vsthelper at the other end of the bridge's segment:
// it answers as QUOVANE_SCRIPT says, so that a test sees what the bridge does
// with answers the real helper never gives. Each start appends its pid to the
// file QUOVANE_SCRIPT_STARTS names.
//
// Scripts:
//   plain       an effect of 2 in, 2 out and 4 parameters; blocks come out at
//               half their level; each applied write reads back as half the host's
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
// With QUOVANE_SCRIPT_CHILD=1 it first starts a child that waits for ever, as a
// helper started through a wrapper has; the child's pid goes to the file too.
#include "platform/bridge/qelBridgeFutex.h"
#include "platform/bridge/qelBridgeSegment.h"
#include "plugins/vst/bridge/qelVstBridgeProtocol.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

using namespace qelVstBridge;

namespace {

std::string gScript;
int gIdles = 0;
Channel* gChannel = nullptr;
int gHostFd = -1;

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
    std::memcpy(m.text, &r, sizeof r);
}

void applyWrites()
{
    Parameters& p = gChannel->parameters;
    if (p.pending.exchange(0) == 0) return;
    for (int i = 0; i < 4; ++i)
        if (p.dirty[i].exchange(0) != 0)
            p.current[i].store(gScript == "stepped" ? heldLikeEffect(p.wanted[i].load(), p.shape[i])
                                                    : 0.5f * p.wanted[i].load());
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
        m.result = 1;
        if (gScript == "stepped") {
            gChannel->parameters.shape[0] = ParameterShape{kStepped, 1, 16};
            gChannel->parameters.shape[1] = ParameterShape{kSwitch, 0, 0};
        }
        std::thread(audioLoop).detach();
        break;
    case effGetChunk:
        m.result = gScript == "hugeChunk" ? (int64_t{1} << 40) : 16;
        m.payloadBytes = 16;
        std::memset(c.payload, 7, 16);
        break;
    case effSetProgram:
        if (gScript == "stall") stall();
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
    writeRecord(m);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* script = std::getenv("QUOVANE_SCRIPT");
    gScript = script != nullptr ? script : "plain";
    const int segmentFd = numberAfter(argc, argv, "--segment");
    gHostFd = numberAfter(argc, argv, "--host");
    const char* child = std::getenv("QUOVANE_SCRIPT_CHILD");
    const bool withChild = child != nullptr && std::strcmp(child, "1") == 0;
    const pid_t waiter = withChild ? fork() : -1;
    if (waiter == 0)
        for (;;) pause();
    if (const char* starts = std::getenv("QUOVANE_SCRIPT_STARTS"))
        if (FILE* f = std::fopen(starts, "a")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            if (waiter > 0) std::fprintf(f, "%d\n", static_cast<int>(waiter));
            std::fclose(f);
        }
    qelBridgeSegment segment;
    if (segmentFd < 0 || gHostFd < 0 || !segment.attach(segmentFd, sizeof(Channel))) return 3;
    gChannel = static_cast<Channel*>(segment.data());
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
            continue;
        }
        qelAwaitChange(c.toHelper, seen, qelNowNs() + kHelperSliceNs);
        if (hostGone()) _exit(0);
    }
}
